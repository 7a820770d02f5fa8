#pragma once

#include <memory>
#include <span>

#include "base/fatal.h"
#include "weft/el/handler.h"
#include "weft/runtime/frame/resting_wake.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

/// One window's application state and everything that turns input into its frames.
///
/// It owns the parts and offers the host's entry points. The host feeds events to `window()`,
/// `keyboard()` and `pointer()`, calls `frame_split` for each frame, draws what `painter()` holds,
/// and carries out `outbox()`. Everything belongs to the thread that made the runtime.
class Runtime {
 public:
  /// With the embedded fonts only.
  Runtime(Application application, const WindowEnv& env);
  Runtime(Application application, const WindowEnv& env, weft::text::TextSystem text);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // Frames. Times are seconds.

  /// Advances by `idle + frame` and paints. Input takes effect after the idle part, so motion that
  /// it starts is seen from its beginning. On the virtual clock, each timer wake inside the
  /// interval gets a step of its own. Answers `animating()`.
  bool frame_split(double idle, double frame);
  bool frame(double seconds) { return frame_split(0, seconds); }
  /// Whether the last frame asked for another.
  bool animating() const;
  /// Whether input or a change is waiting for a frame.
  bool stale() const;

  // Between frames.

  /// Says whether a frame is needed, polling the application if nothing else calls for one.
  RestingWake resting_wake();
  /// After `resting_wake`: with `latch`, a frame follows and need not poll again; without, none
  /// does, and the wakes that the application asked for are scheduled now.
  void resting_wake_frame(bool latch);
  /// Other input came before the latched frame, which must therefore poll after all.
  void cancel_timer_frame();
  /// For a window that draws no frames; answers whether anything is waiting for one.
  bool poll_hidden();

  /// Runs `change` on the state in a transaction. It answers whether it changed what the view
  /// shows; this answers whether a frame is needed.
  bool update_if(const el::Handler<bool(el::Tx&)>& change);
  void update(const el::Handler<void(el::Tx&)>& change);
  /// Makes the next frame run the view.
  void invalidate();

  // The parts that hosts work with.

  WindowEvents& window() { return part<WindowEvents>(); }
  Keyboard& keyboard() { return part<Keyboard>(); }
  PointerRouter& pointer() { return part<PointerRouter>(); }
  ActionQueue& actions() { return part<ActionQueue>(); }
  HostOutbox& outbox() { return part<HostOutbox>(); }
  Painter& painter() { return part<Painter>(); }
  WindowEnv& env() { return part<WindowEnv>(); }
  Timeline& timeline() { return part<Timeline>(); }
  Application& application() { return part<Application>(); }
  const NodeTree& tree() { return part<NodeTree>(); }

  /// Any part, by its exact type.
  template <class Part>
  Part& part() {
    for (const AnyState& candidate : parts_) {
      if (Part* found = candidate.as<Part>()) return *found;
    }
    base::fatal("the runtime has no such part");
  }

  /// Changing the state through this calls for `invalidate`.
  template <class State>
  State& state() {
    State* found = state_.as<State>();
    base::require(found != nullptr, "the runtime hosts a state of another type");
    return *found;
  }

 private:
  struct Whole;

  std::unique_ptr<Whole> whole_;
  std::span<const AnyState> parts_;
  AnyState state_;
};

}  // namespace weft::runtime
