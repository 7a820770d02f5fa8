#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "weft/app/app_handle.h"
#include "weft/app/description.h"
#include "weft/runtime/runtime.h"

namespace weft::app {

/// Describes an application whose state is a `State`:
///
///     App<Notes> app("Notes", [] { return Notes{}; }, view);
///     app.size = {640, 480};
///     app.on_key = &Notes::on_key;
///     app.scene("empty", [](Notes& notes) { notes.clear(); });
///
/// The settings and hooks are the fields of `Description`; only what must know the state's type is
/// here. It adds no data, so it is handed on as a `Description` by moving it.
template <class State>
class App : public Description {
 public:
  /// `make_state` returns the state, which need not be movable, or a `std::shared_ptr` to it, which
  /// may keep more alive beside it; it may take the `Arguments`.
  template <class MakeState>
  App(std::string window_title, MakeState make_state, runtime::View state_view) {
    title = std::move(window_title);
    view = std::move(state_view);
    auto shared = std::make_shared<MakeState>(std::move(make_state));
    remake = [shared](const Arguments& arguments) {
      const auto made = [&] {
        if constexpr (std::is_invocable_v<MakeState&, const Arguments&>) {
          return (*shared)(arguments);
        } else {
          return (*shared)();
        }
      };
      std::shared_ptr<State> state;
      if constexpr (std::is_same_v<decltype(made()), std::shared_ptr<State>>) {
        state = made();
      } else {
        state.reset(new State(made()));
      }
      return runtime::Application::owning(std::move(state), {});
    };
    init = remake;
  }

  /// Starts from a default state.
  App(std::string window_title, runtime::View state_view)
      : App(std::move(window_title), [] { return State{}; }, std::move(state_view)) {}

  /// `void start(State&, const Waker&)` runs once before the first frame. Calling the waker, from
  /// any thread, has the application polled.
  template <class Setup>
  void on_setup(Setup start) {
    setup = [start = std::move(start)](runtime::Runtime& runtime, const Waker& waker) mutable {
      start(runtime.state<State>(), waker);
    };
  }

  void scene(std::string name, el::Handler<void()> apply) {
    scenes.push_back({std::move(name), std::move(apply)});
  }

  /// An item without an id is known by its title.
  void menu_item(native_menu::MenuItem item, void (*handler)(State&, el::Tx&)) {
    item.handler = [handler](AnyState state, el::Tx& tx) { handler(*state.as<State>(), tx); };
    shared->menu.add(std::move(item));
  }

  /// A chord such as "super+alt+k" that reaches the application whatever has the keyboard. It
  /// needs Ctrl, Super or Alt, unless it is a function key. What the desktop refuses is reported
  /// on standard error when the window starts, and the application runs on without it.
  void global_shortcut(std::string_view chord, void (*handler)(State&, el::Tx&)) {
    shared->hot_keys.add(
        shortcuts::Shortcut::from_str(chord),
        [handler](AnyState state, el::Tx& tx) { handler(*state.as<State>(), tx); });
  }

  AppHandle<State> handle() const { return AppHandle<State>(shared); }
};

}  // namespace weft::app
