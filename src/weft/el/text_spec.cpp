/*
 * Keeps a text, the byte ranges over it and its cache key in step, and turns them into layout
 * requests. apply_case puts the converted text in content and the original, with an offset map, in
 * case_source; source_slice and copy_slice go back through that map. request stores the key in
 * content_stamp, which replace_content and apply_case reset. A secret gets no key, no copy and no
 * case conversion.
 */
#include "weft/el/text_spec.h"

#include <algorithm>

#include "base/utf8.h"
#include "base/wiping_string.h"
#include "weft/el/span_lists.h"
#include "weft/text/hash.h"
#include "weft/text/text_system.h"

namespace weft::el {
namespace {

using weft::text::CaseSource;

constexpr std::string_view kConcealed = "••••••••••••";

bool is_boundary(std::string_view text, std::size_t offset) {
  return offset <= text.size() && base::utf8::floor_boundary(text, offset) == offset;
}

// Gives nothing for offsets that are reversed, past the end or inside a UTF-8 sequence.
std::optional<std::string_view> slice(std::string_view text, std::size_t start, std::size_t end) {
  if (start > end || !is_boundary(text, start) || !is_boundary(text, end)) return std::nullopt;
  return text.substr(start, end - start);
}

// Splits at edges strictly inside a span: 0–10 with highlights 2–5 and 5–8 becomes 0–2, 2–5, 5–8
// and 8–10.
std::vector<Span> cut_at_highlights(const std::vector<Span>& spans,
                                    const std::vector<TextHighlight>& highlights) {
  std::vector<std::uint32_t> edges;
  for (const TextHighlight& highlight : highlights) {
    edges.insert(edges.end(), {highlight.start, highlight.end});
  }
  std::ranges::sort(edges);

  std::vector<Span> pieces;
  for (Span rest : spans) {
    for (auto edge = std::ranges::upper_bound(edges, rest.start);
         edge != edges.end() && *edge < rest.end; ++edge) {
      // Touching highlights repeat an edge; cutting there again would add an empty piece.
      if (*edge == rest.start) continue;
      pieces.push_back(rest);
      pieces.back().end = rest.start = *edge;
    }
    pieces.push_back(rest);
  }
  return pieces;
}

template <class Range>
void carry_to_converted(std::vector<Range>& ranges, const CaseSource& mapping) {
  const auto converted = [&](std::uint32_t offset) {
    // An offset between two entries moves on to the next: with entries (source→converted) 0→0 and
    // 2→3, both 1 and 2 become 3. The map must not be empty, as back() serves offsets past its
    // end.
    const auto at = std::ranges::lower_bound(mapping.map, offset, {}, &CaseSource::Offsets::source);
    return (at == mapping.map.end() ? mapping.map.back() : *at).converted;
  };
  for (Range& range : ranges) {
    range.start = converted(range.start);
    range.end = converted(range.end);
  }
}

}  // namespace

TextSpec::~TextSpec() {
  if (secret) base::wipe(content.own());
  keep_span_list(spans);
}

InputSpec::~InputSpec() {
  keep_span_list(extra_spans);
}

std::string_view TextSpec::source_text() const {
  return case_source ? std::string_view(case_source->source) : content.view();
}

std::optional<std::string_view> TextSpec::source_slice(std::size_t start, std::size_t end) const {
  if (!case_source) return slice(content, start, end);
  // Widens the range to whole map entries: with 0→0 and 2→3, converted 1–2 gives source 0–2.
  // std::prev needs an entry at or before start, so the map has to begin at 0.
  const auto& map = case_source->map;
  const auto after_start =
      std::ranges::upper_bound(map, start, {}, &CaseSource::Offsets::converted);
  const auto at_end = std::ranges::lower_bound(map, end, {}, &CaseSource::Offsets::converted);
  return slice(case_source->source, std::prev(after_start)->source,
               at_end == map.end() ? case_source->source.size() : at_end->source);
}

std::optional<std::string> TextSpec::copy_slice(std::size_t start, std::size_t end) const {
  if (secret || start > end) return std::nullopt;
  std::string copied;
  const auto copy = [&](std::size_t from, std::size_t to) {
    if (from >= to) return true;
    const auto piece = source_slice(from, to);
    if (piece) copied += *piece;
    return piece.has_value();
  };
  // Skipped ranges must be sorted by start. Asking for 2–10 with 0–3 and 5–7 skipped copies 3–5
  // and 7–10.
  std::size_t position = start;
  for (const SkipRange& skipped : skip_ranges) {
    if (skipped.end <= start || skipped.start >= end) continue;
    if (!copy(position, skipped.start)) return std::nullopt;
    // A skipped range inside an earlier one must not move the position back.
    position = std::max<std::size_t>(position, skipped.end);
  }
  if (!copy(position, end)) return std::nullopt;
  return copied;
}

void TextSpec::replace_content(SpecText text) {
  // Wiped first, since the assignment may free the old buffer.
  if (secret) base::wipe(content.own());
  content = std::move(text);
  case_source.reset();
  content_stamp.reset();
}

void TextSpec::apply_case() {
  content_stamp.reset();
  // A conversion would keep the readable source in case_source.
  if (secret) {
    letter_case.reset();
    return;
  }
  // Cut while spans and highlights share the same offsets, and before the return below, as
  // highlights count without a case change too.
  if (!highlights.empty()) spans = cut_at_highlights(spans, highlights);
  // With case_source set, the ranges are already converted and must not be mapped twice.
  if (!letter_case || case_source) return;

  auto mapping = std::make_shared<CaseSource>(*letter_case, std::move(content).take());
  carry_to_converted(spans, *mapping);
  carry_to_converted(links, *mapping);
  carry_to_converted(highlights, *mapping);
  carry_to_converted(rings, *mapping);
  carry_to_converted(strikes, *mapping);
  carry_to_converted(skip_ranges, *mapping);
  carry_to_converted(pills, *mapping);
  content = std::move(mapping->text);
  case_source = std::move(mapping);
}

void TextSpec::conceal() {
  if (!secret) return;
  // An empty secret stays empty; one character and thirty give the same bullets. The ranges below
  // are offsets into the old text and go with it.
  replace_content(content.empty() ? "" : kConcealed);
  letter_case.reset();
  spans.clear();
  links.clear();
  highlights.clear();
  rings.clear();
  strikes.clear();
  skip_ranges.clear();
  blocks.clear();
  pills.clear();
  marks = nullptr;
  max_lines = 0;
  revealed = wrap = wrap_anywhere = false;
}

weft::text::Align TextSpec::line_align() const {
  using Lines = weft::text::Align;
  if (!wrap) return Lines::Start;
  if (justify) return Lines::Justify;
  if (align == Align::Center) return Lines::Center;
  return align == Align::End ? Lines::End : Lines::Start;
}

weft::text::LayoutRequest TextSpec::request(float scale, std::optional<float> max_width) const {
  weft::text::LayoutRequest request{.text = content,
                                    .style = style,
                                    .scale = scale,
                                    .spans = spans,
                                    .blocks = blocks,
                                    .pills = pills,
                                    .max_width = max_width,
                                    .align = line_align(),
                                    .break_anywhere = wrap_anywhere,
                                    .marks = marks,
                                    .cacheable = !secret,
                                    .revision = content.revision(),
                                    .text_owner = content.owner()};
  if (secret) return request;
  // Matched by scale alone, so requests that differ only in max_width share a key.
  if (!content_stamp || content_stamp->scale != scale) {
    content_stamp = Stamp{scale, weft::text::content_key(request)};
  }
  request.key = content_stamp->key;
  return request;
}

std::optional<std::uint64_t> TextSpec::content_key(float scale) const {
  if (secret) return std::nullopt;
  if (content_stamp && content_stamp->scale == scale) return content_stamp->key;
  // request also fills the stamp, so the next call at this scale returns early.
  return request(scale, std::nullopt).key;
}

weft::text::LayoutRef layout_for_spec(weft::text::TextSystem& text_system, const TextSpec& spec,
                                      float scale, float width) {
  return text_system.layout_keyed(
      spec.request(scale, spec.wrap ? std::optional(width) : std::nullopt));
}

std::vector<Span> with_pill_colors(std::vector<Span> spans, const std::vector<PillChip>& pills) {
  for (const PillChip& pill : pills) {
    // Appended after the text's own spans; overlaps are left to flatten_spans.
    if (pill.color) spans.push_back({.start = pill.start, .end = pill.end, .color = pill.color});
  }
  return flatten_spans(spans);
}

}  // namespace weft::el
