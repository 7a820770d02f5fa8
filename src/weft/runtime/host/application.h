#pragma once

#include <memory>
#include <utility>

#include "weft/core/ime.h"
#include "weft/el/el.h"
#include "weft/el/handlers.h"
#include "weft/events/states.h"

namespace weft::runtime {

class Cx;
class FrameObserver;
class Stage;

/// Builds the window's elements: `El view(const App& app, Cx& cx)`; the context may be left out.
using View = el::StateReader<el::El(Cx&)>;
/// Runs once per frame and between frames, with the clock; answers whether the state changed.
using PollHook = el::Handler<bool(el::Tx&, double)>;
using ImeHook = el::Handler<bool(const Ime&, el::Tx&)>;

/// The hosted state, with its type erased, and the functions that work on it.
struct Application {
  template <class State>
  static Application of(State state, View view) {
    return owning(std::make_shared<State>(std::move(state)), std::move(view));
  }
  /// For a state that cannot move.
  template <class State>
  static Application owning(std::shared_ptr<State> state, View view) {
    Application application;
    application.state = AnyState::of(*state);
    application.storage = std::move(state);
    application.view = std::move(view);
    return application;
  }

  /// What element handlers run on: the state, or whatever the stage shows.
  States states() const;
  /// What the application's own key hooks run on; empty while the stage shows something else.
  AnyState key_state() const;

  std::shared_ptr<void> storage{};
  AnyState state{};
  View view{};

  PollHook poll{};
  /// Sees the keys that no element took, and every key while nothing has the focus.
  el::KeyHandler on_key{};
  el::FlagHandler on_window_focus{};
  /// Takes input-method events while no text input has the focus.
  ImeHook on_ime{};

  // Developer tooling; null unless it is attached.
  std::shared_ptr<Stage> stage{};
  std::shared_ptr<FrameObserver> observer{};
};

}  // namespace weft::runtime
