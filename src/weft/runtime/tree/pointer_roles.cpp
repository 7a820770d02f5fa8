/*
 * Sorts nodes by how they meet the pointer, in three nested tests: whatever handles presses also
 * takes them, and whatever takes presses has a hit area.
 */
#include "weft/runtime/tree/pointer_roles.h"

namespace weft::runtime {

bool handles_presses(const Node& node) {
  const el::Handlers& handlers = *node.handlers;
  return handlers.on_press || handlers.on_double_press || handlers.on_hover || handlers.on_drag ||
         handlers.drag_source;
}

bool takes_presses(const Node& node) {
  // `visual.hit` counts here only together with the button role; without it, it gives just a hit
  // area.
  return handles_presses(node) || node.input || (node.visual.hit && node.role == "button") ||
         node.role == "textbox" || node.flags.titlebar || node.focus->focusable ||
         node.is_modal() || node.is_selectable();
}

bool has_hit_area(const Node& node) {
  return takes_presses(node) || node.visual.hit || node.handlers->has_any_handler() ||
         node.text->selectable;
}

}  // namespace weft::runtime
