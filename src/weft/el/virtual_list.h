#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/hash.h"

namespace weft::el {

/// Rows `start` up to, but not including, `end`.
struct RowRange {
  std::size_t start = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - start; }
  bool contains(std::size_t row) const { return row >= start && row < end; }
  bool operator==(const RowRange&) const = default;
};

/// The geometry of a long column of rows, of which only a window is mounted: where each row lies,
/// which rows to mount, and which row to hold still while heights and keys change.
///
/// Lengths are points. An offset is how far the viewport's top lies below the list's top, and a
/// pinned list is one whose viewport sticks to its bottom.
class VirtualList {
 public:
  using KeySet = std::unordered_set<std::string, base::StringHash, std::equal_to<>>;

  /// A row, and its top below the list's top when it was taken.
  struct Anchor {
    std::string key;
    float top = 0;

    bool operator==(const Anchor&) const = default;
  };

  VirtualList() = default;
  VirtualList(VirtualList&&) = default;
  VirtualList& operator=(VirtualList&&) = default;
  /// The index of a copy points into its own keys.
  VirtualList(const VirtualList& other);
  VirtualList& operator=(const VirtualList& other);

  std::size_t size() const { return keys_.size(); }
  std::span<const std::string> keys() const { return keys_; }
  std::optional<std::size_t> index_of(std::string_view key) const;
  bool has(std::string_view key) const { return index_.contains(key); }

  /// Replaces the rows by ones with distinct keys; known rows keep their height and their stamp.
  /// With `capture`, answers the first surviving row in view at `offset`, at its old position.
  std::optional<Anchor> set_keys(std::vector<std::string> keys, std::uint64_t stamp, bool capture,
                                 float offset);
  void set_estimate(float estimate);
  void set_gap(float gap);
  /// Answers the row's index; an unknown key is ignored.
  std::optional<std::size_t> set_height(std::string_view key, float height);

  float estimate() const { return estimate_; }
  float gap() const { return gap_; }
  /// The measured height, or else the estimate.
  float height(std::string_view key) const;
  /// The top of each row below the first one's, and last the total with one trailing gap.
  std::span<const float> sums() const;
  /// The top of a row below the first one's; for `size()`, the height of all rows.
  float prefix(std::size_t row) const;
  /// The bottom of the row before this one.
  float row_end(std::size_t row) const;
  float max_offset() const;

  RowRange visible_range(bool pinned, float offset) const;
  /// The rows from two viewports above to three below, or those within `reach` of the view.
  RowRange overscan(float offset) const;

  /// Chooses a new window and retakes the anchor. Given the rows that are `mounted` already, it
  /// adds at most half a viewport of others on each side, so a fast scroll fills in over
  /// several commits.
  void select(bool pinned, const KeySet* mounted, float offset);
  /// Keeps the window and retakes the anchor.
  void hold(bool pinned, float offset);
  void place(std::size_t start, std::size_t end);
  bool needs_window(bool pinned, float offset) const;
  /// The height of the mounted rows outside the overscan range.
  float spare(bool pinned, float offset) const;

  RowRange window() const { return window_; }
  /// The heights that stand in for the rows before and after the window.
  float space_above() const { return space_above_; }
  float space_below() const { return space_below_; }

  /// Prefers a measured row in view.
  std::optional<Anchor> anchor_at(float offset) const;
  std::optional<Anchor> first_visible(float offset) const;
  /// How far the anchor row has moved; adding it to the scroll offset keeps the view still.
  float anchor_delta() const;

  /// Whether a row of the window appears without an entrance. Others are noted in `entered`.
  bool mounts_quietly(std::size_t row, std::uint64_t stamp);

  /// The viewport's height.
  float extent = 0;
  /// The list's top inside the scrolled content.
  float list_top = 0;
  float pad_top = 0;
  float pad_bottom = 0;
  /// Rows are built on demand, so the window is moved earlier.
  bool from_source = false;
  /// When set, the window ends this far beyond the view and moves only once the view reaches it.
  std::optional<float> reach;
  std::optional<Anchor> anchor;

  /// The visible range that the application was last told.
  std::optional<RowRange> reported;
  /// The rows drawn in the last frame; they stay mounted while they are near.
  std::vector<std::string> drawn;
  /// The rows that the last commit mounted.
  KeySet built;
  KeySet entered;
  /// Set by `set_keys`, with whether that change kept rows.
  bool keys_changed = false;
  bool rows_kept = false;

 private:
  struct Row {
    /// The stamp of the commit in which the key first appeared.
    std::uint64_t born = 0;
    bool measured = false;
  };

  float top(std::size_t row) const { return pad_top + sums()[row]; }
  std::size_t rows_ending_by(float y) const;
  std::size_t rows_starting_before(float y) const;
  float limited(float offset) const;
  RowRange grown_within_budget(RowRange limit, const KeySet& mounted, float offset) const;
  RowRange with_drawn_rows(RowRange range) const;
  void stale_from(std::size_t row) { valid_sums_ = std::min(valid_sums_, row + 1); }

  std::vector<std::string> keys_;
  /// Its keys point into `keys_`.
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<Row> rows_;
  std::vector<float> heights_;
  mutable std::vector<float> sums_;
  mutable std::size_t valid_sums_ = 0;
  float estimate_ = 0;
  float gap_ = 0;
  RowRange window_;
  float space_above_ = 0;
  float space_below_ = 0;
};

}  // namespace weft::el
