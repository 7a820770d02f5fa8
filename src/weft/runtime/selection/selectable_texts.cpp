/*
 * Finds selectable texts in display order, whether they have a node or lie in rows of a virtual
 * list that are not mounted. `order_of` gives such rows a place between the nodes, and `stretches`
 * uses it to cut the tree into alternating runs of nodes and rows. The visits and `outermost` walk
 * these runs and build rows from their elements as they reach them, up to `kMaxRowsBuilt`. Built
 * rows are not kept here, so `find_again` builds a row anew to bring an earlier text up to date.
 */
#include "weft/runtime/selection/selectable_texts.h"

#include <algorithm>
#include <ranges>
#include <utility>

#include "weft/el/el_data.h"
#include "weft/el/selector.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/scroll/rows.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

using List = SelectableTexts::List;

/// Appends the texts of an element that has no node. `text` comes with the element's path, and with
/// all that it inherits.
void collect_texts(const el::El& element, SelectableText text, std::vector<SelectableText>& texts) {
  // An inert element hides its whole subtree, not just its own text.
  if (element->flags.inert) return;
  const std::size_t first = texts.size();
  if (!element->input && element->text->selectable && !element->text->secret) {
    SelectableText& own = texts.emplace_back(text);
    own.key = element->key;
    own.spec = element->text;
    // Offsets count bytes of the text as displayed, so the letter case has to be applied before
    // anyone measures it.
    if (own.spec->letter_case) own.spec.write().apply_case();
    // `texts` starts out empty for each row, so this is the text's index within the row.
    own.order.position = first;
  }

  using enum weft_layout::Direction;
  const auto direction = element->style.direction;
  const KeyPath path = text.path;
  // Set after the element's own text was added, so the group holds the descendants but not the
  // element itself.
  if (element->flags.select_group) text.group = path;
  for (std::size_t position = 0; position < element->child_count(); ++position) {
    const el::El& child = element->child_at(position);
    const std::size_t next = texts.size();
    text.path = child->key ? path.child(*child->key) : path.child_at(position);
    collect_texts(child, text, texts);
    // Marks the first text of a child if this element already gave a text before it. For A and B
    // in a row, B is marked here and A is left to the level above, so no mark is overwritten.
    if (next > first && next < texts.size()) {
      texts[next].beside_previous = direction == Row || direction == RowReverse;
    }
  }
}

// The segments point into `path`, which must outlive them.
std::vector<std::string_view> segments_of(std::string_view path) {
  std::vector<std::string_view> segments;
  for (auto segment : std::views::split(path, '/'))
    segments.emplace_back(segment.begin(), segment.end());
  return segments;
}

/// A name that has a row's key in it is looked for only there.
std::vector<std::size_t> rows_to_search(const el::VirtualList& rows, std::string_view name) {
  std::vector<std::string_view> keys = segments_of(name);
  // The whole name is tried too, for a row key that itself contains a slash: "a/b" is looked up as
  // "a", "b" and "a/b".
  if (keys.size() > 1) keys.push_back(name);
  std::vector<std::size_t> found;
  for (std::string_view key : keys) {
    const auto row = rows.index_of(key);
    if (row && !rows.window().contains(*row)) found.push_back(*row);
  }
  std::ranges::sort(found);
  if (!found.empty()) return found;
  // No unmounted row has such a key, so the first unmounted rows are searched up to the limit. A
  // name whose row is mounted ends up here too.
  for (std::size_t row = 0; row < rows.size() && found.size() < kMaxRowsBuilt; ++row) {
    if (!rows.window().contains(row)) found.push_back(row);
  }
  return found;
}

}  // namespace

bool SelectableTexts::is_available(NodeIndex index) const {
  return tree_[index].is_selectable() && tree_.interactive(index);
}

KeyPath SelectableTexts::group_of(NodeIndex index) const {
  // The nearest marked ancestor wins. Without one the path is empty, and such a text is selected
  // only by itself.
  for (NodeIndex above : tree_.ancestors(index)) {
    if (tree_[above].flags.select_group) return tree_[above].path;
  }
  return {};
}

