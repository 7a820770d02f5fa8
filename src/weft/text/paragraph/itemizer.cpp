/*
 * Turns a request's graphemes into items in three passes over one table of looks, which has a slot
 * for each grapheme and one for the end. Spans write style and ink into it, pills mark their
 * edges, and grouping then reads both to extend the last item or open a new one. Ink plays no part
 * in grouping.
 */
#include "weft/text/paragraph/itemizer.h"

#include <algorithm>
#include <functional>

#include "base/utf8.h"

namespace weft::text {
namespace {

// Some font lookups take time quadratic in an item's length, so long items are cut: between words
// if that can be done soon enough, and otherwise anywhere.
constexpr std::uint32_t kCutAtWordFrom = 512;
constexpr std::uint32_t kCutAnywhereFrom = 1024;

bool is_character_boundary(std::string_view text, std::size_t offset) {
  return base::utf8::floor_boundary(text, offset) == offset;
}

// `length` is what the item holds before `next` joins. At 600 characters, `next` still joins if no
// break is allowed before it, and otherwise starts a new item; at 1024 it starts one regardless. A
// hard break always stands alone.
bool shapes_along(const Grapheme& first, const Grapheme& next) {
  const std::uint32_t length = next.first_character - first.first_character;
  return !first.is_hard_break() && !next.is_hard_break() && first.script == next.script &&
         first.level == next.level &&
         length < (next.may_break_before ? kCutAtWordFrom : kCutAnywhereFrom);
}

}  // namespace

void Itemizer::itemize(const LayoutRequest& request, const Segmenter& graphemes) {
  looks_.assign(graphemes.count() + 1, {});
  apply_spans(request, graphemes);
  // Must follow the spans, which overwrite whole looks and would erase the edge marks.
  place_pills(request, graphemes);
  group(graphemes);
}

void Itemizer::apply_spans(const LayoutRequest& request, const Segmenter& graphemes) {
  styles_.reset(request);
  Ink ink = 0;
  for (const Span& span : request.spans) {
    // Where spans overlap, the later one wins. Ink counts spans from 1, which leaves 0 for text
    // outside them.
    const Look look{++ink, styles_.add(request, span)};
    const std::size_t end = graphemes.first_from(span.end);
    for (std::size_t i = graphemes.first_from(span.start); i < end; ++i) looks_[i] = look;
  }
}

void Itemizer::place_pills(const LayoutRequest& request, const Segmenter& graphemes) {
  pill_edges_.clear();
  for (std::uint32_t index = 0; index < request.pills.size(); ++index) {
    const PillChip& pill = request.pills[index];
    const auto first = static_cast<std::uint32_t>(graphemes.first_from(pill.start));
    const auto end = static_cast<std::uint32_t>(graphemes.first_from(pill.end));
    const std::size_t end_byte = std::min<std::size_t>(pill.end, request.text.size());
    // A pill that is empty, cuts into a character or holds a hard break gets no edges, so its text
    // is shaped as ordinary text.
    if (first >= end || !is_character_boundary(request.text, pill.start) ||
        !is_character_boundary(request.text, end_byte) ||
        std::any_of(&graphemes[first], &graphemes[end], std::mem_fn(&Grapheme::is_hard_break))) {
      continue;
    }
    pill_edges_.insert(pill_edges_.end(), {{first, true, index}, {end, false, index}});
    looks_[first].at_pill_edge = looks_[end].at_pill_edge = true;
  }
  // If pill 0 covers graphemes 2 to 5 and pill 1 covers 5 to 8, the end of pill 0 sorts before the
  // start of pill 1, as false orders before true.
  std::ranges::sort(pill_edges_);
}

void Itemizer::group(const Segmenter& graphemes) {
  items_.clear();
  for (std::uint32_t i = 0; i < graphemes.count(); ++i) {
    const Look& look = looks_[i];
    const FaceRef* face = face_for(look.style, graphemes.characters_of(i));
    Item* open = items_.empty() || look.at_pill_edge ? nullptr : &items_.back();
    if (open != nullptr && open->style == look.style && open->face == face &&
        shapes_along(graphemes[open->first], graphemes[i])) {
      open->end = i + 1;
    } else {
      items_.push_back({i, i + 1, look.style, face});
    }
  }
}

const FaceRef* Itemizer::face_for(std::uint32_t style, std::u32string_view characters) {
  FontStack& stack = *styles_[style].stack;
  const FaceRef* primary = stack.faces.front();
  const char32_t first = characters.front();
  // A lone ASCII character that the primary face covers skips the library's lookup.
  const bool plain = characters.size() == 1 && first < 0x80 && (*primary)->covers(first);
  return plain ? primary : &fonts_.face_for(stack, characters);
}

}  // namespace weft::text
