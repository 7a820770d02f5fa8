/*
 * Answers geometric questions by binary search over one array of running height sums. Changes to
 * keys, heights, estimate or gap only mark that array stale from some row on, and the next query
 * recomputes the rest. Choosing a window turns the scroll offset into an overscan range, trims it
 * to a budget of new rows, widens it for rows still drawn, and stores it with its spacer heights.
 * Spacers and anchor are snapshots: after a geometry change they lag until `select` or `hold`
 * runs, and `anchor_delta` tells the drift in between.
 */
#include "weft/el/virtual_list.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"

namespace weft::el {
namespace {

constexpr float kViewportsAbove = 2;
// Counted from the view's top, so the view itself takes up one of the three.
constexpr float kViewportsBelow = 3;
constexpr float kNewViewportsPerCommit = 0.5f;
constexpr float kDrawnRowReach = 2;
constexpr std::size_t kPinnedRows = 32;

}  // namespace

VirtualList::VirtualList(const VirtualList& other) {
  *this = other;
}

// Copies member by member because of `index_`, so a new field must be added here by hand or copies
// lose it.
VirtualList& VirtualList::operator=(const VirtualList& other) {
  if (this == &other) return *this;
  extent = other.extent;
  list_top = other.list_top;
  pad_top = other.pad_top;
  pad_bottom = other.pad_bottom;
  from_source = other.from_source;
  reach = other.reach;
  anchor = other.anchor;
  reported = other.reported;
  drawn = other.drawn;
  built = other.built;
  entered = other.entered;
  keys_changed = other.keys_changed;
  rows_kept = other.rows_kept;

  keys_ = other.keys_;
  // Copying the other index would leave views into the other list's strings, which dangle once
  // that list changes or dies.
  index_.clear();
  index_.reserve(keys_.size());
  for (std::size_t row = 0; row < keys_.size(); ++row) index_.emplace(keys_[row], row);
  rows_ = other.rows_;
  heights_ = other.heights_;
  sums_ = other.sums_;
  valid_sums_ = other.valid_sums_;
  estimate_ = other.estimate_;
  gap_ = other.gap_;
  window_ = other.window_;
  space_above_ = other.space_above_;
  space_below_ = other.space_below_;
  return *this;
}

std::optional<std::size_t> VirtualList::index_of(std::string_view key) const {
  const auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

std::optional<VirtualList::Anchor> VirtualList::set_keys(std::vector<std::string> keys,
                                                         std::uint64_t stamp, bool capture,
                                                         float offset) {
  // The views point at strings inside `keys`; moving that vector into `keys_` hands over its
  // buffer, so they stay valid.
  std::unordered_map<std::string_view, std::size_t> index(keys.size());
  std::vector<Row> rows(keys.size(), Row{.born = stamp});
  std::vector<float> heights(keys.size(), estimate_);
  bool any_survives = false;
  for (std::size_t row = 0; row < keys.size(); ++row) {
    base::require(index.emplace(keys[row], row).second, "virtual row keys must be unique");
    if (const auto old = index_of(keys[row])) {
      rows[row] = rows_[*old];
      heights[row] = heights_[*old];
      any_survives = true;
    }
  }

  std::optional<Anchor> survivor;
  if (capture) {
    // Runs on the old geometry, so it must come before the members are replaced. Removed rows are
    // skipped, and a survivor that starts at or below the view's bottom doesn't count.
    std::size_t row = rows_ending_by(offset);
    while (row < size() && !index.contains(keys_[row])) ++row;
    if (row < size() && offset + extent > top(row)) survivor = Anchor{keys_[row], top(row)};
  }
  // A mere reordering counts as a change too. Equal keys leave both flags as an earlier call set
  // them.
  if (keys != keys_) {
    keys_changed = true;
    rows_kept = capture ? survivor.has_value() : any_survives;
  }

  keys_ = std::move(keys);
  index_ = std::move(index);
  rows_ = std::move(rows);
  heights_ = std::move(heights);
  valid_sums_ = 0;
  // Keeps the window's indices within the new size, since `row_end(window_.end)` would otherwise
  // read past the sums.
  window_ = {std::min(window_.start, size()), std::min(window_.end, size())};
  reported.reset();
  return survivor;
}

void VirtualList::set_estimate(float estimate) {
  if (estimate == estimate_) return;
  estimate_ = estimate;
  for (std::size_t row = 0; row < size(); ++row) {
    // A measured row keeps its height, even one that happened to equal the old estimate.
    if (!rows_[row].measured) heights_[row] = estimate;
  }
  stale_from(0);
}

void VirtualList::set_gap(float gap) {
  if (gap != gap_) stale_from(0);
  gap_ = gap;
}

std::optional<std::size_t> VirtualList::set_height(std::string_view key, float height) {
  const auto row = index_of(key);
  if (!row) return std::nullopt;
  rows_[*row].measured = true;
  // The row's own top stays valid: a change to row 5 keeps sums 0 to 5 and recomputes from 6 on.
  if (heights_[*row] != height) stale_from(*row);
  heights_[*row] = height;
  return row;
}

float VirtualList::height(std::string_view key) const {
  const auto row = index_of(key);
  return row ? heights_[*row] : estimate_;
}

std::span<const float> VirtualList::sums() const {
  if (valid_sums_ <= size()) {
    sums_.resize(size() + 1);
    // Resumes at the last valid entry. Entry 0 is never written and stays at the zero that
    // `resize` gave it. Three rows of 20 with a gap of 4 give 0, 24, 48, 72.
    std::size_t row = std::max<std::size_t>(valid_sums_, 1) - 1;
    for (float sum = sums_[row]; row < size(); ++row) {
      sum += gap_ + heights_[row];
      sums_[row + 1] = sum;
    }
    valid_sums_ = size() + 1;
  }
  return sums_;
}

float VirtualList::prefix(std::size_t row) const {
  return row == size() ? row_end(row) : sums()[row];
}

float VirtualList::row_end(std::size_t row) const {
  // Row 0 has no row before it, so no gap is taken off and the result isn't negative.
  return row == 0 ? 0 : sums()[row] - gap_;
}

float VirtualList::max_offset() const {
  return std::max(pad_top + prefix(size()) + pad_bottom - extent, 0.0f);
}

// Doubles as the index of the first row whose bottom lies below `y`, or `size()` if there is none.
// With rows of 20, a gap of 4 and no padding, both 20 and 22 answer 1.
std::size_t VirtualList::rows_ending_by(float y) const {
  const auto ends = sums().subspan(1);
  const auto ends_by = [&](float sum) { return pad_top + sum - gap_ <= y; };
  return static_cast<std::size_t>(std::ranges::partition_point(ends, ends_by) - ends.begin());
}

// Doubles as an exclusive end index: a row whose top is exactly `y` is left out.
std::size_t VirtualList::rows_starting_before(float y) const {
  const auto tops = sums().first(size());
  const auto starts_before = [&](float sum) { return pad_top + sum < y; };
  return static_cast<std::size_t>(std::ranges::partition_point(tops, starts_before) - tops.begin());
}

float VirtualList::limited(float offset) const {
  // Only the upper end is limited; a negative offset passes through.
  return std::fmin(offset, max_offset());
}

RowRange VirtualList::visible_range(bool pinned, float offset) const {
  const float view_top = pinned ? max_offset() : std::max(limited(offset), 0.0f);
  const std::size_t first = rows_ending_by(view_top);
  return {first, std::max(first, rows_starting_before(view_top + extent))};
}

RowRange VirtualList::overscan(float offset) const {
  if (reach) {
    return {rows_ending_by(offset - *reach), rows_starting_before(offset + extent + *reach)};
  }
  return {rows_ending_by(offset - kViewportsAbove * extent),
          rows_starting_before(offset + kViewportsBelow * extent)};
}

// Starts from the rows in view, which are free of the budget, and grows outwards without holes,
// stopping at the first row it can't afford.
RowRange VirtualList::grown_within_budget(RowRange limit, const KeySet& mounted,
                                          float offset) const {
  float spent = 0;
  const auto affords = [&](std::size_t row) {
    if (mounted.contains(keys_[row])) return true;
    // Checked before the row is added, so the row that crosses the budget still gets in. With an
    // extent of 100 and new rows of 30 without gaps, two are added, 60 points in all.
    if (spent >= kNewViewportsPerCommit * extent) return false;
    spent += heights_[row] + gap_;
    return true;
  };

  std::size_t start = std::max(limit.start, rows_ending_by(offset));
  std::size_t end = std::min(std::max(start, rows_starting_before(offset + extent)), limit.end);
  while (start > limit.start && affords(start - 1)) --start;
  spent = 0;
  while (end < limit.end && affords(end)) ++end;
  return {start, std::max(start, end)};
}

RowRange VirtualList::with_drawn_rows(RowRange range) const {
  const float near = kDrawnRowReach * extent;
  RowRange widened = range;
  for (const std::string& key : drawn) {
    const auto row = index_of(key);
    if (!row) continue;
    // Measured from the original range, not the widened one, so drawn rows can't pull the window
    // outwards step by step.
    if (*row < range.start && prefix(range.start) - prefix(*row) <= near) {
      widened.start = std::min(widened.start, *row);
    }
    if (*row >= range.end && row_end(*row + 1) - row_end(range.end) <= near) {
      widened.end = std::max(widened.end, *row + 1);
    }
  }
  return widened;
}

void VirtualList::select(bool pinned, const KeySet* mounted, float offset) {
  offset = pinned ? max_offset() : limited(offset);
  RowRange range = overscan(offset);
  if (mounted && !pinned) range = grown_within_budget(range, *mounted, offset);
  range = with_drawn_rows(range);
  // A pinned window holds at least the last 32 rows, or all if there are fewer: an end of 200 puts
  // the start at 168 or earlier.
  if (pinned) range.start = std::min(range.start, range.end - std::min(range.end, kPinnedRows));
  anchor = pinned ? std::nullopt : anchor_at(offset);
  place(range.start, range.end);
}

void VirtualList::hold(bool pinned, float offset) {
  anchor = pinned ? std::nullopt : anchor_at(limited(offset));
  // The window is kept by index, but its spacers are computed again from the current heights.
  place(window_.start, window_.end);
}

void VirtualList::place(std::size_t start, std::size_t end) {
  window_ = {start, std::max(start, end)};
  space_above_ = prefix(start);
  // Spacers and window must add up to the full height. For three rows of 20 with a gap of 4,
  // window 1 to 2 gives 24 + 20 + 24 = 68. An empty window has no row end to subtract, so the
  // space above is used instead.
  space_below_ = prefix(size()) - (start < end ? row_end(end) : space_above_);
}

bool VirtualList::needs_window(bool pinned, float offset) const {
  if (size() == 0) return false;
  if (pinned) return window_.end != size();
  // Both margins are below the two viewports that overscan adds on each side, so a fully grown
  // window isn't replaced at once. One cut short by the budget can still be within the margin,
  // which asks for the next step.
  const float margin = reach ? 0 : extent * (from_source ? 1.75f : 0.5f);
  const bool near_start = window_.start != 0 && offset < pad_top + space_above_ + margin;
  const bool near_end =
      window_.end < size() && offset + extent > pad_top + row_end(window_.end) - margin;
  return near_start || near_end;
}

float VirtualList::spare(bool pinned, float offset) const {
  if (pinned || size() == 0) return 0;
  const RowRange wanted = overscan(limited(offset));
  const auto [start, end] = window_;
  // The clamps to the window keep a window that lies wholly on one side of the wanted rows from
  // counting twice.
  const float above = prefix(std::min(end, wanted.start)) - prefix(std::min(wanted.start, start));
  const float below = row_end(end) - row_end(std::min(end, std::max(start, wanted.end)));
  return std::max(above, 0.0f) + std::max(below, 0.0f);
}

std::optional<VirtualList::Anchor> VirtualList::anchor_at(float offset) const {
  const RowRange visible = visible_range(false, offset);
  for (std::size_t row = visible.start; row < visible.end; ++row) {
    if (rows_[row].measured) return Anchor{keys_[row], top(row)};
  }
  // Reached when no row in view is measured; past the last row there is no anchor at all.
  return first_visible(offset);
}

std::optional<VirtualList::Anchor> VirtualList::first_visible(float offset) const {
  const std::size_t row = rows_ending_by(offset);
  if (row == size()) return std::nullopt;
  return Anchor{keys_[row], top(row)};
}

float VirtualList::anchor_delta() const {
  const auto row = anchor ? index_of(anchor->key) : std::nullopt;
  // An anchor taken at 240 whose row now starts at 255 gives 15. A removed anchor row gives 0, so
  // the offset stays.
  return row ? top(*row) - anchor->top : 0;
}

bool VirtualList::mounts_quietly(std::size_t row, std::uint64_t stamp) {
  // After a key change, an older row that the last commit hadn't mounted counts as entering too,
  // for instance one drawn into the window by a removal.
  if (rows_[row].born < stamp && (!keys_changed || built.contains(keys_[row]))) return true;
  entered.insert(keys_[row]);
  return false;
}

}  // namespace weft::el
