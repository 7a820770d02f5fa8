#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "weft/frame/surface_stats.h"
#include "weft/runtime/host_requests.h"
#include "weft/window/display_link.h"
#include "weft/window/pacing.h"
#include "weft/window/presenter.h"
#include "weft/window/system_material.h"

namespace weft::window {

class Placement;

/// Keeps a window's runtime going: with paced frames while the window is in sight, and otherwise
/// by polling it and dispatching its input without drawing.
class FrameLoop {
 public:
  /// `origin` is the platform's time at which the runtime's real clock starts, and `wake` makes
  /// the event loop take a turn, from any thread.
  FrameLoop(const platform::Platform& platform, runtime::Runtime& runtime,
            const app::Description& description, Placement& placement, double origin,
            std::function<void()> wake);

  /// Null while there is no window. The canvas that goes first hands on the present times of
  /// its last frames, waiting a little for them.
  void set_canvas(std::unique_ptr<Canvas> canvas);
  Canvas* canvas() { return canvas_.get(); }
  void set_refresh_rate(double hertz) {
    pacer_.set_refresh_rate(hertz);
    presenter_.set_refresh_rate(hertz);
  }
  /// Draws at every refresh, needed or not.
  void set_continuous(bool continuous) { continuous_ = continuous; }
  /// Frames follow the desktop's ticks, which `switch_ticks` starts and stops; null when the
  /// window has none, and they follow the pacer's own timer.
  void set_ticks(std::function<void(bool)> switch_ticks);
  /// The desktop will show the next frame at `target`.
  void ticked(double target, double period);
  /// Where the desktop shows system materials itself beneath `window`'s pixels; null takes the
  /// views down.
  void set_materials(platform::Window* window);

  /// The user resizes the window by its frame; while that lasts, frames present in the
  /// transactions of the material views, and the window's frame animates no more.
  void set_live(bool live);
  bool live() const { return live_; }

  /// As the desktop reports it.
  void set_in_sight(bool in_sight);
  /// False also while the surface says otherwise.
  bool in_sight() const { return sight_ == Sight::Seen; }
  /// The desktop lost the window's pixels.
  void damaged();
  /// Something has changed or is waiting.
  void request_frame();

  /// At the start of every turn of the event loop: retries and the runtime's timers.
  void fire_timers();
  /// At the end of every turn: draws if a frame is due.
  void run();
  std::optional<double> deadline() const;

  /// A step in which no time passes.
  void step_in_place();
  /// A step that only runs the input that waits, on the clock as it stands.
  void step_waiting();
  /// What the frames asked of the window that the host has yet to carry out, each request once:
  /// the frame's own is carried out here, the rest by the host once a turn.
  runtime::HostRequests& requests() { return requests_; }
  /// Carries out the frames' request of the window's frame; with a `time`, it may animate.
  void place_window(std::optional<double> time);
  /// Prepares the picture of a window that is not shown. Answers whether it was drawn.
  bool draw_hidden();

  bool has_presented() const { return has_presented_; }
  /// How many frames the surface has taken.
  std::uint64_t presents() const { return presents_; }
  /// The window went out of sight, so its first frame is not worth waiting for.
  bool was_occluded() const { return was_occluded_; }

 private:
  enum class Sight : std::uint8_t {
    Unseen,
    /// The desktop shows the window, but its surface is occluded. Frames are retried.
    Refused,
    Seen,
  };

  void set_sight(Sight sight);
  /// Whether the canvas can take a frame now. While it would have to wait for the frame before,
  /// the input that waits runs, and the frame waits for the canvas to say that it is free.
  bool canvas_free();
  std::optional<double> timer_deadline() const;
  void timer_fired();
  void draw_linked(double now);
  void draw(double now, std::optional<double> target = std::nullopt);
  /// Whether the frames present in transactions because the window's frame animates.
  void request_transactions(bool on);
  /// With the material views in step.
  std::expected<Presenter::Outcome, Missed> present(FrameStart started,
                                                    std::optional<double> target);
  /// Only after the reports and the `on_frame` of the frames they concern.
  void pass_on_present_times();
  void set_pacing();
  void missed(Missed why);
  bool settled() const;
  void keep_moving();
  /// Steps the runtime, and keeps what the step asked of the window.
  void step(double idle, double frame);
  frame::surface_stats::Clock::time_point meter_now() const;

  const platform::Platform& platform_;
  runtime::Runtime& runtime_;
  const app::Description& description_;
  Placement& placement_;
  /// The zero of the runtime's clock.
  double origin_;

  std::unique_ptr<Canvas> canvas_;
  /// The canvas calls it from its own thread once it is free again.
  std::function<void()> wake_;
  /// A frame is due, but the canvas is busy with the one before: no frame is due until it is free.
  bool awaiting_canvas_ = false;
  FramePacer pacer_;
  std::optional<DisplayLink> link_;
  platform::Window* material_window_ = nullptr;
  std::optional<system_material::Materials> materials_;
  FrameClock clock_;
  Presenter presenter_;
  frame::surface_stats::SurfaceMeter meter_;
  runtime::HostRequests requests_;

  Sight sight_ = Sight::Unseen;
  bool continuous_ = false;
  bool live_ = false;
  bool has_presented_ = false;
  std::uint64_t presents_ = 0;
  bool was_occluded_ = false;
};

}  // namespace weft::window
