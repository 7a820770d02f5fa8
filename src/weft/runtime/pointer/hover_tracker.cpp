#include "weft/runtime/pointer/hover_tracker.h"

namespace weft::runtime {

void HoverTracker::update_interaction() {}

bool HoverTracker::after_paint() {
  return false;
}

bool HoverTracker::has_delays() const {
  return false;
}

void HoverTracker::fire_due_delays() {}

void HoverTracker::note_user_input() {}

void HoverTracker::pruned(const Node&) {}

void HoverTracker::window_focus_changed(bool) {}

}  // namespace weft::runtime
