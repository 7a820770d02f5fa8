#pragma once

#include "weft/core/geometry.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct SystemAccent;

class TextFlights;

struct WindowEventsNeeds {
  const Lifecycle& lifecycle_;
  WindowEnv& env_;
  const Application& app_;
  Timeline& timeline_;
  Invalidation& invalidation_;
  CommitBudget& budget_;
  ActionSink& actions_;
  const NodeTree& tree_;
  weft_motion::Scene& scene_;
  LiveLatch& live_;
  InputClicks& clicks_;
  LayoutReads& reads_;
  Transactions& transactions_;
  KeyDispatch& keys_;
  Keyboard& keyboard_;
  PointerRouter& pointer_;
  WheelRouter& wheel_;
  Committer& committer_;
  TextFlights& text_flights_;
};

/// The host's entry points for what happens to the window. Sizes and positions are in points.
class WindowEvents : WindowEventsNeeds {
 public:
  explicit WindowEvents(WindowEventsNeeds needs) : WindowEventsNeeds(needs) {}

  // Each answers whether the layout must be solved again.
  /// A resize from outside, or a change of scale.
  bool set_viewport(Size viewport, float scale);
  /// A size that the host chose, as when it opens or places the window.
  bool change_viewport(Size viewport, float scale);
  /// The resize that the host asked for has arrived; what is at rest stays still.
  bool own_resize(Size viewport, float scale);

  /// Answers whether an element is waiting to hear of it.
  bool set_window_origin(Point origin);
  void set_system_accent(const SystemAccent& accent);
  void window_focus(bool focused);
  /// Live values and delayed motion wake only a visible window.
  void set_visible(bool visible);
  /// The window is about to be shown: the next commit applies without animation.
  void settle();

  /// The height that the view's root wants, on a whole device pixel and at least 1.
  float content_height();

 private:
  Passkey<WindowEvents> key() const { return Passkey<WindowEvents>(lifecycle_); }
  void focus_changed(bool focused);
};

}  // namespace weft::runtime
