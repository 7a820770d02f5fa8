/*
 * Tests the geometry and windowing of a virtual list whose rows are known by key and have an
 * estimated or a measured height. Keys and heights give the row positions, select picks an anchor
 * and the window of rows to build, and anchor_delta tells how far to scroll so that the view stays
 * still when rows change. A last test covers the height limits a column gives its children.
 */
#include "weft/el/virtual_list.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "weft/el/el_data.h"
#include "weft/el/height_bounds.h"

namespace weft::el {
namespace {

using testing::ElementsAre;

std::vector<std::string> numbered(int count) {
  std::vector<std::string> keys;
  for (int row = 0; row < count; ++row) keys.push_back(std::to_string(row));
  return keys;
}

/// Rows of 10 in a viewport of 100.
VirtualList list_of(int rows) {
  // Extent and estimate are set before the keys, so rows have their height of 10 from the start.
  VirtualList list;
  list.extent = 100;
  list.set_estimate(10);
  list.set_keys(numbered(rows), 1, false, 0);
  return list;
}

TEST(VirtualList, PositionsFollowHeightsAndGaps) {
  VirtualList list = list_of(3);
  list.extent = 20;
  list.set_gap(4);
  // Each row takes 10 plus a gap of 4. The sums count the gap after the last row, 42, but prefix
  // leaves it out, 38, so the largest offset is 38 less 20.
  EXPECT_THAT(list.sums(), ElementsAre(0, 14, 28, 42));
  EXPECT_EQ(list.prefix(3), 38);
  EXPECT_EQ(list.max_offset(), 18);
  EXPECT_EQ(list.visible_range(false, 15), (RowRange{1, 3}));

  list.set_height("1", 20);
  EXPECT_THAT(list.sums(), ElementsAre(0, 14, 38, 52));
  list.set_estimate(5);
  // Row "1" keeps its measured 20 when the estimate changes, and also below when the keys do,
  // because heights are stored by key.
  EXPECT_THAT(list.sums(), ElementsAre(0, 9, 33, 42));
  list.set_keys({"new", "1"}, 2, false, 0);
  EXPECT_THAT(list.sums(), ElementsAre(0, 9, 33));
}

TEST(VirtualList, AnEmptyListWantsNothing) {
  VirtualList list = list_of(0);
  // With no rows there is nothing to anchor on, and the NAN offset must not spread into the
  // results.
  list.select(false, nullptr, NAN);
  EXPECT_EQ(list.visible_range(true, 0), RowRange{});
  EXPECT_FALSE(list.needs_window(true, 0) || list.anchor);
  EXPECT_EQ(list.space_above() + list.space_below() + list.spare(false, 0), 0);
}

TEST(VirtualList, ARowGrowingAboveTheAnchorLeavesTheViewStill) {
  VirtualList list = list_of(100);
  list.select(false, nullptr, 505);
  list.set_height("40", 22);
  list.set_height("60", 99);
  // Offset 505 anchors on row 50. Row 40 above it grew by 12, which shifts the view; row 60 below
  // it does not count.
  EXPECT_EQ(list.anchor_delta(), 12);
  EXPECT_EQ(list.prefix(50) - (505 + list.anchor_delta()), -5);

  list.set_keys(numbered(50), 2, false, 0);
  // Row 50 is no longer among the keys, so there is no movement to make up for.
  EXPECT_EQ(list.anchor_delta(), 0);
}

TEST(VirtualList, NewKeysAnchorOnTheFirstSurvivorInView) {
  VirtualList list = list_of(100);
  list.anchor = list.set_keys({"x", "3", "52", "53"}, 2, true, 500);
  // The view covers 500 to 600. "3" survives but lies outside it, so "52" is chosen with its old
  // position, 520. It now starts at 20, hence the delta of -500.
  EXPECT_EQ(list.anchor, (VirtualList::Anchor{"52", 520}));
  EXPECT_EQ(list.anchor_delta(), -500);
  EXPECT_TRUE(list.rows_kept);

  list = list_of(100);
  // Both survivors were out of view, so there is no anchor.
  EXPECT_FALSE(list.set_keys({"3", "70"}, 2, true, 500));
  EXPECT_FALSE(list.rows_kept);
  EXPECT_DEATH(list.set_keys({"a", "a"}, 3, false, 0), "virtual row keys must be unique");
}

TEST(VirtualList, TheWindowFillsByHalfAViewportPerCommit) {
  VirtualList list = list_of(1000);
  list.from_source = true;
  std::vector<std::size_t> starts;
  do {
    list.select(false, &list.built, 5000);
    starts.push_back(list.window().start);
    for (std::size_t row = list.window().start; row < list.window().end; ++row) {
      // Marks the window as built, as a commit would. The next select widens the window from
      // there, five rows or half a viewport at a time.
      list.built.insert(list.keys()[row]);
    }
  } while (list.needs_window(false, 5000));
  EXPECT_THAT(starts, ElementsAre(495, 490, 485, 480));
  EXPECT_EQ(list.window(), (RowRange{480, 530}));
  // Space above, the 50 built rows and space below always add up to the full 10000, so the scroll
  // range does not jump.
  EXPECT_EQ(list.space_above() + 500 + list.space_below(), 10000);
  EXPECT_EQ(list.spare(false, 5150), 150);
}

TEST(VirtualList, DrawnRowsStayMountedOnlyWhileNear) {
  VirtualList list = list_of(1000);
  // "44" is near enough to stretch the window to 45. "54" is too far away, and "gone" is not a key
  // of the list.
  list.drawn = {"44", "54", "gone"};
  list.select(false, nullptr, 0);
  EXPECT_EQ(list.window(), (RowRange{0, 45}));
}

TEST(VirtualList, APinnedListKeepsItsLastRows) {
  VirtualList list = list_of(100);
  EXPECT_TRUE(list.needs_window(true, 0));
  // When pinned, the window sits at the end of the list even though the offset passed is 0.
  list.select(true, nullptr, 0);
  EXPECT_EQ(list.window(), (RowRange{68, 100}));
  EXPECT_FALSE(list.needs_window(true, 0));
}

TEST(VirtualList, OnlyRowsNewToTheListEnter) {
  VirtualList list = list_of(3);
  list.keys_changed = false;
  EXPECT_TRUE(list.mounts_quietly(2, 2));

  // Only "0" was built before the keys change. "2" was a key already but not built, so it enters
  // along with "new".
  list.built = {"0"};
  list.set_keys({"0", "new", "2"}, 3, false, 0);
  EXPECT_TRUE(list.mounts_quietly(0, 3));
  EXPECT_FALSE(list.mounts_quietly(1, 3) || list.mounts_quietly(2, 3));
  EXPECT_THAT(list.entered, testing::UnorderedElementsAre("new", "2"));
}

TEST(HeightBounds, AChildGetsWhatItsSiblingsLeave) {
  const El parent = column(row().h(40), row().grow().min_h(5), row().h(90).max_h(20),
                           row().h(70).pin({.top = 10, .bottom = 30}), row().absolute(0, 0))
                        .gap(4)
                        .py(6);
  const ChildBounds bounds = child_bounds(parent->style, false, parent->children, 300);
  // Takes off 12 of padding, two gaps of 4, and the siblings' 40 and 20, since 90 is capped at 20.
  // Pinned and absolute children take no room, which leaves 220.
  EXPECT_EQ(bounds.of(parent->children[1]), 300 - 12 - 8 - 60);
  // A pinned child is bounded by its insets, 300 less 10 and 30, and an absolute one has no bound.
  EXPECT_EQ(bounds.of(parent->children[3]), 260);
  EXPECT_TRUE(std::isinf(bounds.of(parent->children[4])));
}

}  // namespace
}  // namespace weft::el
