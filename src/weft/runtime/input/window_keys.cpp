/*
 * Answers keys for the window as a whole: selecting and copying, opening a context menu, and
 * paging. Each entry point checks the key and its modifiers first and returns false when it does
 * not apply. Paging looks outward from the focus, then outward from the pointer, then through the
 * scope in tree order, and takes the first viewport that can scroll.
 */
#include "weft/runtime/input/window_keys.h"

#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/pointer/hover_tracker.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {
namespace {

Point bottom_left(const Rect& rect) {
  return {rect.x, rect.bottom()};
}

}  // namespace

bool WindowKeys::select_all_or_copy(const KeyEvent& event, el::Tx& tx) {
  const Modifiers held = event.modifiers;
  // Ctrl or logo may accompany `cmd`, but not both. A focused text input keeps these keys from
  // being taken here.
  if (!held.cmd || held.shift || held.alt || (held.ctrl && held.logo) ||
      focused_input(tree_, keyboard_)) {
    return false;
  }
  if (event.key.is_command('a')) return selection_.select_all();
  return event.key.is_command('c') && selection_.copy(tx);
}

bool WindowKeys::context_menu(const KeyEvent& event, el::Tx& tx) {
  const bool asks =
      event.key == Key::ContextMenu || (event.key == Key::function(10) && event.modifiers.shift);
  const auto focused = tree_.find(keyboard_.focus);
  if (!asks || event.modifiers.chord() || !focused || !tree_[*focused].takes_focus() ||
      !tree_.reachable(*focused)) {
    return false;
  }
  if (link_menu(*focused, tx)) return true;

  const Point corner = bottom_left(records_.box_of(tree_, *focused));
  // The first handler met on the way up gets the press, and a blocked element ends the search. The
  // corner stays that of the focused element; only `local` is worked out for the element that
  // answers.
  for (NodeIndex index : tree_.up_from(*focused)) {
    if (tree_.blocked(index)) break;
    const Node& node = tree_[index];
    if (!node.handlers->on_secondary_press) continue;
    log_.input({"secondary press ", node.path.view()});
    const Point local = records_.local_point(tree_, index, corner, env_.scale());
    node.handlers->on_secondary_press(app_.states(), {local, corner}, tx);
    return true;
  }
  return false;
}

bool WindowKeys::link_menu(NodeIndex index, el::Tx& tx) {
  const auto link = focused_link_of(tree_, keyboard_, index);
  if (!link) return false;
  // The first box of the link places the menu. A link without a box answers false, and the
  // elements' own handlers get their turn.
  for (const LinkBox& box : links_.boxes(tree_[index], records_.box_of(tree_, index))) {
    if (box.link == *link) {
      return links_.secondary_press(tree_[index].path, *link, bottom_left(box.rect), tx);
    }
  }
  return false;
}

bool WindowKeys::page(const KeyEvent& event, const el::Tx& tx) {
  const Key& key = event.key;
  const bool pages = key == Key::PageUp || key == Key::PageDown;
  if (!(pages || key == Key::Home || key == Key::End) || event.modifiers.chord()) return false;

  // Index 0 makes the whole tree the scope; a staged sink narrows it to the application's root.
  const auto viewport =
      viewport_to_page(tx.input.staged ? application_root(tree_, app_).value_or(0) : 0);
  if (!viewport) return false;
  // Done only once a viewport is found, so a key that pages nothing leaves the holds alone.
  hover_.note_user_scroll();
  holds_.drop_all();

  const Node& node = tree_[*viewport];
  // Not null here, because `pageable` accepts only viewports that have a state.
  ScrollState& state = *scroll_.state_of(*viewport);
  const double page = page_length(node.rect.height);
  const double offset = pages ? state.y.offset + (key == Key::PageUp ? -page : page)
                              : (key == Key::Home ? 0 : state.y.end);
  state.jump_y(offset, node.sticks_to_bottom());
  if (log_.on()) log_.input({"page ", to_string(key)});
  return true;
}

std::optional<NodeIndex> WindowKeys::viewport_to_page(NodeIndex scope) const {
  if (tree_.empty()) return std::nullopt;
  for (const auto start : {nearest_to_focus(), viewport_under_pointer()}) {
    // A start outside the scope ends this climb at once, and the next start is tried.
    for (auto at = start; at && tree_.contains(scope, *at); at = tree_.parent(*at)) {
      if (pageable(*at)) return at;
    }
  }
  for (NodeIndex index = scope; index < tree_.subtree_end(scope); ++index) {
    if (pageable(index)) return index;
  }
  return std::nullopt;
}

// The focused element may be in a row that is not mounted.
std::optional<NodeIndex> WindowKeys::nearest_to_focus() const {
  // With the focus at "list/row7/button" and the row not mounted, this tries the full path, then
  // "list/row7", then "list". The check for a slash must precede the next cut: without one,
  // `rfind` gives `npos` and the path would never get shorter.
  for (std::string_view path = keyboard_.focus.view();; path = path.substr(0, path.rfind('/'))) {
    if (const auto index = tree_.find(path)) return index;
    if (!path.contains('/')) return std::nullopt;
  }
}

std::optional<NodeIndex> WindowKeys::viewport_under_pointer() const {
  if (!pointer_.position) return std::nullopt;
  return hits_.viewport_at(*pointer_.position, HitTest::Axis::Vertical);
}

bool WindowKeys::pageable(NodeIndex index) const {
  if (!tree_[index].scroll() || !tree_.interactive(index)) return false;
  const ScrollState* state = scroll_.state_of(index);
  // With half a point or less to scroll, the viewport is passed over and the search goes on to
  // another.
  return state && state->y.end > 0.5;
}

}  // namespace weft::runtime
