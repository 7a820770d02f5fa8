/*
 * Holds the selection as an anchor and a focus, each a text with a byte offset, and moves them on
 * pointer input, requests, select-all and commits. `select` and `clear` raise `version_`, against
 * which the cached snapshot and the last reports are checked, so unchanged state costs little.
 * Between `before_commit` and `after_commit` nothing is collected, since the ends may not fit the
 * tree; `after_commit` then finds both ends again or clears. Listeners are served by
 * `take_changes`, which passes them the touched nodes and a way to ask for the snapshot.
 */
#include "weft/runtime/selection/selection_model.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "weft/el/tx.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/selection/selection_text.h"
#include "weft/runtime/selection/text_points.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

/// Whether an edit has left the first `bytes` of a text alone; for 0, all of it.
bool keeps_start(std::string_view before, std::string_view after, std::size_t bytes) {
  // Text added at the end is accepted: "abc" may become "abcd", but not "abx".
  if (bytes == 0) return after.starts_with(before);
  // The offset is used again unchanged, so it must still fall on a character boundary in the new
  // text.
  return after.starts_with(before.substr(0, bytes)) &&
         base::utf8::floor_boundary(after, bytes) == bytes;
}

// Two texts can share a selection only if their scopes are equal. The result refers into `text`,
// which must outlive it.
const KeyPath& scope_of(const SelectableText& text) {
  return text.group ? text.group : text.path;
}

}  // namespace

void SelectionModel::select(HeldSelection selection) {
  // Compared before `held_` is overwritten. The seal depends on the texts and not on the offsets,
  // so a drag that stays within the same texts keeps the one it has.
  const bool same_texts = held_ && held_->anchor.text.path == selection.anchor.text.path &&
                          held_->focus.text.path == selection.focus.text.path;
  held_ = std::move(selection);
  last_scope_ = scope_of(held_->anchor.text);
  if (!same_texts) seal_ = SelectionSeal(texts_, tree_, held_->span());
  ++version_;
}

// Without a span, the selection and any drag stay as they are.
void SelectionModel::select(const std::optional<TextSpan>& span) {
  if (!span) return;
  select(HeldSelection::whole(*span));
  dragging_ = false;
}

void SelectionModel::clear() {
  // Clearing twice must not raise the version again, or listeners would be checked for nothing.
  // `last_scope_` stays, so that select-all can still return there.
  if (!std::exchange(held_, std::nullopt)) return;
  seal_ = {};
  snapshot_.reset();
  dragging_ = false;
  ++version_;
}

// Reading.

std::vector<SelectionRange> SelectionModel::ranges() const {
  std::vector<SelectionRange> ranges;
  if (collapsed()) return ranges;
  texts_.visit_nodes(held_->span(), [&](NodeIndex index) {
    // Measured against the text as shown, which can differ from the committed one where a live
    // value drives it.
    const auto range =
        held_->range_in(tree_[index].path, live_values_.shown_text(tree_[index])->content.size());
    if (!range.empty()) ranges.push_back({index, range.start, range.end});
  });
  return ranges;
}

// Row builders must not be asked for the rows of the last commit once the state has moved on.
bool SelectionModel::can_collect() const {
  // Reads `held_` without a check, so callers make sure that there is a selection first.
  return !committing_ && !(invalidation_.dirty() && texts_.has_unmounted_rows(held_->span()));
}

std::shared_ptr<const el::TextSelection> SelectionModel::snapshot() const {
  if (collapsed()) return nullptr;
  // If the text cannot be collected now, the older snapshot is returned and `snapshot_version_`
  // stays behind, which is how `copied_text` tells. Both numbers start at 0, but the first
  // `select` raises `version_` to 1, so the first ask does collect.
  if (snapshot_version_ != version_ && can_collect()) {
    snapshot_ = SelectionText{tree_, records_, texts_, *held_}.collect();
    snapshot_version_ = version_;
  }
  return snapshot_;
}

std::optional<std::string> SelectionModel::copied_text() const {
  const auto selection = snapshot();
  // A snapshot of an older version would copy text that is no longer what is selected.
  if (!selection || snapshot_version_ != version_) return std::nullopt;
  return SelectionText{tree_, records_, texts_, *held_}.copied(*selection);
}

bool SelectionModel::copy(el::Tx& tx) {
  const auto text = copied_text();
  if (!text) return false;
  log_.input({"copy ", held_->anchor.text.path.view()});
  tx.copy(*text);
  return true;
}

