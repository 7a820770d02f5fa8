/*
 * Checks the node tree, the key paths that name its nodes, and the records that say where nodes
 * were last painted. Trees are built by hand: tree_of turns a list of paths into nodes, links each
 * to its parent and indexes the result. Each change to a tree takes a key that stands for a stage
 * of a commit, and building, applying and between_commits supply one for each stage used here. The
 * paint tests then carry records from one such tree to the next by node id.
 */
#include <cmath>
#include <thread>

#include <gmock/gmock.h>

#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {
namespace tree_tests {

/// Builds trees by hand, in a lifecycle of its own that stands where each change belongs: in a
/// commit's measuring, in its apply, or between commits.
struct TreeWriter {
  // A new commit begins in Measuring, so only a later stage has to be advanced to. With None there
  // is no commit at all, which is the state between commits.
  explicit TreeWriter(CommitStage stage) {
    if (stage == CommitStage::None) return;
    commit.emplace(lifecycle);
    if (stage != CommitStage::Measuring) commit->advance(stage);
  }
  TreeKey key() const { return TreeKey(lifecycle); }

  // Declared before the commit, which is made from it: members are destroyed in reverse order, so
  // the commit ends while its lifecycle still exists.
  Lifecycle lifecycle;
  std::optional<Lifecycle::Commit> commit;
};

}  // namespace tree_tests

