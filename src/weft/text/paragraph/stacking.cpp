/*
 * Joins paragraphs that were shaped and broken on their own into the arrays of one text. Clusters,
 * runs and items refer to each other by index, so each copied paragraph is shifted by the
 * `Offsets` at which it begins, which are the summed sizes of the pieces before it. `fill_shaping`
 * and `fill_items` write everything anew, while `splice` rewrites only the paragraphs that differ
 * and shifts those behind them. Both ways must give equal arrays, so they share the shifting
 * helpers. `LineStacker` then places the lines, in order, below one another.
 */
#include "weft/text/paragraph/stacking.h"

#include <algorithm>
#include <cmath>

namespace weft::text::stacking {
namespace {

/// Moves a paragraph's clusters and runs, just copied into the whole text's arrays, to their
/// place there.
void shift_shaping(ShapedText& whole, const ShapedText& part, Ink spans_before, const Offsets& at) {
  // Glyphs need no shift of their own, as they hold no index into the text's arrays.
  for (Cluster& cluster : std::span(whole.clusters).subspan(at.clusters, part.cluster_count())) {
    cluster.text_start += at.text;
    cluster.first_glyph += at.glyphs;
  }
  // Alone, the paragraph began its text; here another comes before it, so a line may start at its
  // first cluster.
  if (at.clusters > 0 && part.cluster_count() > 0) {
    whole.clusters[at.clusters].break_before = Cluster::Break::Allowed;
  }
  for (ShapedRun& run : std::span(whole.runs).subspan(at.runs, part.runs.size())) {
    run.first_cluster += at.clusters;
    run.end_cluster += at.clusters;
    // Ink 0 stays 0 in every paragraph. The others move up: ink 2 with three spans before it
    // becomes 5.
    if (run.ink != 0) run.ink += spans_before;
  }
}

/// Writes a paragraph's clusters, glyphs and runs into the whole text's arrays, which already
/// have room for them.
void place_shaping(ShapedText& whole, const ShapedText& part, Ink spans_before, const Offsets& at) {
  std::ranges::copy(part.glyphs, whole.glyphs.begin() + at.glyphs);
  // `cluster_count()` leaves out the closing entry, of which the whole text has just one, at its
  // end.
  std::ranges::copy(std::span(part.clusters).first(part.cluster_count()),
                    whole.clusters.begin() + at.clusters);
  std::ranges::copy(part.runs, whole.runs.begin() + at.runs);
  shift_shaping(whole, part, spans_before, at);
}

/// The same at the end of the whole text's arrays, which end where the paragraph begins.
void append_shaping(ShapedText& whole, const ShapedText& part, Ink spans_before,
                    const Offsets& at) {
  whole.glyphs.insert(whole.glyphs.end(), part.glyphs.begin(), part.glyphs.end());
  // Drops the paragraph's closing cluster, so `part.clusters` must not be empty.
  whole.clusters.insert(whole.clusters.end(), part.clusters.begin(), part.clusters.end() - 1);
  whole.runs.insert(whole.runs.end(), part.runs.begin(), part.runs.end());
  shift_shaping(whole, part, spans_before, at);
}

/// The items of a paragraph's lines, which are one stretch of its own.
std::span<const LineItem> items_of(const Layout& own, std::span<const Line> lines) {
  // Needs at least one line, and lines whose items adjoin in memory, since only the two ends are
  // looked at.
  const LineItem* first = own.items(lines.front()).data();
  return {first, own.items(lines.back()).data() + own.items(lines.back()).size()};
}

/// Moves the items of a paragraph, just copied into the whole text's, to their place there,
/// runs included.
void shift_items(std::span<LineItem> items, const Offsets& at) {
  for (LineItem& item : items) {
    item.run += at.runs;
    item.first_cluster += at.clusters;
    item.end_cluster += at.clusters;
    item.text_start += at.text;
    item.text_end += at.text;
  }
}

/// Writes the items of a paragraph's lines into the whole text's, which have room for them.
void place_items(std::vector<LineItem>& items, const Layout& own, std::span<const Line> lines,
                 const Offsets& at) {
  const std::span<const LineItem> own_items = items_of(own, lines);
  std::ranges::copy(own_items, items.begin() + at.items);
  shift_items(std::span(items).subspan(at.items, own_items.size()), at);
}

/// The same at the end of the whole text's items.
void append_items(std::vector<LineItem>& items, const Layout& own, std::span<const Line> lines,
                  const Offsets& at) {
  const std::span<const LineItem> own_items = items_of(own, lines);
  items.insert(items.end(), own_items.begin(), own_items.end());
  shift_items(std::span(items).subspan(at.items), at);
}

/// Makes room for `count` elements in place of the `was` at `at`, moving those after them.
template <typename T>
void resize_gap(std::vector<T>& elements, std::size_t at, std::size_t was, std::size_t count) {
  // Used only when shrinking; growing may reallocate and takes its iterators afterwards.
  const auto from = elements.begin() + static_cast<std::ptrdiff_t>(at + was);
  if (count > was) {
    // With 10 elements, `at` 3, `was` 2 and `count` 4, the tail is 5: elements 5 to 9 move to 7 to
    // 11. They are moved from the back because the two ranges overlap. The gap keeps old values
    // until the caller overwrites them.
    const std::size_t tail = elements.size() - at - was;
    elements.resize(elements.size() + (count - was));
    const auto begin = elements.begin() + static_cast<std::ptrdiff_t>(at + was);
    std::move_backward(begin, begin + static_cast<std::ptrdiff_t>(tail), elements.end());
  } else if (count < was) {
    std::move(from, elements.end(), elements.begin() + static_cast<std::ptrdiff_t>(at + count));
    elements.resize(elements.size() - (was - count));
  }
}

// Whether the swap fits the present capacity, so that `resize_gap` won't allocate. `was` is
// subtracted first and can't exceed the size.
template <typename T>
bool has_room(const std::vector<T>& elements, std::size_t was, std::size_t count) {
  return elements.size() - was + count <= elements.capacity();
}

}  // namespace

Offsets past(Offsets at, const Piece& piece) {
  at.text += piece.text_length;
  at.clusters += piece.clusters;
  at.glyphs += piece.glyphs;
  at.runs += piece.runs;
  at.items += piece.items;
  return at;
}

/// The sizes of a run of pieces.
Offsets sum(std::span<const Piece> pieces) {
  Offsets total;
  for (const Piece& piece : pieces) total = past(total, piece);
  return total;
}

std::span<const Line> stacked_lines(const Layout& own, bool last) {
  std::span<const Line> lines = own.lines();
  // The empty line after a final line feed starts at the closing cluster. The next paragraph's
  // first line takes its place, so only the last paragraph keeps it. A sole line always stays,
  // which `items_of` depends on.
  if (!last && lines.size() > 1 && lines.back().first_cluster == own.shaped().cluster_count()) {
    return lines.first(lines.size() - 1);
  }
  return lines;
}

// Agrees with the stretch that `items_of` copies as long as the lines' item ranges adjoin.
std::uint32_t item_count(std::span<const Line> lines) {
  std::uint32_t count = 0;
  for (const Line& line : lines) count += line.end_item - line.first_item;
  return count;
}

void fill_shaping(ShapedText& whole, std::span<const Paragraph> paragraphs,
                  std::span<const Piece> pieces) {
  const Offsets total = sum(pieces);
  whole.clusters.clear();
  whole.glyphs.clear();
  whole.runs.clear();
  // One more than the pieces hold, for the closing cluster pushed at the end.
  whole.clusters.reserve(total.clusters + 1);
  whole.glyphs.reserve(total.glyphs);
  whole.runs.reserve(total.runs);
  Offsets at;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    append_shaping(whole, *paragraphs[i].shaped, paragraphs[i].spans_before, at);
    at = past(at, pieces[i]);
  }
  whole.clusters.push_back({.text_start = at.text, .first_glyph = at.glyphs});
}

