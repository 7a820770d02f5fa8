#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "weft/core/clock_followers.h"
#include "weft/el/handler.h"
#include "weft/runtime/frame/resting_wake.h"
#include "weft/runtime/host/requests.h"
#include "weft/runtime/host/titlebar.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/host_command.h"
#include "weft/runtime/host_event.h"
#include "weft/runtime/host_requests.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/settings.h"

namespace weft::runtime {

struct FrameOutput;
struct ElementInfo;
struct MaterialDraw;
class Stage;

/// One window's application state and everything that turns input into its frames.
///
/// It owns the parts and offers the host's entry points, which are all that a host sees of it:
/// the host hands it what happens to the window (`handle`) and what it wants of it (`post`), calls
/// `frame_split` for each frame, and reads its `output()`: what to draw, and what the frame asked
/// of the window. Everything belongs to the thread that made the runtime.
class Runtime {
 public:
  /// With the embedded fonts only.
  Runtime(Application application, const WindowSetup& env, Settings settings = {});
  Runtime(Application application, const WindowSetup& env, Settings settings,
          weft::text::TextSystem text);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // What happens to the window, and what the host wants of it.

  /// Answers whether the window needs a frame for it, or for window events whether the layout
  /// must be solved again, or whether an element waits to hear of a move; and what the event asks
  /// of the window at once.
  Handled handle(HostEvent event);
  /// Carried out, in order, before the runtime next does anything else.
  void post(HostCommand command);
  /// The height that the view's root wants, on a whole device pixel and at least 1.
  float content_height();

  // Frames. Times are seconds.

  /// Advances by `idle + frame` and paints. Input takes effect after the idle part, so motion that
  /// it starts is seen from its beginning. On the virtual clock, each timer wake inside the
  /// interval gets a step of its own. The output's requests are then what waited for the window at
  /// the end. Answers `animating()`.
  bool frame_split(double idle, double frame);
  bool frame(double seconds) { return frame_split(0, seconds); }
  /// Whether the last frame asked for another.
  bool animating() const;
  /// Whether input or a change is waiting for a frame.
  bool stale();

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

  /// The application that the runtime hosts: its state and the functions that work on it.
  const Application& hosted() const;
  /// Wraps the application's view in the stage's, as the playground does. The next frame runs it.
  void attach_stage(std::shared_ptr<Stage> stage);

  /// Takes the desktop's latest choice of fonts. Answers whether it changed them, in which case
  /// the next frame lays everything out again.
  bool follow_chosen_fonts();

  // What a frame leaves for the host.

  /// What the last frame painted, what the window shows around it and what the frame asked of
  /// the window; see `FrameOutput` for how long it holds.
  FrameOutput output();

  // For input and the renderer.

  /// The time right now, on the runtime's clock: for input, which arrives between frames.
  double now();
  /// The renderer that held the resident layers is gone; the next frame paints them anew.
  void forget_resident_layers();

  /// The window's virtual clock, which a recording joins to move with this window's frames, as
  /// audio elements do once a frame paints them. Every runtime has its own; on a real clock it
  /// never moves.
  ClockSubscription& media_clock();

  /// The elements that the last frame presented, in order, as tooling describes them.
  std::vector<ElementInfo> shown_elements();

  /// Changing the state through this calls for posting `host_command::Invalidate`.
  template <class State>
  State& state() {
    State* found = state_.as<State>();
    base::require(found != nullptr, "the runtime hosts a state of another type");
    return *found;
  }

 private:
  struct Whole;
  // Reads any part, for tooling and tests ("introspect.h").
  friend class Introspection;
  // Carries out what the tooling asks that no host does ("tool_edge.h").
  friend class ToolEdge;

  template <class Part>
  const Part& find() const {
    for (const AnyState& candidate : parts_) {
      if (const Part* found = candidate.as<Part>()) return *found;
    }
    base::fatal("the runtime has no such part");
  }
  template <class Part>
  Part& find() {
    return const_cast<Part&>(std::as_const(*this).find<Part>());
  }

  /// Makes the next frame run the view.
  void invalidate();
  /// Carries out what the host posted.
  void accept();
  /// Whether the next frame runs the view or lays it out again, which may move what it shows.
  bool layout_pending();
  void apply(HostCommand& command);
  /// Hands the event to its router; answers whether a frame is needed.
  bool route(HostEvent& event);
  /// Whether the event must wait for the next frame step, behind a click that it has yet to run.
  bool holds(const HostEvent& event) const;
  /// After a step, the input that waited for it, until one must wait again.
  void route_held();
  /// What waits for the host, taken out for the output of the step that just ended.
  HostRequests take_requests();
  ClipboardAsks take_clipboard_asks();
  /// The next menu is placed by an element that the next frame may move.
  bool popup_anchor_may_move();
  /// A menu waits that the next step would hand.
  bool popup_ready();
  /// Anything that the next step would hand.
  bool requests_waiting();
  /// Leave to write what the host edge writes of the shared records.
  Passkey<Runtime> edge_key() const;

  std::unique_ptr<Whole> whole_;
  std::vector<HostCommand> commands_;
  HostRequests handed_;
  struct Held {
    HostEvent event;
    /// When it was done.
    std::optional<double> at;
  };
  /// The user's input, in order, from a press that came while an earlier click waited for its
  /// step: the press is aimed at what that click leaves on screen, not at the tree from before it.
  std::vector<Held> held_;
  std::function<void(ClipboardAsks)> clipboard_flush_;
  bool hands_requests_;
  bool menus_at_rest_;
  bool visible_ = true;
  std::span<const AnyState> parts_;
  AnyState state_;
};

}  // namespace weft::runtime