std::vector<NodeIndex> SelectionModel::touched_nodes() const {
  std::vector<NodeIndex> nodes;
  if (collapsed()) return nodes;
  for (const SelectionRange& range : ranges()) nodes.push_back(range.node);
  // An end in a row that is not mounted has no node of its own. Its list stands in, so that
  // listeners around the list are still concerned.
  for (const TextPosition* end : {&held_->anchor, &held_->focus}) {
    if (!end->text.mounted) nodes.push_back(end->text.node);
  }
  // The listeners search this list by bisection. Duplicates, as when both ends lie in unmounted
  // rows of one list, do no harm there.
  std::ranges::sort(nodes);
  return nodes;
}

std::vector<action::SelectionChange> SelectionModel::take_changes() {
  const Heard now{version_, ledger_.applies(), dragging_};
  // When collecting has to wait, `heard_` is left as it was, so a later call still finds the
  // change. The commit count is part of it because a new tree can bring or move listeners.
  if (now == heard_ || (held_ && !can_collect())) return {};
  const bool was_dragging = std::exchange(heard_, now).dragging;
  if (!listeners_.any_told() && (collapsed() || !SelectionListeners::any_in(tree_))) return {};

  const std::vector<NodeIndex> touched = touched_nodes();
  return listeners_.update(tree_, {.touched = touched,
                                   .selection = [this] { return snapshot(); },
                                   .dragging = dragging_,
                                   .drag_ended = was_dragging && !dragging_});
}

// The pointer.

DrawnTexts SelectionModel::drawn() const {
  return {tree_, live_values_, records_, texts_, env_.scale()};
}

void SelectionModel::press(std::optional<NodeIndex> text, Point point) {
  const bool on_text = text && texts_.is_available(*text);
  const auto offset = on_text ? drawn().index_at(*text, point) : std::nullopt;
  // A press beside the text also ends the series of clicks, so the next press does not count as a
  // double click.
  if (!offset) {
    clicks_.clear();
    return clear();
  }

  const SelectableText pressed = texts_.mounted(*text);
  const auto count =
      clicks_.press({pressed.path, timeline_.input_time(), point}, env_.double_click_interval());
  // Only a first click extends. The second click of a shift double click falls through and selects
  // by unit instead.
  const bool extends = keyboard_.modifiers.shift && count == 1 && held_ &&
                       scope_of(held_->anchor.text) == scope_of(pressed);
  if (extends) {
    // The pressed range shrinks to the anchor's offset: with the anchor at 4 and a press at 9, the
    // selection is 4 to 9, and dragging on pivots around 4.
    select({held_->anchor, {pressed, *offset}, {held_->anchor.offset, held_->anchor.offset}});
  } else {
    const TextUnit unit = unit_for_clicks(count);
    select(HeldSelection::within(pressed, unit_in(*pressed.spec, *offset, unit), unit));
  }
  dragging_ = true;
}

void SelectionModel::drag_to(Point point) {
  if (!held_) return;
  // Worked on as a copy, so that a point that reaches no text leaves the selection alone.
  HeldSelection next = *held_;
  const SelectableText& anchor = next.anchor.text;
  std::optional<TextPosition> reached;
  // In a group the drag can reach its other texts; otherwise it stays in the anchor's own text,
  // which must be mounted to be hit.
  if (const auto group = tree_.find(anchor.group)) {
    reached = drawn().position_in_group(*group, point, anchor.order);
  } else if (const auto offset =
                 anchor.mounted ? drawn().index_at(anchor.node, point) : std::nullopt) {
    reached = {anchor, *offset};
  }
  if (!reached) return;

  const edit::ByteRange unit = unit_in(*reached->text.spec, reached->offset, next.unit);
  // The pressed unit stays selected in whichever direction the drag goes. With 4 to 9 pressed,
  // reaching the unit 2 to 5 of a later text gives anchor 4 and focus 5; in an earlier text, the
  // anchor flips to 9 and the focus is 2.
  SelectionEnds ends{next.pressed.start, unit.end};
  if (reached->text.path == anchor.path) {
    ends = extend(next.pressed, unit);
  } else if (reached->text.order < anchor.order) {
    ends = {next.pressed.end, unit.start};
  }
  // Most pointer moves stay within one unit. Selecting again would raise the version and have the
  // text collected anew.
  if (reached->text.path == next.focus.text.path &&
      ends == SelectionEnds{next.anchor.offset, next.focus.offset}) {
    return;
  }
  next.anchor.offset = ends.anchor;
  next.focus = {reached->text, ends.focus};
  select(std::move(next));
}