void fill_items(std::vector<LineItem>& items, std::span<const Paragraph> paragraphs,
                std::span<const Piece> pieces) {
  items.clear();
  Offsets at;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const Layout& own = *paragraphs[i].lines;
    // `pieces[i].items` must count these same lines, the last paragraph's empty one included, or
    // every later offset slips.
    append_items(items, own, stacked_lines(own, i + 1 == paragraphs.size()), at);
    at = past(at, pieces[i]);
  }
}

bool splice(ShapedText& whole, std::vector<LineItem>& items, std::span<const Piece> before,
            std::span<const Piece> after, std::span<const Paragraph> paragraphs) {
  if (before.empty() || after.empty()) return false;
  // Neither text's first or last paragraph is kept in another place, since a paragraph's
  // first cluster and last line depend on those.
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t front = 0;
  // `spans_before` must match too, because runs in front are left as they are and their inks would
  // go stale.
  while (front + 1 < shorter && before[front].same_as(after[front]) &&
         before[front].spans_before == after[front].spans_before) {
    ++front;
  }
  std::size_t back = 0;
  // Keeps the back from overlapping the front and from reaching either text's first paragraph. If
  // only the third of 5 paragraphs differs, `front` is 2, `room` is 3 and `back` stops at 2, so
  // one paragraph is rewritten.
  const std::size_t room = shorter - std::max<std::size_t>(front, 1);
  while (back < room && before[before.size() - 1 - back].same_as(after[after.size() - 1 - back])) {
    ++back;
  }
  const auto was = sum(before.subspan(front, before.size() - back - front));
  const auto now = sum(after.subspan(front, after.size() - back - front));
  // All four arrays are checked before the first is touched, since a refusal must leave them
  // unchanged.
  if (!has_room(whole.clusters, was.clusters, now.clusters) ||
      !has_room(whole.glyphs, was.glyphs, now.glyphs) ||
      !has_room(whole.runs, was.runs, now.runs) || !has_room(items, was.items, now.items)) {
    return false;
  }

  // The front is the same in both texts, so these offsets hold for the old arrays as well as the
  // new.
  const Offsets at = sum(after.first(front));
  resize_gap(whole.clusters, at.clusters, was.clusters, now.clusters);
  resize_gap(whole.glyphs, at.glyphs, was.glyphs, now.glyphs);
  resize_gap(whole.runs, at.runs, was.runs, now.runs);
  resize_gap(items, at.items, was.items, now.items);

  // Everything after the gap moves by what the gap grew; unsigned sums wrap as they should.
  const std::uint32_t text_shift = now.text - was.text;
  const std::uint32_t cluster_shift = now.clusters - was.clusters;
  const std::uint32_t glyph_shift = now.glyphs - was.glyphs;
  const std::uint32_t run_shift = now.runs - was.runs;
  std::uint32_t span_shift = 0;
  // With nothing kept at the back, these indices would be past the end. The first kept paragraph's
  // shift serves for all runs behind the gap.
  if (back > 0) {
    span_shift =
        after[after.size() - back].spans_before - before[before.size() - back].spans_before;
  }
  // Includes the closing cluster, which moved along with the tail, so this loop has work even when
  // `back` is 0.
  for (Cluster& cluster : std::span(whole.clusters).subspan(at.clusters + now.clusters)) {
    cluster.text_start += text_shift;
    cluster.first_glyph += glyph_shift;
  }
  for (ShapedRun& run : std::span(whole.runs).subspan(at.runs + now.runs)) {
    run.first_cluster += cluster_shift;
    run.end_cluster += cluster_shift;
    if (run.ink != 0) run.ink += span_shift;
  }
  for (LineItem& item : std::span(items).subspan(at.items + now.items)) {
    item.run += run_shift;
    item.first_cluster += cluster_shift;
    item.end_cluster += cluster_shift;
    item.text_start += text_shift;
    item.text_end += text_shift;
  }

  // Fills the gap. `paragraphs` and `after` must run in parallel, as one gives the content and the
  // other its size.
  Offsets place = at;
  for (std::size_t i = front; i < after.size() - back; ++i) {
    const Paragraph& paragraph = paragraphs[i];
    place_shaping(whole, *paragraph.shaped, paragraph.spans_before, place);
    place_items(items, *paragraph.lines,
                stacked_lines(*paragraph.lines, i + 1 == paragraphs.size()), place);
    place = past(place, after[i]);
  }
  return true;
}

