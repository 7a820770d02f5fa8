/*
 * Turns what the host reports about keys into queued actions, and runs an observation at once when
 * nothing is waiting ahead of it. Closing the help and ending a drag happen on arrival, not when
 * the action is run. Input that comes while actions wait or the view is dirty is queued, so that
 * it cannot overtake them.
 */
#include "weft/runtime/input/keyboard.h"

#include <utility>

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/input/key_dispatch.h"
#include "weft/runtime/input/key_up_router.h"
#include "weft/runtime/input/modifier_keys.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {
namespace {

using Kind = PhysicalInput::Kind;

bool is_press_or_reset(const PhysicalInput& input) {
  return input.kind == Kind::ReleaseAll || (input.kind == Kind::Key && input.pressed);
}

}  // namespace

void Keyboard::queue_key(KeyEvent event, bool repeat, bool staged) {
  help_.dismiss();
  if (event.key == Key::Escape && pointer_.cancel_drag()) return;
  action_sink_.push(action::Key{std::move(event), repeat, staged});
}

bool Keyboard::key_up(KeyEvent event) {
  // When idle, a release that no element listens for, or that belongs to the input method, is
  // dropped here. Otherwise it is queued undecided, because what waits ahead of it may still
  // change the tree or the composition.
  if (!busy() && (!tree_.summary().any_key_up || key_ups_.swallow_for_ime())) return false;
  action_sink_.push(action::KeyUp{std::move(event)});
  return true;
}

bool Keyboard::physical_then(const PhysicalInput& input, std::optional<Fallback> fallback) {
  if (ends_drag(input)) return true;
  if (!fallback && !is_press_or_reset(input)) return physical_observation(input);
  // A release that brings a fallback leaves the help open.
  if (input.kind != Kind::Key || input.pressed) help_.dismiss();
  action_sink_.push(action::PhysicalKey{input, std::move(fallback)});
  return true;
}

void Keyboard::physical_input(const PhysicalInput& input) {
  // Comes before the drag check, so the modifiers are recorded even for an Escape that goes no
  // further.
  observe_mods(input);
  if (!ends_drag(input)) action_sink_.push(action::PhysicalKey{input});
}

bool Keyboard::physical_observation(const PhysicalInput& input) {
  observe_mods(input);
  if (busy() || modifier_keys_.pending(input)) {
    action_sink_.push(action::PhysicalKey{input});
    // True if this action is alone in the queue; behind others it asks for no further frame.
    return actions_.size() == 1;
  }

  el::Tx tx;
  const bool handled = dispatch_.run(action::PhysicalKey{input}, tx);
  // A paint-only result asks for a relatch and leaves the view as it is. Otherwise the view is
  // marked dirty, but only if something took the input.
  if (tx.paint_only) {
    marks_.ask_relatch(Invalidation::RelatchKey(Passkey<Keyboard>(lifecycle_)));
    ledger_.count_paint_only(CommitLedger::InputKey(Passkey<Keyboard>(lifecycle_)));
  } else {
    if (handled) marks_.mark_dirty(Invalidation::ViewKey(Passkey<Keyboard>(lifecycle_)));
  }
  // Runs whether or not the input was taken, and last, since it moves `tx` away.
  transactions_.finish(std::move(tx));
  return handled;
}

void Keyboard::observe_mods(const PhysicalInput& input) {
  keyboard_.modifiers = input.kind == Kind::ReleaseAll ? Modifiers{} : input.modifiers;
  if (is_press_or_reset(input)) help_.dismiss();
}

bool Keyboard::ends_drag(const PhysicalInput& input) {
  // `cancel_drag` acts as well as answers, so it must stay behind the tests that single out an
  // Escape press.
  return input.kind == Kind::Key && input.pressed && input.code == PhysicalKey::Escape &&
         pointer_.cancel_drag();
}

bool Keyboard::busy() const {
  return !actions_.empty() || invalidation_.dirty();
}

}  // namespace weft::runtime
