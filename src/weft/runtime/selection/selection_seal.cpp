/*
 * Hashes what lies between the two ends of a selection and later checks that it is unchanged. One
 * hash covers the texts outside the crossed lists together with the keys of the rows the selection
 * covers, and mounted rows between the ends get a hash each, stored by path. Construction records
 * both, and a row that mounts later is recorded when it is first met. After a view has run
 * everything is compared again; otherwise just the rows not yet compared in this round.
 */
#include "weft/runtime/selection/selection_seal.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "weft/runtime/scroll/list_state.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

/// A list that the selection runs through, into or out of.
struct CrossedList {
  SelectableTexts::List list;
  /// With the rows of the ends.
  el::RowRange rows;
  /// Without them.
  el::RowRange inner_rows;
};

// The check for a row matters: two ends outside any list both have none, and would otherwise
// compare as being in the same one.
bool in_one_row(const TextSpan& span) {
  return span.first.row && span.first.row == span.last.row;
}

std::vector<CrossedList> crossed_lists(const SelectableTexts& texts, const NodeTree& tree,
                                       const TextSpan& span) {
  std::vector<CrossedList> crossed;
  if (span.first.path == span.last.path || in_one_row(span)) return crossed;
  for (const SelectableTexts::List& list : texts.lists()) {
    const el::VirtualList& rows = list.state->rows;
    const auto row_of = [&](const SelectableText& end) {
      return end.row && end.row->list == tree[list.node].path ? rows.index_of(end.row->key)
                                                              : std::nullopt;
    };
    const auto first = row_of(span.first);
    const auto last = row_of(span.last);
    // A list is reached when each end is either in one of its rows or on the proper side of its
    // node. With 10 rows, a start in row 2 and an end in row 5 give `rows` 2 to 6 and `inner_rows`
    // 3 to 5, the upper bound excluded. A start above the list gives 0 to 6 and 0 to 5.
    const TextOrder place = TextOrder::of_node(list.node);
    const bool reached = (first || span.first.order < place) && (last || place < span.last.order);
    if (!reached || list.state->selection_group != span.first.group) continue;
    crossed.push_back({list,
                       {first.value_or(0), last ? *last + 1 : rows.size()},
                       {first ? *first + 1 : 0, last.value_or(rows.size())}});
  }
  return crossed;
}

std::uint64_t hash_between(const SelectableTexts& texts, const NodeTree& tree,
                           const TextSpan& span) {
  base::FxHasher hasher;
  const auto add = [&](const KeyPath& path, std::string_view content) {
    // The texts that hold the ends are left out, so a change inside them does not alter this hash.
    if (path != span.first.path && path != span.last.path) hasher.add(path.view()).add(content);
  };
  if (in_one_row(span)) {
    texts.visit_texts(span, [&](const SelectableText& text) {
      add(text.path, text.content());
      return true;
    });
    return hasher.finish();
  }

  const std::vector<CrossedList> crossed = crossed_lists(texts, tree, span);
  texts.visit_nodes(span, [&](NodeIndex index) {
    const auto holds_it = [&](const CrossedList& each) {
      return tree.contains(each.list.node, index);
    };
    // Nodes inside a crossed list come and go as it scrolls, so they must not count here; the row
    // keys below stand for them.
    if (std::ranges::none_of(crossed, holds_it))
      add(tree[index].path, texts.live_values().shown_text(tree[index])->content);
  });
  for (const auto& [list, rows, inner_rows] : crossed) {
    // The count keeps the keys of neighbouring lists apart: rows a, b and then c hash as 2, a, b,
    // 1, c, but a and then b, c as 1, a, 2, b, c.
    hasher.add(rows.size());
    for (std::size_t row = rows.start; row < rows.end; ++row)
      hasher.add(list.state->rows.keys()[row]);
  }
  return hasher.finish();
}

std::uint64_t hash_row(const SelectableTexts& texts, const NodeTree& tree, NodeIndex row,
                       const KeyPath& group) {
  base::FxHasher hasher;
  for (NodeIndex index = row; index < tree.subtree_end(row); ++index) {
    if (texts.is_member(index, group))
      hasher.add(tree[index].path.view()).add(texts.live_values().shown_text(tree[index])->content);
  }
  return hasher.finish();
}

}  // namespace

SelectionSeal::SelectionSeal(const SelectableTexts& texts, const NodeTree& tree,
                             const TextSpan& span)
    : between_(hash_between(texts, tree, span)) {
  // Nothing is known yet, so this call records the mounted rows and its answer has no use.
  rows_hold(texts, tree, span);
}

bool SelectionSeal::holds(const SelectableTexts& texts, const NodeTree& tree, const TextSpan& span,
                          bool view_ran) {
  if (view_ran) {
    // A new number makes every known row due for comparison again. `views_` starts at 1 and a
    // row's `seen_in` at 0, so a new row is due at once.
    ++views_;
    if (hash_between(texts, tree, span) != between_) return false;
  }
  return rows_hold(texts, tree, span);
}

bool SelectionSeal::rows_hold(const SelectableTexts& texts, const NodeTree& tree,
                              const TextSpan& span) {
  for (const auto& [list, rows, inner_rows] : crossed_lists(texts, tree, span)) {
    std::size_t number = list.state->rows.window().start;
    for (NodeIndex row : tree.children(list.node)) {
      // The number must advance for skipped children too, since it pairs each mounted child with
      // its place in the whole list.
      if (!inner_rows.contains(number++)) continue;
      // Entries stay when a row unmounts, so one that returns after a view run is compared with
      // the text it had before.
      const auto [entry, is_new] = rows_.try_emplace(base::fx_hash(tree[row].path.view()));
      Row& known = entry->second;
      if (std::exchange(known.seen_in, views_) == views_) continue;
      const std::uint64_t hash = hash_row(texts, tree, row, span.first.group);
      if (!is_new && hash != known.hash) return false;
      known.hash = hash;
    }
  }
  return true;
}

}  // namespace weft::runtime