void LineStacker::append(const Layout& own, std::span<const Line> lines, const Offsets& at) {
  for (const Line& line : lines) {
    Line& moved = lines_.emplace_back(line);
    moved.text_start += at.text;
    moved.text_end += at.text;
    moved.first_cluster += at.clusters;
    moved.end_cluster += at.clusters;
    moved.first_item += at.items;
    moved.end_item += at.items;
    // Rounding the running height keeps errors from adding up and lets each bottom meet the next
    // top. Three lines of 18.4 get edges at 0, 18, 37 and 55, where rounding each height would end
    // at 54.
    moved.top = static_cast<float>(std::round(height_));
    height_ += static_cast<double>(line.line_height);
    moved.bottom = static_cast<float>(std::round(height_));
    // Keeps the baseline's distance from the top as the paragraph's own layout had it.
    moved.baseline = moved.top + (line.baseline - line.top);
  }
  width_ = std::max(width_, own.width());
  const RewrapRange& range = own.rewrap();
  // One paragraph without an open range closes the whole text's for good, and `rewrap()` then
  // returns a default range.
  rewrap_open_ = rewrap_open_ && is_open(range);
  // Narrows the range to what the paragraphs share: 80 to 120 and 95 to 110 give 95 to 110. The
  // infinite starting values let the first paragraph set both ends.
  rewrap_.fits = std::max(rewrap_.fits, range.fits);
  rewrap_.wraps = std::min(rewrap_.wraps, range.wraps);
  rewrap_.unwrapped = std::max(rewrap_.unwrapped, range.unwrapped);
}

}  // namespace weft::text::stacking
