// How an input's edit model becomes the text that is laid out.

#include <algorithm>

#include "weft/el/span_lists.h"
#include "weft/el/text_spec.h"

namespace weft::el {
namespace {

// Takes the value by copy, so one span can be placed on several ranges while its styling stays the
// same.
template <class Ranged>
Ranged over(Ranged value, edit::ByteRange range) {
  value.start = static_cast<std::uint32_t>(range.start);
  value.end = static_cast<std::uint32_t>(range.end);
  return value;
}

// Lets sync_input_rich() skip the rich display for a document with no marks, no preedit and
// nothing but default blocks.
bool is_plain(const edit::TextEdit& edit) {
  const edit::Document& document = edit.document();
  return document.marks.empty() && !edit.preedit() &&
         std::ranges::all_of(document.blocks, [](Block block) { return block == Block{}; });
}

}  // namespace

SpecText displayed_text(const edit::TextEdit& edit) {
  edit::DisplayText shown = edit.display();
  // A secret goes into a copy of the spec's own, which wipes it, and is never kept alive by a view.
  if (shown.shared && !edit.is_secure()) {
    // The view is taken before the shared storage is moved out of the object that is asked for it.
    const std::string_view text = shown.text();
    return SpecText::shared(std::move(shown.shared), text, shown.revision);
  }
  return SpecText(shown.text());
}

void sync_input_text(const InputSpec& input, TextSpec& text) {
  // Once set, the flag stays set, even if the edit model is no longer secure.
  text.secret = text.secret || input.edit.is_secure();
  text.revealed = text.secret && input.edit.revealed;
  // A spec may be marked secret while its edit model is not secure. displayed_text() checks just
  // the model, so the secret case builds its own text here.
  text.replace_content(text.secret ? SpecText(input.edit.display().text())
                                   : displayed_text(input.edit));
  // Pills come first because sync_input_rich() reads text.pills for their colours.
  sync_input_pills(input, text);
  sync_input_rich(input, text);
}

void sync_input_pills(const InputSpec& input, TextSpec& text) {
  text.content_stamp.reset();
  text.pills.clear();
  for (const edit::Pill& pill : input.edit.display_pills()) {
    // Without a style callback, or when it answers nothing, the pill gets a default chip.
    const auto styled = input.pill_style ? input.pill_style(pill.label) : std::nullopt;
    text.pills.push_back(over(styled.value_or(PillChip{}), pill.range));
  }
}

void sync_input_rich(const InputSpec& input, TextSpec& text) {
  text.content_stamp.reset();
  edit::RichDisplay rich;
  if (!is_plain(input.edit)) rich = input.edit.rich_display_specs(text.style.weight, *text.rich);

  std::vector<Span> spans =
      take_span_list(rich.spans.size() + input.extra_spans.size() + text.pills.size());
  spans.insert(spans.end(), rich.spans.begin(), rich.spans.end());
  for (const Span& extra : input.extra_spans) {
    // One source range may map to several displayed pieces, so the capacity asked for above is an
    // estimate and not a limit.
    for (edit::ByteRange piece : input.edit.map_range_to_display({extra.start, extra.end})) {
      spans.push_back(over(extra, piece));
    }
  }
  for (const PillChip& pill : text.pills) {
    // The chip's own colour wins over the spec's shared one; with neither, the pill adds no span.
    if (const auto color = pill.color ? pill.color : text.pill_color) {
      spans.push_back({.start = pill.start, .end = pill.end, .color = color});
    }
  }
  // The old list is handed over before the assignment below replaces it.
  keep_span_list(text.spans);
  text.spans = flatten_spans(std::move(spans));
  // Still holding its storage when flattening had to make a list of its own.
  keep_span_list(spans);
  // For a plain document these three are empty, which clears what an earlier sync left behind.
  text.strikes = std::move(rich.strikes);
  text.links = std::move(rich.links);
  text.blocks = std::move(rich.blocks);
}

}  // namespace weft::el
