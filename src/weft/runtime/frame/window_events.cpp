/*
 * Takes the host's window events into the runtime. The environment's setters hand back the
 * previous value, and comparing it with the new one keeps an event that changes nothing from
 * causing work. Resizes all pass through `change_viewport`, which asks for the relayout, while its
 * callers add how the resize is to be marked.
 */
#include "weft/runtime/frame/window_events.h"

#include <cmath>
#include <utility>

#include "weft/runtime/commit/committer.h"
#include "weft/runtime/commit/layout_reads.h"
#include "weft/runtime/flight/text_flights.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/input/key_dispatch.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/pointer/wheel_router.h"
#include "weft/runtime/selection/input_clicks.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {

bool WindowEvents::set_viewport(Size viewport, float scale) {
  const float own_height = env_.content_height().value_or(env_.viewport().height);
  if (env_.sizes_to_content() && env_.content_resize_check() &&
      std::abs(viewport.height - own_height) > 0.5f) {
    // A height more than half a point off the window's own means that it was resized from outside.
    // With a content height of 300, an offered 300.4 passes and 340 makes the remembered height be
    // forgotten and solved again.
    env_.forget_content_height(key());
    invalidation_.ask_relayout(key());
    invalidation_.mark_resize(false, key());
  }
  const bool changed = change_viewport(viewport, scale);
  if (changed) invalidation_.mark_resize(false, key());
  return changed;
}

bool WindowEvents::change_viewport(Size viewport, float scale) {
  const Size before = env_.resize(viewport, key());
  const bool rescaled = env_.rescale(scale, key()) != scale;
  // A window sized to its content ignores a change of height alone, though the environment has
  // stored the new size by then.
  const bool height_matters = !env_.sizes_to_content() && viewport.height != before.height;
  if (!rescaled && viewport.width == before.width && !height_matters) return false;

  if (rescaled) text_flights_.drop_all();
  scene_.set_pixel_scale(scale);
  invalidation_.ask_relayout(key());
  return true;
}

bool WindowEvents::own_resize(Size viewport, float scale) {
  // Read before the change, which asks for a relayout itself and would hide whether one was
  // already due.
  const bool relayout_was_due = invalidation_.relayout();
  const bool changed = change_viewport(viewport, scale);
  if (changed && !relayout_was_due) invalidation_.mark_resize(true, key());
  return changed;
}

bool WindowEvents::set_window_origin(Point origin) {
  if (env_.move(origin, key()) == origin) return false;
  budget_.forgive_reads();
  return reads_.report_rects(false, true);
}

void WindowEvents::set_system_accent(const SystemAccent& accent) {
  if (env_.recolor(accent, key()) != accent)
    invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<WindowEvents>(lifecycle_)));
}

void WindowEvents::window_focus(bool focused) {
  if (env_.focus(focused, key()) != focused) focus_changed(focused);
  if (focused) return;
  // Runs on each loss of focus reported, even a repeated one, unlike `focus_changed`.
  clicks_.clear();
  wheel_.wheel_lost();
}

void WindowEvents::focus_changed(bool focused) {
  if (app_.on_window_focus) {
    el::Tx tx = transactions_.open();
    app_.on_window_focus(States{app_.state}, focused, tx);
    transactions_.finish(std::move(tx));
    invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<WindowEvents>(lifecycle_)));
  }
  if (!focused) {
    pointer_.cancel_pointer();
    keys_.forget_held_key();
  }

  // While the tree is out of date, the next one's root may have a handler.
  const auto root = application_root(tree_, app_);
  // The action is queued when the root has a handler and also when that cannot be told yet.
  // Marking the view dirty above therefore leads here too.
  if (!root || invalidation_.dirty() || tree_[*root].handlers->on_window_focus) {
    actions_.push(action::WindowFocus{focused});
  }
  if (!focused) keyboard_.physical_input({PhysicalInput::Kind::ReleaseAll});
}

void WindowEvents::set_visible(bool visible) {
  live_.set_visible(visible);
  if (!visible) timeline_.motion_wait.reset();
}

void WindowEvents::settle() {
  invalidation_.ask_settle(key());
}

float WindowEvents::content_height() {
  // Without a measured root, the current viewport height stands in.
  const float height = committer_.measure_root_height().value_or(env_.viewport().height);
  return env_.whole_pixel_height(height);
}

}  // namespace weft::runtime