std::optional<NodeIndex> SelectionModel::drag_holder() const {
  if (!held_) return std::nullopt;
  for (const TextPosition* end : {&held_->anchor, &held_->focus}) {
    if (end->text.mounted) return end->text.node;
  }
  // With both ends scrolled out, the group's node serves, or else the node recorded for the
  // anchor, which is its list.
  return tree_.find(held_->anchor.text.group).value_or(held_->anchor.text.node);
}

std::optional<std::string> SelectionModel::select_for_menu(NodeIndex text, Point point) {
  const auto offset = texts_.is_available(text) ? drawn().index_at(text, point) : std::nullopt;
  const auto covers_it = [&](const SelectionRange& range) {
    // The end is exclusive: a range 3 to 7 covers offset 6 but not 7. Reading `offset` here relies
    // on the check below coming first.
    return range.node == text && range.start <= *offset && *offset < range.end;
  };
  if (offset && std::ranges::none_of(ranges(), covers_it)) {
    const edit::ByteRange word =
        unit_in(*live_values_.shown_text(tree_[text]), *offset, TextUnit::Word);
    select(HeldSelection::within(texts_.mounted(text), word, TextUnit::Word));
    clicks_.clear();
    dragging_ = false;
  }
  // A click that hits no selectable text changes nothing, so the answer is then about the
  // selection that was there.
  return copied_text();
}

void SelectionModel::focus_moving(const KeyPath& path, bool takes_over) {
  // Focus that goes to the very text holding the anchor keeps the selection.
  if (held_ && takes_over && held_->anchor.text.path != path) clear();
}

// Requests and keys.

void SelectionModel::apply_request(const el::SelectRequest& request) {
  switch (request.kind) {
    case el::SelectRequest::Kind::Clear: clear(); break;
    case el::SelectRequest::Kind::Range: select_range(request); break;
    case el::SelectRequest::Kind::Element: select_element(request.key); break;
  }
  // Reports taken here are dropped, while the listeners' entries are brought up to date, so the
  // change is not reported later.
  if (request.quiet) take_changes();
}

std::optional<NodeIndex> SelectionModel::find_requested(std::string_view name) const {
  auto index = tree_.find_named(name);
  while (index && tree_.blocked(*index)) index = tree_.find_named(name, *index + 1);
  return index;
}

void SelectionModel::select_range(const el::SelectRequest& request) {
  const auto index = find_requested(request.key);
  const std::vector<SelectableText> found = index && texts_.is_available(*index)
                                                ? std::vector{texts_.mounted(*index)}
                                                : texts_.find_unmounted(request.key, false);
  if (found.empty()) return;
  const std::string_view content = found.front().content();
  // A reversed request collapses at its start: 5 to 2 becomes 5 to 5. Offsets inside a character
  // move back to where it begins.
  select(HeldSelection::within(
      found.front(), {base::utf8::floor_boundary(content, request.start),
                      base::utf8::floor_boundary(content, std::max(request.start, request.end))}));
  dragging_ = false;
}

void SelectionModel::select_element(std::string_view name) {
  const auto index = find_requested(name);
  if (!index) return select(span_of(texts_.find_unmounted(name, true)));
  const Node& node = tree_[*index];
  // A named group selects its own texts; any other element selects those that belong to the group
  // around it.
  const KeyPath group = node.flags.select_group ? node.path : texts_.group_of(*index);
  const auto span = texts_.span_under(*index, group);
  // An element may hold only texts of other groups, such as a nested one, so a second search goes
  // without the group. If there was no group to begin with, it would repeat the first.
  select(span || !group ? span : texts_.span_under(*index, {}));
}

bool SelectionModel::select_all() {
  const auto group_span = [&](NodeIndex group) {
    return texts_.span_under(group, tree_[group].path);
  };
  std::optional<TextSpan> span;
  if (held_) {
    const SelectableText& anchor = held_->anchor.text;
    if (!anchor.group) {
      span = {anchor, anchor};
    } else if (const auto group = tree_.find(anchor.group)) {
      span = group_span(*group);
    } else {
      // The group itself lies in a row that is not mounted, so the tree does not know it. The row
      // is built again and only the group's texts are kept.
      std::vector<SelectableText> row = texts_.build_row(*anchor.row);
      std::erase_if(row, [&](const SelectableText& text) { return text.group != anchor.group; });
      span = span_of(row);
    }
  } else {
    // The scope last selected in wins over the window's only scope, which serves when the former
    // is gone or yields no text.
    for (const auto scope : {tree_.find(last_scope_), only_scope()}) {
      if (span || !scope) continue;
      if (tree_[*scope].flags.select_group) span = group_span(*scope);
      if (!span && texts_.is_available(*scope))
        span = {texts_.mounted(*scope), texts_.mounted(*scope)};
    }
  }
  if (!span) return false;
  select(span);
  // Logged after `select`, which has just set `last_scope_` to the new scope.
  log_.input({"select all ", last_scope_.view()});
  return true;
}

