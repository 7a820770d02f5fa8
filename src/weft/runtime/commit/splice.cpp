/*
 * Rebuilds the committed tree in a flattener by copying its nodes, and puts in new rows where
 * virtual lists have moved. The nodes on the way to a list are marked first; the walk then goes
 * down node by node only along these and near the root, and copies other subtrees whole. A list
 * takes each row of its window either from the committed tree or from the entering rows.
 */
#include "weft/runtime/commit/splice.h"

#include <utility>

#include "weft/runtime/commit/list_windows.h"

namespace weft::runtime {
namespace {

/// The containers near the root usually change with the window, and the motion apply can skip a
/// copied run only as a whole. So they are copied one by one, apart from their content.
constexpr int kSplitDepth = 3;

struct Splice {
  Flattener& flattener;
  const NodeTree& committed;
  const std::map<KeyPath, ListState>& lists;
  const NewRows& entering;
  /// By committed index.
  std::vector<bool> holds_list = std::vector<bool>(committed.size());

  // Each list's path must exist in the committed tree, as the result of `find` is used unchecked.
  // Marking the list's own node as well lets `carry` recognise it.
  void run() {
    for (const auto& entry : lists) {
      for (NodeIndex index : committed.up_from(*committed.find(entry.first)))
        holds_list[index] = true;
    }
    carry(0, std::nullopt, 0);
  }

  // Without lists, nodes at depths 0 to 2 are copied singly and each subtree at depth 3 as one
  // run. No child slots are pushed here, because these containers keep the children they have.
  void carry(NodeIndex source, std::optional<NodeIndex> parent, int depth) {
    if (const auto* list = holds_list[source] ? lookup(lists, committed[source].path) : nullptr) {
      carry_list(source, parent, list->rows);
    } else if (holds_list[source] || depth < kSplitDepth) {
      const NodeIndex index = flattener.copy(source, source + 1, parent);
      for (NodeIndex child : committed.children(source)) carry(child, index, depth + 1);
    } else {
      flattener.copy(source, committed.subtree_end(source), parent);
    }
  }

  void carry_list(NodeIndex source, std::optional<NodeIndex> parent, const el::VirtualList& rows) {
    weft_layout::LayoutStore& store = flattener.store();
    const Node& list = committed[source];
    // Only the node is copied, since the slot gets a new style and new children from sync_node at
    // the end.
    const NodeIndex index = flattener.copy_node(source, parent);
    weft_layout::CompactStyle style = store.style(list.slot);
    pad_for_window(style, rows);

    const el::RowRange window = rows.window();
    const Inherited inherited = flattener.inherited_below(index, style, window.size());
    // Must be taken before the first row is added, so that sync_node can tell this list's children
    // from those pushed earlier.
    const std::size_t mark = store.child_mark();
    const auto built = entering.find(list.path);
    for (std::size_t row = window.start; row < window.end; ++row) {
      // A rebuilt row may still have a committed node under its key; looking that up would bring
      // back its old content.
      const bool rebuilt = built != entering.end() && built->second.contains(row);
      const auto mounted =
          rebuilt ? std::nullopt : committed_row(committed, list.path, rows.keys()[row]);
      if (mounted) {
        flattener.copy(*mounted, committed.subtree_end(*mounted), index);
        store.push_child(committed[*mounted].slot);
      } else {
        // A row that is not committed must be among the entering ones, which build_entering_rows
        // ensures with the same committed_row test. The position counts from the window's start:
        // row 20 of a window starting at 15 is child 5.
        flattener.flatten(entering.at(list.path).at(row), index, row - window.start, inherited);
      }
    }
    store.sync_node(std::to_underlying(list.id), index, style, std::nullopt, mark);
  }
};

}  // namespace

std::optional<NodeIndex> committed_row(const NodeTree& tree, const KeyPath& list,
                                       std::string_view key) {
  // A node at the row's path counts only if its parent is the list itself.
  const auto row = tree.find(list.child(key));
  return row && tree[*tree.parent(*row)].path == list ? row : std::nullopt;
}

void splice(Flattener& flattener, const NodeTree& committed,
            const std::map<KeyPath, ListState>& lists, const NewRows& entering) {
  Splice{flattener, committed, lists, entering}.run();
}

}  // namespace weft::runtime