bool SelectableTexts::is_member(NodeIndex index, const KeyPath& group) const {
  return is_available(index) && group_of(index) == group;
}

SelectableText SelectableTexts::mounted(NodeIndex index) const {
  const Node& node = tree_[index];
  SelectableText text{.path = node.path,
                      .key = std::optional<std::string>(node.key()),
                      .spec = live_values_.shown_text(node),
                      .group = group_of(index),
                      .row = {},
                      .order = TextOrder::of_node(index),
                      .mounted = true,
                      .node = index};
  // The row is the node directly below the nearest virtual list. Its key lets `find_again` rebuild
  // the text once the node is gone; a row without a key leaves `text.row` empty.
  for (NodeIndex row : tree_.up_from(index)) {
    const auto list = tree_.parent(row);
    if (!list || !tree_[*list].extras->growth || !scroll_.lists.contains(tree_[*list].path))
      continue;
    if (const auto key = tree_[row].key()) text.row = {tree_[*list].path, std::string(*key)};
    break;
  }
  return text;
}

std::vector<List> SelectableTexts::lists() const {
  std::vector<List> lists;
  for (const auto& [path, state] : scroll_.lists) {
    const auto node = tree_.find(path);
    if (node && tree_.interactive(*node)) lists.push_back({*node, &state});
  }
  // Sorted into tree order, since `scroll_.lists` has an order of its own. Each entry points into
  // that container, so it must not outlive a change to it.
  std::ranges::sort(lists, {}, &List::node);
  return lists;
}

TextOrder SelectableTexts::order_of(const List& list, std::size_t row) const {
  // Half the slot is the index of the node that the rows come before. For a list at node 10 whose
  // subtree ends at 15, rows above the window get slot 22 and those below get 30. The inverted
  // node puts the rows of an inner list before those of an outer one that ends at the same place.
  const bool above = row < list.state->rows.window().start;
  return {2 * (above ? list.node + 1 : tree_.subtree_end(list.node)), ~list.node, row};
}

// `row` must be a valid index. The texts carry the node of their list, as they have none of their
// own; the answer is empty if the row yields no element.
std::vector<SelectableText> SelectableTexts::build_row(const List& list, std::size_t row) const {
  const KeyPath& path = tree_[list.node].path;
  const std::string& key = list.state->rows.keys()[row];
  std::vector<SelectableText> texts;
  if (const auto element = row_element(*list.state, path, row, app_.states())) {
    collect_texts(*element,
                  {.path = path.child(key),
                   .key = {},
                   .spec = {},
                   .group = list.state->selection_group,
                   .row = SelectableText::Row{path, key},
                   .order = order_of(list, row),
                   .node = list.node},
                  texts);
  }
  return texts;
}

std::vector<SelectableText> SelectableTexts::build_row(const SelectableText::Row& row) const {
  for (const List& list : lists()) {
    if (tree_[list.node].path != row.list) continue;
    const auto index = list.state->rows.index_of(row.key);
    // A row inside the window has nodes, so it is not built a second time.
    if (index && !list.state->rows.window().contains(*index)) return build_row(list, *index);
  }
  return {};
}

std::optional<SelectableText> SelectableTexts::find_again(const SelectableText& text) const {
  // The text may have gained or lost its node since it was found. The node is preferred, and only
  // without a usable one is the row built.
  if (const auto node = tree_.find(text.path); node && is_available(*node)) return mounted(*node);
  if (!text.row) return std::nullopt;
  for (SelectableText& candidate : build_row(*text.row)) {
    if (candidate.path == text.path) return std::move(candidate);
  }
  return std::nullopt;
}

