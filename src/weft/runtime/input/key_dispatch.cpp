/*
 * Decides whether a key may act, then offers it to the focused element and the routers. A logical
 * key goes to the router directly. A physical one goes first to the element, then as modifier
 * events to the router, and last, if the element declined it, as its fallback. `held_` remembers
 * the last activating press and where the focus was, so that its repeats do not act on an element
 * focused since.
 */
#include "weft/runtime/input/key_dispatch.h"

#include "weft/runtime/host/application.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/stage.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/input/key_router.h"
#include "weft/runtime/input/key_up_router.h"
#include "weft/runtime/input/modifier_keys.h"
#include "weft/runtime/input/staged_input.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"

namespace weft::runtime {
namespace {

// Either the key's position or its meaning is enough. `key` is null for a physical press without a
// fallback, and then the position alone decides.
bool activates(PhysicalKey code, const Key* key) {
  using enum PhysicalKey;
  return code == Enter || code == NumpadEnter || code == Space || code == Escape ||
         (key && (*key == Key::Enter || *key == Key::Escape || key->is_text(" ")));
}

/// Answers whether it ran.
bool run_unhandled(const Unhandled& unhandled, bool repeat, el::Tx& tx) {
  // Closing and minimizing happen once per press; only `Run` repeats while the key is held.
  if (repeat && unhandled.kind != Unhandled::Kind::Run) return false;
  switch (unhandled.kind) {
    case Unhandled::Kind::CloseWindow: tx.close_window(); break;
    case Unhandled::Kind::Minimize: tx.minimize(); break;
    case Unhandled::Kind::Run: unhandled.run(); break;
  }
  return true;
}

}  // namespace

bool KeyDispatch::run(const action::Key& key, el::Tx& tx) {
  if (!admit_press(PhysicalKey::None, &key.event.key, key.repeat)) return false;
  tx.input.staged = key.staged;
  // Staged keys are routed as first presses, although `admit_press` has judged them by their real
  // `repeat`.
  if (key.staged) return stage_.route_staged([&] { return router_.route(key.event, false, tx); });
  return router_.route(key.event, key.repeat, tx);
}

bool KeyDispatch::run(const action::PhysicalKey& key, el::Tx& tx) {
  if (!admit(key)) return false;
  const PhysicalInput& input = key.input;

  bool handled = false;
  bool paint_only = true;
  // Each offer gets its own transaction, so that its `paint_only` can be judged alone. One taker
  // that needs more than painting makes the whole key need it; an offer that was declined has no
  // say.
  const auto offer = [&](PhysicalKey code, auto take) {
    el::Tx own = transactions_.open();
    own.input.physical_code = code;
    const bool taken = take(own);
    handled |= taken;
    paint_only &= !taken || own.paint_only;
    tx.merge(std::move(own));
    return taken;
  };

  const bool element_took =
      offer(PhysicalKey::None, [&](el::Tx& own) { return focus_.offer_physical(input, own); });
  // Runs even when the element took the key, so that the modifier state keeps up with the
  // keyboard.
  for (const KeyEvent& event : modifier_keys_.apply(input, element_took)) {
    offer(input.code, [&](el::Tx& own) { return router_.route(event, false, own); });
  }
  if (key.fallback && !element_took) {
    offer(input.code, [&](el::Tx& own) { return route_fallback(input, *key.fallback, own); });
  }
  // Set after the merges, to the combined verdict; a key that nobody took is never reported as
  // paint-only.
  tx.paint_only = handled && paint_only;
  return handled;
}

// Only presses can be refused. Releases pass, after ending the hold they belong to: letting go of
// another key while Enter is down leaves Enter held.
bool KeyDispatch::admit(const action::PhysicalKey& key) {
  const PhysicalInput& input = key.input;
  if (input.kind == PhysicalInput::Kind::ReleaseAll) {
    held_.reset();
    key_ups_.release_all();
  } else if (input.kind == PhysicalInput::Kind::Key && input.pressed) {
    return admit_press(input.code, key.fallback ? &key.fallback->event.key : nullptr, input.repeat);
  } else if (input.kind == PhysicalInput::Kind::Key) {
    if (held_ && held_->code == input.code) held_.reset();
    // Without a fallback this release will not reach `route_fallback`, where `key_ups_` would
    // otherwise hear of it.
    if (!key.fallback && !is_modifier_key(input.code)) key_ups_.note_unrouted_release();
  }
  return true;
}

bool KeyDispatch::admit_press(PhysicalKey code, const Key* key, bool repeat) {
  // Modifiers leave `held_` alone, so pressing Shift while Enter is down does not make Enter's
  // repeats acceptable elsewhere.
  if (is_modifier_key(code) || (key && *key == Key::Modifier)) return true;
  const std::optional<Key> logical = key ? std::optional(*key) : std::nullopt;

  if (!repeat) {
    held_.reset();
    if (activates(code, key)) held_ = HeldKey{keyboard_.focus, logical, code};
  } else if (held_ && held_->owner != keyboard_.focus) {
    // If Enter on a button moves the focus to another one, the repeats of that Enter are refused
    // there. Logical keys carry no code and are compared by meaning instead.
    if (code == PhysicalKey::None ? held_->key == logical : held_->code == code) return false;
  }
  key_ups_.note_key_down(repeat);
  return true;
}

bool KeyDispatch::route_fallback(const PhysicalInput& input, const Fallback& fallback, el::Tx& tx) {
  tx.input.base_char = fallback.base_char;
  if (input.kind == PhysicalInput::Kind::Key && !input.pressed) {
    return key_ups_.route(fallback.event.key, tx);
  }
  if (fallback.event.key.is_command('v') && accepts_paste(tree_, keyboard_, app_)) {
    outbox_.ask_paste(paste_target(tree_, keyboard_),
                      HostOutbox::PasteKey(Passkey<KeyDispatch>(lifecycle_)));
    // Answers false although a paste was asked for, and neither the router nor `unhandled` sees
    // the key.
    return false;
  }
  return router_.route(fallback.event, input.repeat, tx) ||
         (fallback.unhandled && run_unhandled(*fallback.unhandled, input.repeat, tx));
}

}  // namespace weft::runtime
