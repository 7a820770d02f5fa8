/*
 * Builds text elements and text inputs and sets their text options. An input carries both an input
 * part and a text part, and the sync helpers bring the text in line with the input after a change
 * that affects it. Options for a missing part are mostly ignored, so chains can be applied to
 * other elements without a check. Several options override one another, which makes the order of
 * calls matter.
 */
#include <algorithm>

#include "weft/el/el_data.h"

namespace weft::el {
namespace {

/// The text part, ready for a change; null when there is none.
TextSpec* text_of(ElData& element) {
  if (!element.text) return nullptr;
  TextSpec& text = element.text.write();
  // Any caller is about to change the text, so the stamp of its earlier state is dropped here,
  // once for all of them.
  text.content_stamp.reset();
  return &text;
}

// Must run after the change it is to reflect, since it works from the input and text as they
// stand. The text is dereferenced unchecked: an element with an input is expected to have a text
// too, as `text_input` sets up.
void resync_rich(ElData& element) {
  if (element.input) sync_input_rich(*element.input, *text_of(element));
}

// Flattens only when needed. Spans 0–5 and 5–9 merely touch and pass through, while 0–5 and 3–9
// overlap and are flattened. Comparing neighbours is enough, because a span that starts before its
// predecessor's end, out of order or not, triggers it.
std::vector<Span> without_overlaps(std::vector<Span> spans) {
  const auto overlap = [](const Span& first, const Span& next) { return next.start < first.end; };
  if (std::ranges::adjacent_find(spans, overlap) != spans.end()) return flatten_spans(spans);
  return spans;
}

/// One line that gives way to its neighbours, ending in an ellipsis or else in a fade.
El&& cut_to_one_line(El& element, std::optional<ElideAt> elide) {
  if (element->input) return std::move(element);
  if (TextSpec* text = text_of(*element)) {
    text->wrap = text->wrap_anywhere = false;
    // Lifts a limit from an earlier `max_lines`, which would otherwise contradict the single line.
    text->max_lines = 0;
    text->elide = elide;
    text->fade_overflow = !elide;
  }
  return element.shrink();
}

}  // namespace

El text(std::string content) {
  El element = row().role("text");
  element->text.write().content = std::move(content);
  return element;
}

El rich(std::string content, std::vector<Span> spans) {
  El element = text(std::move(content));
  element->text.write().spans = without_overlaps(std::move(spans));
  return element;
}

El live_text(const live::LiveText& source) {
  std::optional<std::uint64_t> unseen;
  // Takes the current content at once, so the element has a text from the start. The dereference
  // counts on `read` giving one when `unseen` is empty.
  El element = text(*source.read(unseen));
  element->text.write().live = source;
  return element;
}

El text_input(const edit::TextEdit& edit, TextStyle style) {
  El element = row().role("textbox");
  InputSpec& input = element->input.write();
  input.edit = edit;
  // Changes the input's own copy; the caller's edit stays as it was. Inputs span several lines
  // until `single_line` is called.
  input.edit.mode = edit::InputMode::MultiLine;
  input.secure = edit.is_secure();

  TextSpec& text = element->text.write();
  text.style = std::move(style);
  text.wrap = true;
  text.wrap_anywhere = input.secure;
  // Comes last, once the edit, the secure flag and the style are in place.
  sync_input_text(input, text);
  return element;
}

El&& El::font(TextStyle style) {
  if (TextSpec* text = text_of(*data_)) text->style = std::move(style);
  // An input's rich text is worked out again with the new style; for other elements this does
  // nothing.
  resync_rich(*data_);
  return std::move(*this);
}

El&& El::align(Align align) {
  if (TextSpec* text = text_of(*data_)) text->align = align;
  return std::move(*this);
}

El&& El::justify_text() {
  if (TextSpec* text = text_of(*data_)) text->justify = true;
  return std::move(*this);
}

El&& El::wrap() {
  if (TextSpec* text = text_of(*data_)) text->wrap = true;
  return std::move(*this);
}

El&& El::wrap_anywhere() {
  if (data_->input->single_line) return std::move(*this);
  if (TextSpec* text = text_of(*data_)) text->wrap = text->wrap_anywhere = true;
  return std::move(*this);
}

// The counterpart of `elide`, and the later call wins: `elide` then `max_lines(3)` wraps up to
// three lines without an ellipsis, while the reverse gives one elided line with no limit. Inputs
// are left alone.
El&& El::max_lines(std::uint32_t lines) {
  if (data_->input) return std::move(*this);
  if (TextSpec* text = text_of(*data_)) {
    text->wrap = true;
    text->elide.reset();
    text->max_lines = lines;
  }
  return std::move(*this);
}

El&& El::elide(ElideAt at) {
  return cut_to_one_line(*this, at);
}

El&& El::truncate() {
  return elide(ElideAt::End);
}

El&& El::truncate_fade() {
  return cut_to_one_line(*this, std::nullopt);
}

El&& El::uppercase() {
  if (TextSpec* text = text_of(*data_)) text->letter_case = weft::text::LetterCase::Upper;
  return std::move(*this);
}

El&& El::lowercase() {
  if (TextSpec* text = text_of(*data_)) text->letter_case = weft::text::LetterCase::Lower;
  return std::move(*this);
}

El&& El::word_fade(float seconds) {
  if (TextSpec* text = text_of(*data_)) text->word_fade = seconds;
  return std::move(*this);
}

El&& El::streaming(bool streaming) {
  if (TextSpec* text = text_of(*data_)) text->streaming = streaming;
  return std::move(*this);
}

// Rules out selection whether or not the text is revealed. An earlier `selectable` is overridden
// here, and a later one returns early.
El&& El::secret(bool revealed) {
  if (TextSpec* text = text_of(*data_)) {
    text->secret = true;
    text->revealed = revealed;
    text->selectable = false;
  }
  return std::move(*this);
}

El&& El::selectable(bool selectable) {
  if (!data_->text || data_->text->secret || data_->input) return std::move(*this);
  data_->text.write().selectable = selectable;
  const auto& own = data_->handlers->cursor;
  // A pointer cursor on a text with links is taken to be there for the links, so it gives way to
  // the text cursor. On a text without links it stays, as does any other cursor. Links therefore
  // need to be set before `selectable` for this to apply.
  const bool only_for_links = own && own->kind == Cursor::Pointer && !data_->text->links.empty();
  // Only turning selection on touches the cursor; turning it off does not restore an earlier one.
  if (selectable && (!own || only_for_links)) cursor(Cursor::Text);
  return std::move(*this);
}

El&& El::selection_color(Color color) {
  // An input keeps the colour in both of its parts.
  if (data_->input) data_->input.write().selection_color = color;
  if (TextSpec* text = text_of(*data_)) text->selection_color = color;
  return std::move(*this);
}

El&& El::selection_group() {
  data_->flags.select_group = true;
  return std::move(*this);
}

El&& El::uncopied(std::uint32_t start, std::uint32_t end) {
  if (TextSpec* text = text_of(*data_)) {
    auto& ranges = text->skip_ranges;
    // Keeps the ranges sorted by start whatever the order of calls: with starts 2 and 8 present, 5
    // goes between them. An equal start goes after the existing one, and overlapping ranges are
    // not merged.
    ranges.insert(std::ranges::upper_bound(ranges, start, {}, &SkipRange::start), {start, end});
  }
  return std::move(*this);
}

El&& El::links(std::vector<Link> links) {
  if (TextSpec* text = text_of(*data_)) text->links = std::move(links);
  return std::move(*this);
}

El&& El::highlights(std::vector<TextHighlight> highlights) {
  if (TextSpec* text = text_of(*data_)) text->highlights = std::move(highlights);
  return std::move(*this);
}

El&& El::rings(std::vector<RingRange> rings) {
  if (TextSpec* text = text_of(*data_)) text->rings = std::move(rings);
  return std::move(*this);
}

El&& El::strikes(std::vector<StrikeRange> strikes) {
  if (TextSpec* text = text_of(*data_)) text->strikes = std::move(strikes);
  return std::move(*this);
}

El&& El::pills(std::vector<PillChip> pills) {
  if (TextSpec* text = text_of(*data_)) text->pills = std::move(pills);
  return std::move(*this);
}

// Stores only the address, so the marks must outlive every element that carries this text.
El&& El::character_marks(const weft::text::CharacterMarks& marks) {
  if (TextSpec* text = text_of(*data_)) text->marks = &marks;
  return std::move(*this);
}

El&& El::pill_color(Color color) {
  if (TextSpec* text = text_of(*data_)) text->pill_color = color;
  resync_rich(*data_);
  return std::move(*this);
}

El&& El::rich_style(const edit::RichStyle& style) {
  if (TextSpec* text = text_of(*data_)) text->rich = style;
  resync_rich(*data_);
  return std::move(*this);
}

El&& El::advance_in(const weft::text::Run& run, std::size_t offset) {
  if (TextSpec* text = text_of(*data_)) text->advance = AdvanceIn{run, offset};
  return std::move(*this);
}

El&& El::on_link(LinkHandler handler) {
  if (TextSpec* text = text_of(*data_)) text->on_link = std::move(handler);
  return std::move(*this);
}

El&& El::on_link_secondary(LinkSecondaryHandler handler) {
  if (TextSpec* text = text_of(*data_)) text->on_link_secondary = std::move(handler);
  return std::move(*this);
}

El&& El::single_line() {
  if (!data_->input) return std::move(*this);
  InputSpec& input = data_->input.write();
  input.single_line = true;
  input.edit.mode = edit::InputMode::SingleLine;
  TextSpec& text = *text_of(*data_);
  text.wrap = text.wrap_anywhere = false;
  // A secure input's text is synced again now that the mode has changed; other inputs keep the
  // text they have.
  if (input.secure) sync_input_text(input, text);
  return std::move(*this);
}

El&& El::placeholder(std::string text, Color color) {
  if (!data_->input) return std::move(*this);
  InputSpec& input = data_->input.write();
  input.placeholder = std::move(text);
  input.placeholder_color = color;
  return std::move(*this);
}

El&& El::caret_color(Color color) {
  if (data_->input) data_->input.write().caret_color = color;
  return std::move(*this);
}

El&& El::extra_spans(std::vector<Span> spans) {
  if (data_->input) data_->input.write().extra_spans = std::move(spans);
  resync_rich(*data_);
  return std::move(*this);
}

El&& El::pill_style(PillStyler style) {
  if (!data_->input) return std::move(*this);
  data_->input.write().pill_style = std::move(style);
  // The pills are synced before the rich text, and both after the new style is stored.
  sync_input_pills(*data_->input, *text_of(*data_));
  resync_rich(*data_);
  return std::move(*this);
}

El&& El::animate_edits() {
  if (data_->input) data_->input.write().animated_edits = true;
  return std::move(*this);
}

// Like the handlers below, it is kept only on an input; on another element it is dropped.
El&& El::on_edit(EditAccessor accessor) {
  if (data_->input) data_->input.write().on_edit = std::move(accessor);
  return std::move(*this);
}

El&& El::on_submit(TxHandler handler) {
  if (data_->input) data_->input.write().on_submit = std::move(handler);
  return std::move(*this);
}

El&& El::on_input_change(TxHandler handler) {
  if (data_->input) data_->input.write().on_input_change = std::move(handler);
  return std::move(*this);
}

El&& El::on_input_key(KeyHandler handler) {
  if (data_->input) data_->input.write().on_input_key = std::move(handler);
  return std::move(*this);
}

El&& El::on_input_paste(PasteHandler handler) {
  if (data_->input) data_->input.write().on_input_paste = std::move(handler);
  return std::move(*this);
}

}  // namespace weft::el