auto SelectableTexts::stretches(NodeIndex root,
                                const std::function<bool(const List&)>& wanted) const
    -> std::vector<Stretch> {
  std::vector<Stretch> gaps;
  for (const List& list : lists()) {
    if (!tree_.contains(root, list.node) || !wanted(list)) continue;
    const el::RowRange window = list.state->rows.window();
    for (el::RowRange rows :
         {el::RowRange{0, window.start}, {window.end, list.state->rows.size()}}) {
      // A list gives a gap on each side of its window, unless that side has no rows.
      if (rows.start < rows.end) gaps.push_back({list, rows});
    }
  }
  const auto order = [&](const Stretch& gap) { return order_of(*gap.list, gap.range.start); };
  std::ranges::sort(gaps, {}, order);

  std::vector<Stretch> all;
  std::size_t next_node = root;
  for (const Stretch& gap : gaps) {
    // With 20 nodes and a list at 10 that ends at 15, rows on both sides give nodes 0 to 11, the
    // rows above, nodes 11 to 15, the rows below, then nodes 15 to 20. Node runs can be empty
    // where gaps meet.
    const std::size_t end = order(gap).slot / 2;
    all.push_back({std::nullopt, {std::exchange(next_node, end), end}});
    all.push_back(gap);
  }
  all.push_back({std::nullopt, {next_node, tree_.subtree_end(root)}});
  return all;
}

auto SelectableTexts::stretches(const TextSpan& span) const -> std::vector<Stretch> {
  const TextOrder from = span.first.order;
  const TextOrder to = span.last.order;
  const auto holds_members = [&](const List& list) {
    // The second test is for a group that lies inside one row: its texts carry the node of the
    // list, whose own group differs.
    return list.state->selection_group == span.first.group || list.node == span.first.node;
  };

  std::vector<Stretch> clipped;
  for (auto [list, range] : stretches(0, holds_members)) {
    if (list) {
      TextOrder last = order_of(*list, range.end - 1);
      // Raised to the maximum so that the last row counts with all its texts when compared with
      // the span's start.
      last.position = SIZE_MAX;
      const TextOrder first = order_of(*list, range.start);
      if (last < from || first > to) continue;
      range = {std::max(first, from).row, std::min(last, to).row + 1};
    } else {
      // A text with the odd slot 31 gives 15 as the start and 16 as the end, so its node is
      // included. Rows at slot 30 give 15 for both, so a span that ends in them leaves node 15
      // out.
      range = {std::max<std::size_t>(range.start, from.slot / 2),
               std::min<std::size_t>(range.end, (to.slot + 1) / 2)};
    }
    if (range.start < range.end) clipped.push_back({list, range});
  }
  return clipped;
}

void SelectableTexts::visit_nodes(const TextSpan& span,
                                  const std::function<void(NodeIndex)>& visit) const {
  // The bound keeps an order taken from a larger tree from reaching past the live nodes.
  const NodeIndex end = std::min((span.last.order.slot + 1) / 2, tree_.live_count());
  for (NodeIndex index = span.first.order.slot / 2; index < end; ++index) {
    if (is_member(index, span.first.group)) visit(index);
  }
}

void SelectableTexts::visit_texts(const TextSpan& span,
                                  const std::function<bool(const SelectableText&)>& visit) const {
  std::size_t rows_built = 0;
  for (const auto& [list, range] : stretches(span)) {
    for (std::size_t at = range.start; at < range.end; ++at) {
      if (!list) {
        const auto index = static_cast<NodeIndex>(at);
        if (is_member(index, span.first.group) && !visit(mounted(index))) return;
        continue;
      }
      // The limit spans all stretches and ends the whole visit, so nodes after that point are not
      // visited either.
      if (++rows_built > kMaxRowsBuilt) return;
      for (const SelectableText& text : build_row(*list, at)) {
        // The rows at both ends are built whole, so texts outside the span have to be dropped
        // here.
        const bool within = text.order >= span.first.order && text.order <= span.last.order;
        if (within && text.group == span.first.group && !visit(text)) return;
      }
    }
  }
}

bool SelectableTexts::has_unmounted_rows(const TextSpan& span) const {
  // Goes by the stretches alone: no row is built, and a row counts even if it holds no text of the
  // group.
  return std::ranges::any_of(stretches(span),
                             [](const Stretch& each) { return each.list.has_value(); });
}

