/*
 * Decides which elements with a selection-change handler have news, by comparing what each was
 * last told with what its subtree holds now. `update` walks the live nodes in tree order, takes
 * each listener's old entry out of `told_` and collects the entries that replace the list. Entries
 * are matched by path, so when a text moves, `follow` has to rewrite them before the next
 * `update`.
 */
#include "weft/runtime/selection/selection_listeners.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "weft/runtime/selection/selectable_texts.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

bool listens(const Node& node) {
  return node.handlers && node.handlers->on_selection_change;
}

bool same_piece(const el::SelectedText& a, const el::SelectedText& b) {
  return std::tie(a.text, a.element_key, a.start, a.end, a.length, a.whole) ==
             std::tie(b.text, b.element_key, b.start, b.end, b.length, b.whole) &&
         (a.key == b.key || same_keyed_path(a.key, b.key));
}

bool same_selection(const el::TextSelection& a, const el::TextSelection& b) {
  return &a == &b || (a.text == b.text && a.backward == b.backward &&
                      std::ranges::equal(a.pieces, b.pieces, same_piece));
}

}  // namespace

bool SelectionListeners::any_in(const NodeTree& tree) {
  return std::ranges::any_of(tree.live_nodes(), listens);
}

std::vector<action::SelectionChange> SelectionListeners::update(const NodeTree& tree,
                                                                const Current& current) {
  std::vector<action::SelectionChange> reports;
  std::vector<Told> told;
  for (NodeIndex index = 0; index < tree.live_count(); ++index) {
    if (!listens(tree[index]) || tree.blocked(index)) continue;
    const KeyPath& path = tree[index].path;
    // For a node 4 whose subtree ends before 9, touched nodes {2, 7} give 7, which lies inside;
    // {2, 9} give 9, which does not.
    const auto touched = std::ranges::lower_bound(current.touched, index);
    const bool concerned = touched != current.touched.end() && *touched < tree.subtree_end(index);
    const auto now = concerned ? current.selection() : nullptr;
    const auto before = take(path);

    if (now) told.push_back({path, now});
    // If just one of the two is null, the pointers differ and that is news; if both are, there is
    // none.
    const bool is_news =
        now && before ? current.drag_ended || !same_selection(*now, *before) : now != before;
    if (is_news) reports.push_back({path, {now, before != nullptr, current.dragging}});
  }
  // Entries that nobody took, as of blocked or vanished listeners, are dropped here without a
  // report.
  told_ = std::move(told);
  return reports;
}

std::shared_ptr<const el::TextSelection> SelectionListeners::take(const KeyPath& path) {
  auto entry = std::ranges::find(told_, path, &Told::path);
  if (entry == told_.end()) {
    entry = std::ranges::find_if(
        told_, [&](const Told& told) { return same_keyed_path(told.path.view(), path.view()); });
  }
  if (entry == told_.end()) return nullptr;
  auto selection = std::move(entry->selection);
  told_.erase(entry);
  return selection;
}

// Climbs the old path and the new tree in step: with the old path "a/0/t", an entry for "a/0"
// matches at the second step and takes the path of the second node.
void SelectionListeners::follow(const NodeTree& tree, std::string_view old_path, NodeIndex node) {
  for (Told& told : told_) {
    std::string_view prefix = old_path;
    for (NodeIndex above : tree.up_from(node)) {
      if (told.path == prefix) {
        told.path = tree[above].path;
        break;
      }
      if (!prefix.contains('/')) break;
      prefix = prefix.substr(0, prefix.rfind('/'));
    }
  }
}

}  // namespace weft::runtime
