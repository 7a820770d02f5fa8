/*
 * Moves, cuts and tidies lists of formatting ranges. `marks_around_splice` shifts marks past an
 * edit and may leave pieces to be merged. `normalize_marks` rebuilds a list: it groups the marks
 * by kind, cuts out excluded ranges, settles overlapping links, merges or filters each group and
 * sorts the whole. The order of the input decides which link wins, so links are settled before
 * their group is sorted.
 */
#include "weft/edit/document/marks.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "base/utf8.h"

namespace weft::edit {
namespace {

// Relies on `Pill` being the last kind: one added after it would index past the groups in
// `normalize_marks`.
constexpr std::size_t kind_count = std::to_underlying(MarkKind::Pill) + 1;

void add_piece(std::vector<MarkRange>& marks, const Mark& mark, ByteRange range) {
  if (!range.empty()) marks.push_back({mark, range});
}

void sort_marks(std::vector<MarkRange>& marks) {
  const auto key = [](const MarkRange& entry) {
    return std::tuple(entry.range.start, entry.range.end, entry.mark.kind);
  };
  if (!std::ranges::is_sorted(marks, {}, key)) std::ranges::stable_sort(marks, {}, key);
}

void add_outside(std::vector<MarkRange>& marks, const Mark& mark, ByteRange range,
                 std::span<const ByteRange> holes) {
  // Skips the holes that end at or before the range's start. Range [2, 10) with holes [0, 3) and
  // [5, 6) leaves [3, 5) and [6, 10); the inverted piece [2, 0) counts as empty and is dropped.
  auto hole = std::ranges::upper_bound(holes, range.start, {}, &ByteRange::end);
  for (; hole != holes.end() && hole->start < range.end; ++hole) {
    add_piece(marks, mark, {range.start, hole->start});
    range.start = hole->end;
  }
  add_piece(marks, mark, range);
}

// Sorts a copy, since the caller still needs its own order. Once marks are sorted by start, an
// overlap anywhere shows up between some pair of neighbours.
bool any_overlap(std::vector<MarkRange> marks) {
  sort_marks(marks);
  return std::ranges::adjacent_find(marks, [](const MarkRange& a, const MarkRange& b) {
           return b.range.start < a.range.end;
         }) != marks.end();
}

void let_later_links_win(std::vector<MarkRange>& links) {
  if (!any_overlap(links)) return;
  for (MarkRange& link : std::exchange(links, {})) {
    // Link A over [0, 10) followed by B over [4, 6) becomes A [0, 4), A [6, 10) and B [4, 6).
    cut_marks(links, MarkKind::Link, link.range);
    links.push_back(std::move(link));
  }
}

/// Appends sorted marks of one kind, each run of equal ones as a single mark.
void append_merged(std::vector<MarkRange>& marks, std::vector<MarkRange>& sorted) {
  for (MarkRange& entry : sorted) {
    MarkRange* run = marks.empty() ? nullptr : &marks.back();
    if (run && run->mark == entry.mark && entry.range.start <= run->range.end) {
      // The maximum keeps [0, 8) whole when [2, 5) lies inside it.
      run->range.end = std::max(run->range.end, entry.range.end);
    } else {
      marks.push_back(std::move(entry));
    }
  }
}

void append_pills(std::vector<MarkRange>& marks, std::vector<MarkRange>& sorted,
                  std::string_view text) {
  std::size_t free_from = 0;
  for (MarkRange& pill : sorted) {
    // Pills may touch. Of two that overlap, the one that starts first stays, or the shorter if
    // they start together.
    if (pill.range.start < free_from || pill.range.of(text).contains('\n')) continue;
    free_from = pill.range.end;
    marks.push_back(std::move(pill));
  }
}

}  // namespace

void cut_marks(std::vector<MarkRange>& marks, MarkKind kind, ByteRange hole) {
  for (MarkRange& entry : std::exchange(marks, {})) {
    if (entry.mark.kind != kind || !entry.range.overlaps(hole)) {
      marks.push_back(std::move(entry));
    } else if (!entry.mark.is_pill()) {
      add_outside(marks, entry.mark, entry.range, {&hole, 1});
    }
  }
}

std::vector<MarkRange> marks_around_splice(std::span<const MarkRange> marks, ByteRange range,
                                           std::size_t inserted) {
  // Only for offsets at or past `range.end`; a smaller one could wrap.
  const auto moved = [&](std::size_t offset) { return offset - range.size() + inserted; };
  std::vector<MarkRange> result;
  result.reserve(marks.size() + kind_count);
  for (const auto& [mark, covered] : marks) {
    if (covered.end <= range.start) {
      result.push_back({mark, covered});
    } else if (covered.start >= range.end) {
      result.push_back({mark, {moved(covered.start), moved(covered.end)}});
    } else if (!mark.is_pill()) {
      // Three bytes inserted at 5 split bold [2, 9) into [2, 5) and [8, 12). A pill that reaches
      // this point matches no branch and is dropped.
      add_piece(result, mark, {covered.start, range.start});
      if (covered.end > range.end) result.push_back({mark, {moved(range.end), moved(covered.end)}});
    }
  }
  return result;
}

std::vector<MarkRange> normalize_marks(std::span<const MarkRange> marks, std::string_view text,
                                       KindSet<MarkKind> allowed,
                                       std::span<const ByteRange> excluded) {
  std::array<std::vector<MarkRange>, kind_count> by_kind;
  for (const auto& [mark, range] : marks) {
    if (!allowed.contains(mark.kind)) continue;
    const ByteRange clamped{base::utf8::floor_boundary(text, range.start),
                            base::utf8::floor_boundary(text, range.end)};
    add_outside(by_kind[std::to_underlying(mark.kind)], mark, clamped, excluded);
  }
  let_later_links_win(by_kind[std::to_underlying(MarkKind::Link)]);

  std::vector<MarkRange> result;
  result.reserve(marks.size());
  for (std::vector<MarkRange>& group : by_kind) {
    sort_marks(group);
    // A group holds a single kind, so its first mark speaks for all.
    if (!group.empty() && group.front().mark.is_pill()) {
      append_pills(result, group, text);
    } else {
      append_merged(result, group);
    }
  }
  // The groups were appended kind by kind, so their starts aren't in order yet.
  sort_marks(result);
  return result;
}

}  // namespace weft::edit
