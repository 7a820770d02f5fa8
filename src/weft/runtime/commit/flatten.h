#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "weft/el/el.h"
#include "weft/runtime/commit/path_ids.h"
#include "weft/runtime/tree/key_repair.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/reused_span.h"
#include "weft_layout/store.h"

namespace weft::memo {
struct Shared;
}

namespace weft::runtime {

/// Everything besides an element itself that decides what node it becomes.
struct Inherited {
  /// A horizontal viewport's children keep the width of their content.
  enum class ScrollRole : std::uint8_t { None, OnlyChild, OneOfSeveral };

  weft_motion::Spring spring{};
  StackRide ride = StackRide::None;
  ScrollRole scroll_role = ScrollRole::None;
  /// The viewport also scrolls vertically, so its children are not stretched across it.
  bool in_two_way_viewport = false;
  bool in_row = true;
  bool inert = false;
  bool no_motion = false;
  /// The parent is a growth stack.
  bool is_growth_row = false;
  std::optional<el::TraceScope> trace_scope{};
  Cold<el::AnimPair> hover_anims{};

  bool operator==(const Inherited&) const = default;
};

/// On a node whose first children came from this memoised build, under these conditions.
struct MemoMark {
  std::uint64_t build = 0;
  Inherited inherited;
  /// Set when the node is the build's own root as built, made under these conditions, and every
  /// node of its subtree may be copied: then the whole subtree stands for the build.
  std::optional<Inherited> whole;
};

/// Whether a node's style is worked out anew by every solve, or its values change between views.
/// Such a node must be flattened again; it cannot be copied into another layout.
bool needs_fresh_style(const Node& node);
/// Whether something other than a view may change what a node shows.
bool changes_between_views(const Node& node);

/// The style of the largest box of this ratio inside a room of the given size.
weft_layout::CompactStyle fitted(weft_layout::CompactStyle room, float ratio, Size size);

/// One pass that fills a new list of nodes and syncs the layout store with it. Nodes come from
/// elements, or are copied from the committed tree, which is never changed.
class Flattener {
 public:
  struct Target {
    std::vector<Node>& nodes;
    weft_layout::LayoutStore& store;
    PathIds& ids;
    std::vector<ReusedSpan>& reused;
    /// The new nodes whose text may differ from that of the committed node with their path.
    std::vector<NodeIndex>& fresh_texts;
    DuplicateLog& duplicates;
  };

  /// Nodes may be copied only while the store still describes `committed`: `may_copy`.
  Flattener(Target target, const NodeTree& committed, bool may_copy, float scale);

  /// Takes the root's parts over into the nodes, and drops each element once it is flattened.
  void flatten_root(el::El root);
  /// Shares the parts of an element that stays with its owner.
  void flatten(const el::El& element, NodeIndex parent, std::size_t position,
               const Inherited& inherited);
  /// What the children of a new node inherit.
  Inherited inherited_below(NodeIndex index, const weft_layout::CompactStyle& style,
                            std::size_t child_count) const;

  /// Copies the committed nodes from `first` up to `end`, which are `first` and its first
  /// descendants, and keeps their layout slots. Answers the new index of `first`.
  NodeIndex copy(NodeIndex first, NodeIndex end, std::optional<NodeIndex> parent);
  /// Copies one node, leaving its slot to be synced.
  NodeIndex copy_node(NodeIndex source, std::optional<NodeIndex> parent);

  weft_layout::LayoutStore& store() { return out_.store; }
  /// A new node came first with a path that a copied one has too, so the pass is of no use.
  bool copied_a_taken_path() const { return copied_a_taken_path_; }
  void finish() { out_.store.finish_flatten(); }

 private:
  /// `Element` is `el::El` when the element is given away, `const el::El` when it is borrowed.
  template <class Element>
  void flatten_element(Element& element, std::optional<NodeIndex> parent, KeyPath parent_path,
                       std::size_t position, const Inherited& inherited);
  void name(Node& node, const el::El& element, const KeyPath& parent_path, std::size_t position);
  KeyPath child_path(const KeyPath& parent_path, std::string_view segment);
  /// The committed node that `node`, just named, stands for.
  std::optional<NodeIndex> counterpart(const Node& node);
  /// Answers whether the text is the committed one and took its key.
  bool adopt_content_key(const el::TextSpec& text, const Node& before) const;
  /// Gives a text whose slot is clean the committed layout of its node.
  void keep_committed_text(Node& node, const Node& old) const;
  Cold<el::AnimPair> hover_anims_of(const Node& node, const Inherited& inherited) const;
  void flatten_linked(const memo::Shared& linked, NodeIndex parent, const Inherited& inherited);
  /// Copies the committed subtree that an unchanged memoised element made, if it is still there.
  bool copy_as_built(const el::El& element, NodeIndex parent, const KeyPath& parent_path,
                     std::size_t position, const Inherited& inherited);
  /// Notes on a node made from a memoised element whether its subtree may be copied whole.
  void mark_build(NodeIndex index, const memo::Shared& build, std::optional<Inherited> whole);
  /// Earlier in this pass, another element may have taken the node's path or its layout slot.
  bool taken(const Node& node) const;
  std::optional<NodeIndex> committed_build(std::uint64_t build, const KeyPath& path);
  bool copy_children(NodeIndex source, std::size_t count, NodeIndex parent);
  void copy_renamed(NodeIndex first, std::span<const KeyPath> paths, NodeIndex parent);
  Node& append_copy(NodeIndex source, std::optional<NodeIndex> parent);

  Target out_;
  const NodeTree& committed_;
  bool may_copy_;
  float scale_;
  bool copied_a_taken_path_ = false;
  /// The committed node whose path the next new node is likely to have.
  NodeIndex path_cursor_ = 0;
  /// The live committed node with the path that was spelled last.
  std::optional<NodeIndex> path_match_;
  /// The styles that the nodes being flattened have in place of their elements' own, innermost
  /// last. A deque, so that a longer stack leaves them where they are.
  std::deque<weft_layout::CompactStyle> adjusted_styles_;
  /// How many nodes so far may not be copied later.
  std::size_t uncopyable_ = 0;
  /// Where the committed tree holds each memoised build; filled on first need.
  std::optional<std::unordered_map<std::uint64_t, NodeIndex>> builds_;
};

}  // namespace weft::runtime
