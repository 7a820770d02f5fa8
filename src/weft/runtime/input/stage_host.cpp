/*
 * Passes calls on to the application's stage and carries out the commands it hands back. A call
 * that collects commands gives the stage a list of its own and runs it once the stage has
 * returned, so the stage does not see the runtime change in the middle of its work. Keys that the
 * stage presses itself are queued as staged ones, and `route_staged` can take the focus out of the
 * way while such a key is routed.
 */
#include "weft/runtime/input/stage_host.h"

#include <utility>

#include "base/overloaded.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/state/stage_look.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {

void StageHost::run(StageCommands& commands) {
  namespace command = stage_command;
  for (StageCommand& each : commands) {
    std::visit(
        base::Overloaded{
            [&](command::SetFocus& focus) {
              // Without a stated visibility the choice is left to the focus controller.
              if (focus.visible) {
                focus_.set_focus(std::move(focus.path), *focus.visible);
              } else {
                focus_.set_focus(std::move(focus.path));
              }
            },
            [&](command::Invalidate&) {
              invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<StageHost>(lifecycle_)));
            },
            [&](command::RefreshCaches&) {
              invalidation_.refresh_caches(Passkey<StageHost>(lifecycle_));
            },
            [&](command::LeaveStage&) { leave_stage(); },
            [&](command::SetTimeScale& scale) { motion_.time_scale = scale.scale; },
            [&](command::WakeAt& wake) { timeline_.wake_at(wake.time); },
        },
        each);
  }
  // Emptied so that the caller can hand the same list to the stage again without repeating
  // commands.
  commands.clear();
}

void StageHost::leave_stage() {
  // The nodes from `live_count()` onwards are no longer live, so live nodes stay mounted whatever
  // the scene says of them.
  for (const Node& node : tree_.nodes().subspan(tree_.live_count())) {
    if (scene_.is_leaving(node.id)) scene_.unmount(node.id);
  }
  pointer_.leave_stage();
}

bool StageHost::poll(el::Tx& tx, double clock) {
  if (!app_.stage) return false;
  const bool changed = app_.stage->poll(tx, clock);
  for (KeyEvent& key : app_.stage->take_keys()) {
    if (log_.on()) log_.input({"press ", to_string(key.key)});
    // Queued as a first press, not a repeat, and marked as staged. The log line comes first
    // because the event is moved away here.
    keys_.queue_key(std::move(key), false, true);
  }
  return changed;
}

void StageHost::before_commit(double clock) {
  if (!app_.stage) return;
  StageCommands commands;
  app_.stage->prepare_commit(look_, commands);
  // The first batch is carried out before the second call, so `before_commit` already sees its
  // effects through `look_`.
  run(commands);
  app_.stage->before_commit(clock, look_, commands);
  run(commands);
}

bool StageHost::take_key(const KeyEvent& event, el::Tx& tx) {
  if (!app_.stage) return false;
  StageCommands commands;
  const bool taken = app_.stage->take_key(event, tx, look_, commands);
  // Commands are carried out even if the stage declined the key.
  run(commands);
  return taken;
}

bool StageHost::take_escape(el::Tx& tx) {
  if (!app_.stage) return false;
  StageCommands commands;
  const bool taken = app_.stage->take_escape(tx, look_, commands);
  run(commands);
  return taken;
}

void StageHost::focus_changed() {
  if (!app_.stage) return;
  StageCommands commands;
  app_.stage->focus_changed(look_, commands);
  run(commands);
}

bool StageHost::route_staged(const std::function<bool()>& route) {
  // There are three answers: none means ordinary routing without `end_staged`, false means staged
  // routing with the focus left in place, and true means the focus is put aside first.
  const std::optional<bool> steps_aside =
      app_.stage ? app_.stage->begin_staged(look_) : std::nullopt;
  if (!steps_aside) return route();
  KeyPath aside;
  // With the focus emptied, the router treats the key as one pressed without a focus. The field is
  // written directly, not through the focus controller.
  if (*steps_aside) aside = std::exchange(keyboard_.focus, {});
  const bool taken = route();
  KeyPath returned;
  // The old focus comes back only if routing left none. If a handler focused something else, that
  // stays, and `end_staged` receives an empty path.
  if (aside && !keyboard_.focus) returned = keyboard_.focus = std::move(aside);
  app_.stage->end_staged(returned);
  return taken;
}

}  // namespace weft::runtime
