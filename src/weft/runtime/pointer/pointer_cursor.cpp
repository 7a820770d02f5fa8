/*
 * Picks the cursor from one node: the captured one during a press, the hovered one while hover is
 * held, otherwise the top target. From there the nearest cursor set on the way up wins.
 */
#include "weft/runtime/pointer/pointer_cursor.h"

#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/pointer/hover_tracker.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/text/text_links.h"

namespace weft::runtime {

Cursor PointerCursor::current() const {
  if (!pointer_.position || !hits_.in_window(*pointer_.position)) return Cursor::Default;
  const auto index = target(*pointer_.position);
  if (!index) return Cursor::Default;

  const Node& node = tree_[*index];
  // An input shows the text cursor unless it sets its own; cursors set around it do not count.
  if (!node.handlers->cursor && (node.input || node.role == "textbox")) return Cursor::Text;
  if (node.is_selectable() && !selection_.dragging() &&
      links_.link_at(*index, *pointer_.position)) {
    return Cursor::Pointer;
  }
  for (NodeIndex at : tree_.up_from(*index)) {
    if (const auto& cursor = tree_[at].handlers->cursor) return *cursor;
  }
  return Cursor::Default;
}

std::optional<NodeIndex> PointerCursor::target(Point point) const {
  if (pointer_.press_key) {
    if (selection_.dragging()) return selection_.drag_holder();
    const auto pressed = tree_.find(pointer_.press_key);
    // A pressed element that is gone or blocked gives the default cursor, not that of whatever
    // lies beneath.
    return pressed && !tree_.blocked(*pressed) ? pressed : std::nullopt;
  }
  const auto held =
      pointer_.hover_held && !pointer_.secondary_key ? hover_.hovered() : std::nullopt;
  return held ? held : hits_.top_target(point);
}

}  // namespace weft::runtime
