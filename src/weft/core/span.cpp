/*
 * Resolves overlapping styles by sweeping over the places where spans start or end. Input that is
 * already flat is returned as it is. Otherwise the boundaries cut the text into pieces, the spans
 * covering each piece are overlaid in input order, and touching pieces with the same style are
 * joined again.
 */
#include "weft/core/span.h"

#include <algorithm>
#include <utility>

namespace weft {
namespace {

// Spans may touch, but an empty, reversed or out-of-order one fails the test.
bool is_flat(std::span<const Span> spans) {
  std::uint32_t position = 0;
  for (const Span& span : spans) {
    if (span.start < position || span.start >= span.end) return false;
    position = span.end;
  }
  return true;
}

// The padding travels with its background, so it is ignored on a span that has none. `mono` and
// `italic` can only be switched on: a later span cannot clear them.
void overlay(Span& under, const Span& over) {
  if (over.weight) under.weight = over.weight;
  if (over.size) under.size = over.size;
  if (over.color) under.color = over.color;
  if (over.underline) under.underline = over.underline;
  if (over.background) {
    under.background = over.background;
    under.background_padding = over.background_padding;
  }
  under.mono |= over.mono;
  under.italic |= over.italic;
}

void append_or_extend(std::vector<Span>& flat, const Span& span) {
  if (!flat.empty() && flat.back().end == span.start) {
    // Gives both spans the same joint range, so that the comparison depends on style alone.
    Span extended = span;
    extended.start = flat.back().start;
    Span previous = flat.back();
    previous.end = span.end;
    if (previous == extended) {
      flat.back() = extended;
      return;
    }
  }
  flat.push_back(span);
}

}  // namespace

std::vector<Span> flatten_spans(std::span<const Span> spans) {
  if (is_flat(spans)) return {spans.begin(), spans.end()};

  // With spans [0, 10) and [4, 6) the boundaries are 0, 4, 6 and 10, which makes the pieces [0,
  // 4), [4, 6) and [6, 10).
  std::vector<std::uint32_t> boundaries;
  std::vector<const Span*> by_start;
  for (const Span& span : spans) {
    if (span.start >= span.end) continue;
    boundaries.insert(boundaries.end(), {span.start, span.end});
    by_start.push_back(&span);
  }
  std::ranges::sort(boundaries);
  boundaries.erase(std::ranges::unique(boundaries).begin(), boundaries.end());
  std::ranges::sort(by_start, {}, &Span::start);

  std::vector<Span> flat;
  std::vector<const Span*> active;  // Sorted by address, which is input order.
  auto waiting = by_start.begin();
  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
    Span merged{.start = boundaries[i], .end = boundaries[i + 1]};
    // Every start and end is a boundary, so a span that is active at the start of a piece covers
    // all of it.
    std::erase_if(active, [&](const Span* span) { return span->end <= merged.start; });
    for (; waiting != by_start.end() && (*waiting)->start <= merged.start; ++waiting) {
      // Inserting by address restores input order after the sort by start, and this is what lets
      // the later span win.
      active.insert(std::ranges::upper_bound(active, *waiting), *waiting);
    }
    // No span covers this piece, so it stays a gap in the result.
    if (active.empty()) continue;
    for (const Span* span : active) overlay(merged, *span);
    append_or_extend(flat, merged);
  }
  return flat;
}

std::vector<Span> flatten_spans(std::vector<Span>&& spans) {
  if (is_flat(spans)) return std::move(spans);
  return flatten_spans(std::span<const Span>(spans));
}

}  // namespace weft