std::optional<SelectableText> SelectableTexts::outermost(NodeIndex root, const KeyPath& group,
                                                         bool last) const {
  // An empty group admits all lists, and below it accepts any available text.
  std::vector<Stretch> all = stretches(
      root, [&](const List& list) { return !group || list.state->selection_group == group; });
  if (last) std::ranges::reverse(all);

  std::size_t rows_built = 0;
  for (const auto& [list, range] : all) {
    for (std::size_t step = 0; step < range.size(); ++step) {
      const std::size_t at = last ? range.end - 1 - step : range.start + step;
      if (!list) {
        const auto index = static_cast<NodeIndex>(at);
        if (group ? is_member(index, group) : is_available(index)) return mounted(index);
        continue;
      }
      // Leaves only this stretch. Nodes in later stretches are still searched, so past the limit
      // the answer can be a text further in.
      if (++rows_built > kMaxRowsBuilt) break;
      std::vector<SelectableText> texts = build_row(*list, at);
      std::erase_if(texts,
                    [&](const SelectableText& text) { return group && text.group != group; });
      if (!texts.empty()) return last ? texts.back() : texts.front();
    }
  }
  return std::nullopt;
}

std::optional<TextSpan> SelectableTexts::span_under(NodeIndex root, const KeyPath& group) const {
  const auto first = outermost(root, group, false);
  if (!first) return std::nullopt;
  if (!first->group) return TextSpan{*first, *first};
  // A group that has no node lies inside the row.
  if (!tree_.find(first->group)) return span_of(build_row(*first->row));
  // The search from the far end can hit the row limit and find nothing, and then the first text
  // stands for both ends.
  return TextSpan{*first, outermost(root, first->group, true).value_or(*first)};
}

std::vector<SelectableText> SelectableTexts::find_unmounted(std::string_view name,
                                                            bool whole_rows) const {
  const auto names = [&](const KeyPath& path, std::optional<std::string_view> key) {
    return path == name || flight::selects(name, path.view(), key);
  };
  for (const List& list : lists()) {
    for (std::size_t row : rows_to_search(list.state->rows, name)) {
      const std::string& key = list.state->rows.keys()[row];
      std::vector<SelectableText> texts = build_row(list, row);
      // If the row itself is named and whole rows are wanted, all its texts stay; otherwise only
      // texts that the name selects. The first row with a match ends the search.
      if (!whole_rows || !names(tree_[list.node].path.child(key), key)) {
        std::erase_if(texts,
                      [&](const SelectableText& text) { return !names(text.path, text.key); });
      }
      if (!texts.empty()) return texts;
    }
  }
  return {};
}

std::optional<TextSpan> span_of(const std::vector<SelectableText>& texts) {
  if (texts.empty()) return std::nullopt;
  const SelectableText& first = texts.front();
  if (!first.group) return TextSpan{first, first};
  return TextSpan{
      first, *std::ranges::find(std::views::reverse(texts), first.group, &SelectableText::group)};
}

bool same_keyed_path(std::string_view a, std::string_view b) {
  // Drops positional segments before the last key but keeps those after it, which tell apart the
  // texts under that key. "list/#0/row/#2" equals "list/#1/row/#2" but not "list/#0/row/#3".
  const auto significant = [](std::string_view path) {
    const auto is_positional = [](std::string_view segment) { return segment.starts_with('#'); };
    std::vector<std::string_view> segments = segments_of(path);
    const auto tail = std::find_if_not(segments.rbegin(), segments.rend(), is_positional).base();
    if (tail == segments.begin()) return std::vector<std::string_view>();
    segments.erase(std::remove_if(segments.begin(), tail, is_positional), tail);
    return segments;
  };
  const auto segments = significant(a);
  // Paths without any key match nothing, not even themselves.
  return !segments.empty() && segments == significant(b);
}

}  // namespace weft::runtime
