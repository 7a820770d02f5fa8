/*
 * Checks incremental layout on small trees: a test builds a Tree, syncs it into the store and
 * solves, then changes nodes and looks at dirty flags, rectangles or the number of measure calls.
 * Words have a fixed size, so expected positions can be added up by hand. A change to the nodes
 * reaches the store at the next sync, and rectangles follow at the next solve. The last test needs
 * no tree and looks at a style's storage alone.
 */
#include <gtest/gtest.h>

#include "weft_layout/tree.h"

namespace weft_layout::test {
namespace {

constexpr Words three_words{3, {20, 10}};

// 0 [1 [2, 3], 4 [5]], solved.
Tree small_tree() {
  Tree tree;
  for (int depth : {0, 1, 2, 2, 1, 2}) tree.add(depth, depth == 2 ? three_words : Words{});
  tree.sync();
  tree.solve();
  return tree;
}

std::vector<int> dirty_nodes(const Tree& tree) {
  std::vector<int> dirty;
  for (int i = 0; const auto& node : tree.nodes) {
    if (tree.store.is_dirty(node.slot)) dirty.push_back(i);
    ++i;
  }
  return dirty;
}

TEST(LayoutStore, AChangeDirtiesOnlyTheNodeAndItsAncestors) {
  Tree tree = small_tree();
  tree.sync();
  EXPECT_EQ(dirty_nodes(tree), std::vector<int>{});

  // Four words of 20 make node 3 80 wide, so node 4 moves from 120 to 60 + 80 = 140. The other
  // leaves stay clean, which is why one measure call is enough.
  tree.nodes[3].words.count = 4;
  tree.sync();
  EXPECT_EQ(dirty_nodes(tree), (std::vector{0, 1, 3}));
  tree.measure_calls = 0;
  tree.solve();
  EXPECT_EQ(tree.measure_calls, 1);
  EXPECT_EQ(tree.rect(4).x, 140);

  // The swap carries keys and slots along, so both leaves keep their content; the new child order
  // dirties their parent and the root.
  std::swap(tree.nodes[2], tree.nodes[3]);
  tree.sync();
  EXPECT_EQ(dirty_nodes(tree), (std::vector{0, 1}));
}

TEST(LayoutStore, AChangeReachesAncestorsThatWereOnlyReused) {
  Tree tree = small_tree();
  tree.nodes[5].words.count = 1;
  tree.store.begin_flatten();
  // Nodes 0 to 4 are taken over as they are and leaf 5 alone is synced. It shrinks from 60 to 20,
  // so the root must still go from 180 to 120 + 20 = 140.
  for (int i = 0; i < 5; ++i) tree.store.reuse_slot(tree.nodes[i].slot, i);
  tree.sync_subtree(5);
  tree.store.finish_flatten();
  tree.solve();
  EXPECT_EQ(tree.rect(0).width, 140);
}

TEST(LayoutStore, RekeyingKeepsCachesAndFreesTheDisplacedSlots) {
  Tree tree = small_tree();
  const auto& nodes = tree.nodes;
  // The keys of nodes 1 and 2 take over the slots of 4 and 5, so that branch answers to new keys
  // with its 60-wide result still cached. The root then gets slot 4 as its one child, and the
  // slots that held 1, 2 and 3 go, which leaves three.
  const LayoutStore::Rekey moved[] = {{nodes[1].key, nodes[4].slot}, {nodes[2].key, nodes[5].slot}};
  tree.store.begin_flatten();
  tree.store.rekey_and_reuse_batch(moved, 4);
  tree.store.push_child(nodes[4].slot);
  tree.store.sync_node(nodes[0].key, 0, {}, std::nullopt, 0);
  tree.store.finish_flatten();
  tree.measure_calls = 0;
  tree.solve();
  EXPECT_EQ(tree.store.size(), 3u);
  EXPECT_EQ(tree.store.find(nodes[2].key), nodes[5].slot);
  EXPECT_EQ(tree.rect(0).width, 60);
  EXPECT_EQ(tree.measure_calls, 0);
}

TEST(LayoutStore, CompactsOnlyWhenMostlyFree) {
  Tree tree;
  tree.add(0);
  for (int i = 0; i < 399; ++i) tree.add(1, three_words);
  tree.sync();
  // Of 400 slots 299 are now free, just under three quarters, and nothing is compacted; one more
  // makes it 300, and then it is.
  tree.nodes.erase(tree.nodes.begin() + 1, tree.nodes.begin() + 300);
  tree.sync();
  EXPECT_FALSE(tree.store.compact());
  tree.nodes.erase(tree.nodes.begin() + 1);
  tree.sync();
  tree.solve();
  ASSERT_TRUE(tree.store.compact());
  // Compacting may renumber slots, so the root is looked up by key here; the sync below renews the
  // slots held in the nodes.
  EXPECT_LT(*tree.store.find(tree.nodes[0].key), SlotId{100});

  tree.nodes[1].words.count = 1;
  tree.sync();
  tree.solve();
  EXPECT_EQ(tree.rect(99).x, 20 + 97 * 60);
}

TEST(Solver, MeasureCallsDoNotMultiplyWithDepth) {
  Tree tree;
  for (int depth = 0; depth < 30; ++depth) {
    // The reference points into a vector that the add at the end of the loop body may move, so the
    // style is filled in first.
    CompactStyle& style = tree.add(depth).style;
    style.direction = depth % 2 ? Direction::Row : Direction::Column;
    style.align_items = depth % 3 ? Align::Stretch : Align::Start;
    style.set_grow(1);
    style.set_pad_left(1);
    tree.add(depth + 1, {40, {10, 10}}).style.flex_shrink = 1;
  }
  tree.sync();
  tree.solve();
  // Four calls for each of the 30 leaves grow in line with the depth; measuring a child twice per
  // level would double the calls at each one.
  EXPECT_LE(tree.measure_calls, 4 * 30);
}

// Chromium's rectangles. A percentage basis of a column without a height stands for the content,
// and a ratio box's content has a height only once it has a definite width.
TEST(Solver, ARatioTakesItsBasisFromTheWidthAlone) {
  Tree tree;
  CompactStyle& column = tree.add(0).style;
  column.direction = Direction::Column;
  column.align_items = Align::End;
  column.set_width(Length::points(200));
  CompactStyle& ratio = tree.add(1).style;
  ratio.set_height(Length::points(64));
  ratio.set_basis(Length::percent(0));
  ratio.set_aspect_ratio(2);
  tree.sync();
  tree.solve();
  EXPECT_EQ(tree.rect(0), (weft::Rect{0, 0, 200, 0}));
  // Nothing gives the ratio box a definite width, so its content has no height, and its basis
  // takes the place of the 64. Zero width aligned to the end lands at x 200.
  EXPECT_EQ(tree.rect(1), (weft::Rect{200, 0, 0, 0}));

  tree.nodes[0].style.align_items = Align::Stretch;
  tree.sync();
  tree.solve();
  EXPECT_EQ(tree.rect(1), (weft::Rect{0, 0, 200, 100}));
}

// Chromium's rectangles: the row's height comes from its basis, and its ratio child's width from
// that height. The column's own width was settled before, without it.
TEST(Solver, AMaxContentWidthFollowsTheHeightOfItsBasis) {
  Tree tree;
  tree.add(0).style.direction = Direction::Column;
  CompactStyle& row = tree.add(1).style;
  row.set_width(Length::max_content());
  row.set_basis(Length::points(34));
  tree.add(2).style.set_aspect_ratio(2);
  tree.sync();
  tree.solve();
  EXPECT_EQ(tree.rect(0), (weft::Rect{0, 0, 0, 34}));
  EXPECT_EQ(tree.rect(1), (weft::Rect{0, 0, 68, 34}));
  EXPECT_EQ(tree.rect(2), (weft::Rect{0, 0, 68, 34}));
}

TEST(CompactStyle, HasAColdPartOnlyWhileItNeedsOne) {
  CompactStyle style;
  style.set_margin_top(0);
  EXPECT_FALSE(style.has_cold_part());
  style.set_margin_top(4);
  CompactStyle copy = style;
  copy.set_margin_top(0);
  EXPECT_EQ(style.margin(Side::Top), 4);
  EXPECT_FALSE(copy.has_cold_part());
  EXPECT_TRUE(copy == CompactStyle());
}

}  // namespace
}  // namespace weft_layout::test
