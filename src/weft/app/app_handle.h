#pragma once

#include <memory>
#include <utility>

#include "weft/app/shared.h"

namespace weft::el {
class Tx;
}

namespace weft::app {

/// Reaches one window from any thread. What is asked before the window exists waits for it.
class WindowHandle {
 public:
  explicit WindowHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  void request(el::WindowRequest request) const;
  void focus() const;
  void minimize() const;
  void set_position(PixelPoint position) const;
  void place(const PlaceRequest& place) const;
  void set_frame(const el::FrameRequest& frame) const;
  void set_always_on_top(bool on_top) const;
  /// Where the desktop has no dock, this puts the window in the task bar or takes it out.
  void set_dock_icon(bool shown) const;
  /// Ends the application: `request(el::WindowRequest::Quit)`.
  void exit() const;

  bool shown() const { return shared_->shown; }
  Shared& shared() const { return *shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

/// Also reaches the window's state. Functions run on the main thread, in the order queued.
template <class State>
class AppHandle : public WindowHandle {
 public:
  using WindowHandle::WindowHandle;

  /// Queues `void change(State&, el::Tx&)`; a frame follows it.
  template <class Change>
  void update(Change change) const {
    update_if([change = std::move(change)](State& state, el::Tx& tx) mutable {
      change(state, tx);
      return true;
    });
  }

  /// Queues `bool change(State&, el::Tx&)`, which answers whether a frame is needed.
  template <class Change>
  void update_if(Change change) const {
    shared().update([change = std::move(change)](AnyState state, el::Tx& tx) mutable -> bool {
      return change(*state.as<State>(), tx);
    });
  }
};

}  // namespace weft::app