std::optional<NodeIndex> SelectionModel::only_scope() const {
  KeyPath only;
  for (NodeIndex index = 0; index < tree_.live_count(); ++index) {
    if (!texts_.is_available(index)) continue;
    const KeyPath group = texts_.group_of(index);
    const KeyPath& scope = group ? group : tree_[index].path;
    // Two lone texts, or a group and a text outside it, already make the choice ambiguous.
    if (only && scope != only) return std::nullopt;
    only = scope;
  }
  return tree_.find(only);
}

// Commits.

void SelectionModel::after_commit(bool view_ran) {
  committing_ = false;
  if (!held_) return;
  // Copied, because `find_ends_again` overwrites the texts in `held_`.
  const KeyPath anchor_path = held_->anchor.text.path;
  const KeyPath focus_path = held_->focus.text.path;
  if (!find_ends_again()) return clear();

  const TextSpan span = held_->span();
  const SelectableText& anchor = held_->anchor.text;
  // Moves the listeners' entries along with the anchor, so that they are compared with what they
  // were told under the old path.
  if (anchor.path != anchor_path) listeners_.follow(tree_, anchor_path.view(), anchor.node);
  if (anchor.path != anchor_path || held_->focus.text.path != focus_path) {
    seal_ = SelectionSeal(texts_, tree_, span);
  } else if (!seal_.holds(texts_, tree_, span, view_ran)) {
    return clear();
  }
  // Scrolling must not gather thousands of rows again; a relayout can change what stands in line.
  if (view_ran || !texts_.has_unmounted_rows(span)) ++version_;
}

bool SelectionModel::find_ends_again() {
  HeldSelection& held = *held_;
  const bool in_one_text = held.in_one_text();
  // A selection runs on to the end of the text that it starts in, so all of that must stay.
  const auto needed_of = [&](const TextPosition& end, std::size_t used) {
    // Compared by address, so `end` has to be a member of `held` and not a copy.
    return &end == &held.start() ? end.text.content().size() : used;
  };
  // The pressed range counts as used, since a continued drag pivots on it. In one text with the
  // anchor at 4, the focus at 9 and 4 to 6 pressed, the first 9 bytes must stay.
  const std::size_t anchor_used = std::max(held.anchor.offset, held.pressed.end);
  const auto anchor =
      find_end_again(held.anchor.text, in_one_text ? std::max(anchor_used, held.focus.offset)
                                                   : needed_of(held.anchor, anchor_used));
  const auto focus =
      in_one_text ? anchor
                  : find_end_again(held.focus.text, needed_of(held.focus, held.focus.offset));
  if (!anchor || !focus) return false;

  // Asked before the texts are replaced, because the new ones carry a new order.
  const bool was_backward = held.backward();
  held.anchor.text = *anchor;
  held.focus.text = *focus;
  // Ends that swapped places or left their common group no longer enclose the same texts. `held_`
  // is already changed by then, so the caller must clear it on false.
  return in_one_text ||
         (anchor->group && anchor->group == focus->group && held.backward() == was_backward);
}

// A text whose unkeyed ancestors changed places has another path, and is known by its keys.
std::optional<SelectableText> SelectionModel::find_end_again(const SelectableText& end,
                                                             std::size_t needed_bytes) const {
  std::optional<SelectableText> found = texts_.find_again(end);
  if (found && keeps_start(end.content(), found->content(), needed_bytes)) return found;
  // The walk below sees only live nodes, so it could not show that a match for a row's text is the
  // only one.
  if (end.row) return std::nullopt;

  found.reset();
  for (NodeIndex index = 0; index < tree_.live_count(); ++index) {
    const Node& node = tree_[index];
    if (!texts_.is_available(index) ||
        !keeps_start(end.content(), live_values_.shown_text(node)->content, needed_bytes) ||
        !same_keyed_path(node.path.view(), end.path.view())) {
      continue;
    }
    // Two texts that match equally well leave no way to tell which was selected, so the end counts
    // as lost.
    if (found) return std::nullopt;
    found = texts_.mounted(index);
  }
  return found;
}

}  // namespace weft::runtime