namespace {

using testing::ElementsAre;
using tree_tests::TreeWriter;

// The writer is static so that the lifecycle behind the key lives on after the call. Each of the
// three functions has a writer of its own, so a test can use keys of different stages side by
// side.
TreeKey building() {
  static const TreeWriter writer(CommitStage::Measuring);
  return writer.key();
}
TreeKey applying() {
  static const TreeWriter writer(CommitStage::Applying);
  return writer.key();
}
TreeKey between_commits() {
  static const TreeWriter writer(CommitStage::None);
  return writer.key();
}

Node node_at(std::string_view path, std::optional<NodeIndex> parent) {
  // Counts on across trees, so nodes of two trees share an id only when a test sets it, as
  // with_ids does.
  static std::uint64_t last_id = 0;
  Node node{
      .id = NodeId(++last_id), .path = KeyPath(path), .parent = parent, .local = {0, 0, 9, 9}};
  // A segment such as "#2" is a position, not a key, so key_size is left unset and selectors do
  // not match it by name.
  if (!node.path.last_segment().starts_with('#')) node.key_size = node.path.last_segment().size();
  return node;
}

/// Paths in pre-order; `change` may give each node its parts.
NodeTree tree_of(std::vector<std::string> paths, std::function<void(Node&)> change = {}) {
  NodeTree tree;
  std::vector<Node>& nodes = tree.rebuild(building());
  for (const std::string& path : paths) {
    // The parent is the path up to its last slash, and it must be in the list. A root such as
    // "app" has no slash, so rfind gives npos, substr gives the whole path and the search finds
    // the root itself, which stands for no parent.
    const auto parent = std::ranges::find(paths, path.substr(0, path.rfind('/')));
    nodes.push_back(
        node_at(path, *parent == path ? std::nullopt : std::optional(parent - paths.begin())));
    if (change) change(nodes.back());
  }
  // Comes after the last node and after the changes to ids and parts, since lookups by id, name
  // and mark are to see the finished nodes.
  tree.index(building());
  return tree;
}

template <class Walk>
std::vector<NodeIndex> all_of(Walk walk) {
  std::vector<NodeIndex> indices;
  for (NodeIndex index : walk) indices.push_back(index);
  return indices;
}

TEST(KeyPath, EqualTextsAreOnePathHoweverTheyWereBuilt) {
  const KeyPath app("app");
  // Both are "app/a/b/c": a child may add several segments at once, and where the joins fell makes
  // no difference.
  EXPECT_EQ(app.child("a").child("b/c"), app.child("a/b").child("c"));
  EXPECT_EQ(app.child_at(12), KeyPath("app/#12"));
  EXPECT_EQ(KeyPath().child_at(0).view(), "#0");
  EXPECT_NE(app.child("a"), app.child("b"));
  EXPECT_TRUE(app.child("list").child("row").inside(app.child("list")));
  // Being inside goes by whole segments, so "app/list2" is not inside "app/list" although the text
  // begins the same.
  EXPECT_FALSE(app.child("list2").inside(app.child("list")));
  EXPECT_FALSE(app.inside({}));
}

TEST(KeyPath, LivesOnlyWhileItIsHeld) {
  std::vector<KeyPath> rows;
  for (std::size_t row = 0; row < 5000; ++row) rows.push_back(KeyPath("list").child_at(row));
  EXPECT_EQ(KeyPath::existing("list/#4999"), rows.back());
  rows.resize(10);
  // Dropping the last handle on a path makes it unknown again, while the ten rows still held can
  // be found.
  EXPECT_FALSE(KeyPath::existing("list/#4999"));
  EXPECT_EQ(KeyPath::existing("list/#9"), rows.back());

  KeyPath survivor;
  // The thread has ended by the time the path is read, so a path must not depend on the thread
  // that made it.
  std::thread([&] { survivor = KeyPath("made/elsewhere"); }).join();
  EXPECT_EQ(survivor.view(), "made/elsewhere");
}

TEST(NodeTree, KnowsItsStructure) {
  const NodeTree tree = tree_of({"app", "app/a", "app/a/x", "app/a/x/y", "app/b", "app/#2"});
  EXPECT_THAT(all_of(tree.children(0)), ElementsAre(1, 4, 5));
  EXPECT_THAT(all_of(tree.children(3)), ElementsAre());
  EXPECT_THAT(all_of(tree.ancestors(3)), ElementsAre(2, 1, 0));
  // The end is one past the last descendant: node 1 covers 1, 2 and 3.
  EXPECT_EQ(tree.subtree_end(1), 4u);
  EXPECT_TRUE(tree.contains(1, 3));
  EXPECT_FALSE(tree.contains(1, 4));
  EXPECT_EQ(tree.index_of(tree[4].id), 4u);
}

// A selector may leave out "#0", so "b/row" finds node 5. It may not leave out a keyed segment, so
// "app/row" finds nothing, and a bare "#0" is no name. Only the full path reaches node 4.
TEST(NodeTree, SelectorsFindTheFirstMatchAndSkipUnkeyedSegments) {
  const NodeTree tree =
      tree_of({"app", "app/a", "app/a/row", "app/b", "app/b/#0", "app/b/#0/row"}, [](Node& node) {
        if (node.key() != "row") return;
        node.text.write().highlights = {{.key = "match"}, {.key = "match"}};
      });
  const std::pair<std::string_view, std::optional<NodeIndex>> cases[] = {
      {"row", 2},      {"b/row", 5},  {"app/b/#0/row", 5}, {"app/b/#0", 4},
      {"app/row", {}}, {"c/row", {}}, {"#0", {}},          {"", {}}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(tree.find_named(name), expected) << name;
  EXPECT_EQ(tree.find_named("row", 3), 5u);
  // Both rows carry two highlights of the same key and are still listed once each.
  EXPECT_THAT(tree.keys().marked("results/match"), ElementsAre(2, 5));
}

TEST(NodeTree, LeavingNodesAreFoundOnlyOnRequestAndPruneCleanly) {
  NodeTree tree = tree_of({"app", "app/a"});
  // Shares its path with live node 1. Lookups by path must still give the live one, and neither
  // may count as containing the other, so containment cannot go by path alone.
  const NodeIndex twin = tree.append_leaving(node_at("app/a", 0), applying());
  const NodeIndex gone = tree.append_leaving(node_at("app/gone", 0), applying());
  const NodeIndex child = tree.append_leaving(node_at("app/gone/child", gone), applying());
  EXPECT_EQ(tree.find("app/a"), 1u);
  EXPECT_FALSE(tree.find("app/gone") || tree.find_named("gone") || tree.reachable(gone));
  EXPECT_EQ(tree.find_or_leaving(KeyPath("app/gone")), gone);
  EXPECT_TRUE(tree.contains(0, child) && tree.contains(gone, child));
  EXPECT_FALSE(tree.contains(1, twin) || tree.contains(twin, 1));
  EXPECT_THAT(all_of(tree.children(0)), ElementsAre(1));

  // Pruning shifts indices, so the ids are kept to find the nodes again: without the twin at 2,
  // "app/gone" moves from 3 to 2 and its child from 4 to 3. The child's parent link has to follow.
  const NodeId twin_id = tree[twin].id;
  const NodeId child_id = tree[child].id;
  const std::uint64_t generation = tree.generation();
  ASSERT_TRUE(tree.prune([&](const Node& node) { return node.id == twin_id; }, between_commits()));
  EXPECT_NE(tree.generation(), generation);
  EXPECT_FALSE(tree.index_of(twin_id));
  EXPECT_EQ(tree[*tree.parent(*tree.index_of(child_id))].path, "app/gone");
}

// A tree changes only at the hands of its writers: nothing else can make the key its mutators take.
template <class Tree>
concept EditableWithoutKey =
    requires(Tree& tree, Node node) { tree.edit(0); } || requires(Tree& tree) { tree.rebuild(); } ||
    requires(Tree& tree) { tree.index(); } ||
    requires(Tree& tree, Node node) { tree.append_leaving(node); };
static_assert(!EditableWithoutKey<NodeTree>);
// The key's constructor is out of reach from here, though TreeWriter can call it. Otherwise code
// could make a key for itself and the check above would mean little.
static_assert(!std::is_constructible_v<TreeKey, const Lifecycle&> &&
              !std::is_constructible_v<TreeKey, Lifecycle&> &&
              !std::is_default_constructible_v<TreeKey>);
template <class Order>
concept OrderedWithoutKey = requires(Order& order, const NodeTree& tree) { order.rebuild(tree); };
static_assert(!OrderedWithoutKey<LayerOrder>);

TEST(NodeTree, ChangesOnlyInThePhasesThatChangeIt) {
  NodeTree tree = tree_of({"app", "app/a"});
  // The death checks run in a child process, so the tree here is unchanged by them and can be used
  // for the next step.
  EXPECT_DEATH(tree.edit(1, between_commits()), "in a commit");
  EXPECT_DEATH(tree.rebuild(between_commits()), "in a commit");
  EXPECT_DEATH(tree.append_leaving(node_at("app/gone", 0), building()), "applied");
  EXPECT_DEATH(tree.prune([](const Node&) { return true; }, applying()), "between commits");
  tree.edit(1, building()).flags.quiet_mount = true;
  EXPECT_TRUE(tree[1].flags.quiet_mount);

  // The order of the layers is read for the tree that it was made for.
  LayerOrder layers;
  layers.rebuild(tree, applying()) = {1, 0};
  EXPECT_THAT(layers.of(tree), ElementsAre(1, 0));
  EXPECT_DEATH(layers.rebuild(tree, building()), "installed");
  // Appending changes the tree, which makes the order of layers stale even though its two entries
  // are still valid indices.
  tree.append_leaving(node_at("app/gone", 0), applying());
  EXPECT_DEATH(layers.of(tree), "made for");
}

// The last modal is "second", so it, its button and the later "late" are reachable. "menu" is
// anchored to the button and brings its item along, and "submenu" is anchored to that item. It
// stands before "menu" in the tree, so one pass in tree order could not settle it. "app", "early"
// and "first" stay out.
TEST(NodeTree, TheLastModalScopesWhatFollowsItAndWhatIsAnchoredToThat) {
  const NodeTree tree = tree_of({"app", "app/submenu", "app/menu", "app/menu/item", "app/early",
                                 "app/first", "app/second", "app/second/button", "app/late"},
                                [](Node& node) {
                                  if (node.key() == "first" || node.key() == "second")
                                    node.handlers.write().modal.emplace();
                                  if (node.key() == "menu")
                                    node.extras.write().anchor = el::Anchor{"button"};
                                  if (node.key() == "submenu")
                                    node.extras.write().anchor = el::Anchor{"item"};
                                });
  std::vector<std::string_view> inside;
  for (NodeIndex index = 0; index < tree.size(); ++index) {
    if (tree.reachable(index)) inside.push_back(*tree[index].key());
  }
  EXPECT_THAT(inside, ElementsAre("submenu", "menu", "item", "second", "button", "late"));
}

TEST(PaintRecords, MapAWindowPointThroughScaleAndTurn) {
  const NodeTree tree = tree_of({"app"});
  PaintRecords records{.ids = {tree[0].id}, .boxes = {{100, 100, 40, 40}}, .scales = {2}};
  records.begin_paint(tree);
  records.inherited.emplace_back();
  // The point is 20 from the box's corner on both axes, and at a scale of 2 that is 10 in the
  // node's own measure.
  EXPECT_EQ(records.local_point(tree, 0, {120, 120}, 2), (Point{10, 10}));

  // A quarter turn about the box's corner, at two pixels per point.
  records.turns.push_back({.a = 0, .b = -1, .c = 1, .d = 0, .translation = {400, 0}});
  records.inherited[0].turn = 1;
  records.unturned_boxes = records.boxes;
  EXPECT_EQ(records.local_point(tree, 0, {90, 130}, 2), (Point{15, 5}));
}

// Between a commit and the next paint, nodes are found where they were drawn through where the
// commits and prunings since said they went.
TEST(PaintRecords, FindWhereCommitsMovedNodesWereDrawnUntilTheNextPaint) {
  const auto paint = [](PaintRecords& records, const NodeTree& tree) {
    records.begin_paint(tree);
    records.ids.clear();
    records.boxes.clear();
    for (NodeIndex index = 0; index < tree.size(); ++index) {
      records.ids.push_back(tree[index].id);
      // The top edge is ten times the index, so a box tells which painted entry it came from.
      records.boxes.push_back({0, 10.0f * static_cast<float>(index), 9, 9});
    }
  };
  const auto with_ids = [](std::vector<std::string> paths, std::vector<NodeId> ids) {
    // Gives out the ids in the order of the paths, so both lists must have the same length. Nodes
    // with the same id count as one node in different trees.
    std::size_t next = 0;
    return tree_of(std::move(paths), [&](Node& node) { node.id = ids[next++]; });
  };
  const NodeTree painted = tree_of({"app", "app/a", "app/b"});
  const NodeId app = painted[0].id, a = painted[1].id, b = painted[2].id, fresh{999'999};
  PaintRecords records;
  paint(records, painted);
  EXPECT_TRUE(records.current(painted) && records.describes(painted));

  // "a" went, "b" moved up, and a new node came after it.
  const NodeTree committed = with_ids({"app", "app/b", "app/new"}, {app, b, fresh});
  EXPECT_EQ(records.painted_index(committed, 0), std::nullopt) << "a tree it was not told of";
  records.follow(NodeRemap::between(painted, committed));
  EXPECT_FALSE(records.current(committed) || records.describes(committed));
  EXPECT_EQ(records.painted_index(committed, 0), 0u);
  EXPECT_EQ(records.painted_index(committed, 1), 2u);
  // "b" is node 1 now but was painted as entry 2, hence the top edge of 20.
  EXPECT_EQ(records.drawn_box(committed, 1), (Rect{0, 20, 9, 9}));
  EXPECT_EQ(records.painted_index(committed, 2), std::nullopt);
  // The new node was never painted, so its box falls back to its rect in the tree.
  EXPECT_EQ(records.box_of(committed, 2), committed[2].rect);

  // A second commit before the paint is followed from the first; a node that comes back after
  // it went is not found, and one that moves back makes the lists fit again.
  const NodeTree again = with_ids({"app", "app/a", "app/b"}, {app, a, b});
  records.follow(NodeRemap::between(committed, again));
  // "a" has its old id and index back, but the link to its painted entry was lost in the commit
  // that left it out.
  EXPECT_EQ(records.painted_index(again, 1), std::nullopt);
  EXPECT_EQ(records.painted_index(again, 2), 2u);
  const NodeTree unmoved = with_ids({"app", "app/new", "app/b"}, {app, fresh, b});
  records.begin_paint(committed);
  // The two commits swap "b" and the new node and swap them back, so the places fit again though
  // the tree is not the one just painted.
  records.follow(NodeRemap::between(committed, unmoved));
  records.follow(NodeRemap::between(unmoved, committed));
  EXPECT_TRUE(records.describes(committed));
  EXPECT_FALSE(records.current(committed)) << "a commit may have moved what it drew";

  // Once a tree is painted, its own places count; a pruning is followed like a commit.
  NodeTree leaving = with_ids({"app", "app/new", "app/b"}, {app, fresh, b});
  const NodeId gone = leaving[leaving.append_leaving(node_at("app/gone", 0), applying())].id;
  const NodeId stays = leaving[leaving.append_leaving(node_at("app/stays", 0), applying())].id;
  paint(records, leaving);
  const auto moved =
      leaving.prune([&](const Node& node) { return node.id == gone; }, between_commits());
  ASSERT_TRUE(moved);
  // Without "gone" at 3, "stays" moves from index 4 to 3, and its painted entry is still number 4.
  records.follow(NodeRemap::pruned(leaving.live_count(), *moved, leaving));
  ASSERT_EQ(leaving.index_of(stays), 3u);
  EXPECT_EQ(records.painted_index(leaving, 3), 4u);
  EXPECT_EQ(records.painted_index(leaving, 1), 1u);
}

// A scale above 4 is not kept but becomes 1, and so does NaN. Stepping goes up to the next quarter
// power of two: 1.1 becomes 2^(1/4), about 1.1892, and 0.06 becomes 2^-4.
TEST(RasterScale, StepsByQuarterOctavesWithinItsRange) {
  EXPECT_EQ(raster_scale(ScaleMotion::Exact, 4), 4);
  EXPECT_EQ(raster_scale(ScaleMotion::Exact, 4.01f), 1);
  EXPECT_NEAR(raster_scale(ScaleMotion::Stepped, 1.1f), 1.1892, 1e-4);
  EXPECT_EQ(raster_scale(ScaleMotion::Stepped, 0.06f), 0.0625);
  EXPECT_EQ(raster_scale(ScaleMotion::Stepped, NAN), 1);
  EXPECT_EQ(raster_scale(ScaleMotion::Unscaled, 2), 1);
}

}  // namespace
}  // namespace weft::runtime
