/*
 * Translates platform events into the runtime's host events and gives key presses the meaning a
 * menu bar would. The key, pointer-move, button and wheel handlers also pass on a change of
 * modifiers, ahead of the event itself unless the key is a modifier. A pressed key is looked up
 * among the application's menu items first, and otherwise goes to the runtime with a standard
 * action attached. Besides the modifiers, two things outlast an event: a title-bar press that a
 * later move may turn into a window move, and a started drag-out that waits to be taken.
 */
#include "weft/window/input.h"

#include <utility>

#include "weft/runtime/frame_output.h"
#include "weft/runtime/runtime.h"
#include "weft/services/drops.h"

namespace weft::window {
namespace {

namespace event = platform::event;
namespace told = runtime::host_event;
using runtime::Unhandled;

constexpr float kPointsPerNotch = 3 * 40;
constexpr float kWindowDragThreshold = 3;

/// A letter goes by what the layout prints on its key; any other key by its place.
PhysicalKey shortcut_key(const event::Key& key) {
  // A key that prints 'c' becomes KeyA + 2, wherever it sits, which relies on PhysicalKey listing
  // its letters in a row. Without a base character the 0 falls below 'a', and the key keeps its
  // code.
  const char32_t letter = key.base_char.value_or(0);
  if (letter < 'a' || letter > 'z') return key.code;
  return static_cast<PhysicalKey>(std::to_underlying(PhysicalKey::KeyA) + (letter - 'a'));
}

}  // namespace

bool Input::set_modifiers(Modifiers modifiers) {
  if (std::exchange(modifiers_, modifiers) == modifiers) return false;
  // Handlers read the modifiers when they run, so what came earlier must run first.
  const bool waiting = runtime_.output().actions_waiting;
  if (waiting) run_waiting_();
  // Input that was waiting has now run, so it calls for a frame even if the runtime wants none for
  // the modifiers.
  return runtime_.handle(told::ModifiersSeen{modifiers}) || waiting;
}

void Input::release_all() {
  modifiers_ = {};
  // Otherwise a later move could start moving the window for a button that is no longer down.
  titlebar_press_.reset();
  runtime_.handle(told::ReleaseAll{});
  runtime_.handle(told::PointerCancelled{});
}

bool Input::handle(const event::Key& key, platform::Window&) {
  if (runtime::is_modifier_key(key.code)) {
    // Delivered before the modifiers change, and outside the `||` below so that neither call is
    // skipped.
    const bool handled = deliver(key, std::nullopt);
    return set_modifiers(key.modifiers) || handled;
  }

  const bool changed = set_modifiers(key.modifiers);
  const std::optional<native_menu::Activation> item = menu_item_for(key);
  if (!item) return deliver(key, standard_action(key)) || changed;

  const auto activate = [shared = description_.shared, id = item->id] {
    std::ignore = shared->activate_menu_item(id);
  };
  // The runtime gets the key first here, with the activation attached as its unhandled action. An
  // item that does not defer, or a key without a logical value, activates at once and the runtime
  // never receives the press.
  if (item->defer_key && key.key) return deliver(key, Unhandled{.run = activate}) || changed;
  activate();
  return changed;
}

bool Input::deliver(const event::Key& key, std::optional<Unhandled> unhandled) {
  std::optional<runtime::Fallback> fallback;
  if (key.key) fallback = {{*key.key, key.modifiers}, key.base_char, std::move(unhandled)};

  // The logical key travels inside the physical one as its fallback. Only an event without a key
  // code sends the logical key by itself, and then `unhandled` is dropped.
  if (key.code != PhysicalKey::None) {
    return runtime_.handle(told::PhysicalKey{
        {PhysicalInput::Kind::Key, key.modifiers, key.pressed, key.repeat, key.code},
        std::move(fallback)});
  }
  if (!fallback) return false;
  if (!key.pressed) return runtime_.handle(told::KeyReleased{std::move(fallback->event)});
  return runtime_.handle(told::KeyPressed{std::move(fallback->event), key.repeat});
}

std::optional<native_menu::Activation> Input::menu_item_for(const event::Key& key) const {
  if (!key.pressed || key.code == PhysicalKey::None) return std::nullopt;
  const auto chord = shortcuts::Shortcut::from_physical_key(shortcut_key(key), key.modifiers);
  return chord ? description_.shared->menu.lookup(*chord) : std::nullopt;
}

std::optional<Unhandled> Input::standard_action(const event::Key& key) const {
  constexpr Modifiers kCommand{.cmd = true, .logo = true};
  // The modifiers must match exactly, so adding shift rules these actions out. The application's
  // own item for the same chord has already won in `handle`.
  if (!description_.standard_menu || !key.key || key.modifiers != kCommand) return std::nullopt;
  if (key.key->is_command('w')) return Unhandled{Unhandled::Kind::CloseWindow};
  if (key.key->is_command('m')) return Unhandled{Unhandled::Kind::Minimize};
  if (key.key->is_command('q')) return Unhandled{.run = quit_};
  return std::nullopt;
}

bool Input::handle(const event::Ime& ime, platform::Window&) {
  return runtime_.handle(told::InputMethod{ime.ime});
}

bool Input::handle(const event::PointerMoved& move, platform::Window& window) {
  set_modifiers(move.modifiers);
  // A press at (10, 5) becomes a window move at (13, 5), exactly 3 away, but not yet at (12, 7),
  // about 2.8 away. The runtime then gets a cancellation in place of the move.
  if (titlebar_press_ && (move.point - *titlebar_press_).length() >= kWindowDragThreshold) {
    titlebar_press_.reset();
    runtime_.handle(told::PointerCancelled{});
    window.start_move();
  } else if (auto drag_out = runtime_.handle(told::PointerMoved{move.point}).drag_out) {
    drag_out_ = std::move(drag_out);
  }
  return true;
}

bool Input::handle(const event::PointerLeft&, platform::Window&) {
  return runtime_.handle(told::PointerLeft{});
}

bool Input::handle(const event::Button& button, platform::Window& window) {
  set_modifiers(button.modifiers);
  // Any press or release ends the earlier title-bar press; only a primary press that the runtime
  // answers with Drag sets a new one.
  titlebar_press_.reset();
  if (!button.pressed) {
    runtime_.handle(told::ButtonReleased{button.button, button.point});
  } else if (button.button.kind == el::Button::Primary) {
    press_primary(button.point, window);
  } else {
    runtime_.handle(told::ButtonPressed{button.button, button.point});
  }
  return true;
}

void Input::press_primary(Point point, platform::Window& window) {
  // The window manager must hear of a move while the button is down, so the press answers it.
  switch (runtime_.handle(told::PrimaryPressed{point, window.titlebar().band_height})
              .titlebar_gesture) {
    case runtime::Titlebar::Gesture::Drag: titlebar_press_ = point; break;
    case runtime::Titlebar::Gesture::DoubleClick: window.toggle_maximized(); break;
    case runtime::Titlebar::Gesture::None: break;
  }
}

bool Input::handle(const event::Wheel& wheel, platform::Window&) {
  set_modifiers(wheel.modifiers);
  Vec2 delta = wheel.precise ? wheel.delta : wheel.delta * kPointsPerNotch;
  // With shift, a purely vertical turn scrolls sideways: a notched delta of (0, -2) becomes (0,
  // -240), then (-240, 0).
  if (!wheel.precise && wheel.modifiers.shift && delta.x == 0) delta = {delta.y, 0};
  return runtime_.handle(told::Wheel{{.delta = delta,
                                      .point = wheel.point,
                                      .phase = wheel.phase,
                                      .modifiers = wheel.modifiers,
                                      .precise = wheel.precise}});
}

bool Input::handle(const event::Gesture& gesture, platform::Window&) {
  switch (gesture.kind) {
    case event::Gesture::Kind::Magnify: return runtime_.handle(told::Magnify{gesture.gesture});
    case event::Gesture::Kind::Rotate: return runtime_.handle(told::Rotate{gesture.gesture});
    case event::Gesture::Kind::SmartMagnify:
      return runtime_.handle(told::SmartMagnify{gesture.gesture.point});
  }
  return true;
}

bool Input::handle(const event::Drag& drag, platform::Window&) {
  using enum event::Drag::Phase;
  if (drag.phase == Move) return runtime_.handle(told::FilesMoved{drag.point});
  if (drag.phase == Enter) {
    return runtime_.handle(told::FilesEntered{drops::hover_paths(drag.items), drag.point});
  }
  // Every remaining phase ends up here, and the items decide: no paths means the runtime hears
  // that the files left.
  if (auto paths = drops::dropped_paths(drag.items); !paths.empty()) {
    return runtime_.handle(told::FilesDropped{std::move(paths), drag.point});
  }
  return runtime_.handle(told::FilesLeft{});
}

}  // namespace weft::window
