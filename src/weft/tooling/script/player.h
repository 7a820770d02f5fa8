#pragma once

#include <span>

#include "weft/app/shared.h"
#include "weft/el/handler.h"
#include "weft/tooling/outcome.h"
#include "weft/tooling/script/event.h"

namespace weft::motion_gate {
class Sampler;
}

namespace weft::tooling::keycaps {
class Overlay;
}

namespace weft::tooling {

/// Plays a script into a runtime through the entry points that a real window uses.
class Player {
 public:
  Player(std::span<const Ev> events, runtime::Runtime& runtime, app::Shared& shared)
      : waiting_(events), runtime_(runtime), shared_(shared) {}

  /// Whether there is input at time 0, which needs the view to be committed before the first frame.
  bool starts_at_once() const;

  Outcome<> play_until(double time);
  /// Applies one event at a point of the window, at once: for hosts that route events themselves.
  Outcome<> apply(const Ev::Kind& kind, Point point, double time);
  /// Shows the keys and presses that follow on the overlay too.
  void show_on(keycaps::Overlay& overlay) { overlay_ = &overlay; }
  /// Tells the motion lint of every event it applies but marks.
  void note_inputs_in(motion_gate::Sampler& sampler) { sampler_ = &sampler; }
  /// What a "reopen" event runs, as a real window would with a window in sight.
  void reopen_with(el::Handler<bool(bool, el::Tx&)> hook) { reopen_ = std::move(hook); }
  /// The focus is on a password field, as it is when the keys queued now are routed.
  bool types_secret() const;

 private:
  Outcome<Point> locate(const Ev& event) const;

  std::span<const Ev> waiting_;
  runtime::Runtime& runtime_;
  app::Shared& shared_;
  Point press_origin_;
  Size size_before_resize_;
  keycaps::Overlay* overlay_ = nullptr;
  motion_gate::Sampler* sampler_ = nullptr;
  el::Handler<bool(bool, el::Tx&)> reopen_;
};

}  // namespace weft::tooling
