/*
 * Drives one window's runtime through the turns of the event loop. A turn begins with fire_timers,
 * which takes up due retries and timers, and ends with run, which draws a requested frame or, out
 * of sight, steps the runtime without a picture; deadline tells when the next turn is needed.
 * Drawing steps the runtime, presents through the canvas, and requests another frame while
 * anything still moves. A miss goes to the pacer for a retry or waits for the link's next tick,
 * and an occluded surface also puts the window out of sight. What the steps ask of the window
 * gathers in requests_.
 */
#include "weft/window/frame_loop.h"

#include <algorithm>
#include <utility>

#include "weft/display/display_list.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/runtime.h"
#include "weft/window/deadline.h"
#include "weft/window/placement.h"

namespace weft::window {
namespace {

namespace command = runtime::host_command;

/// Seconds after which an application that never comes to rest counts as launched.
constexpr double kLaunchTime = 1;

}  // namespace

FrameLoop::FrameLoop(const platform::Platform& platform, runtime::Runtime& runtime,
                     const app::Description& description, Placement& placement, double origin,
                     std::function<void()> wake)
    : platform_(platform),
      runtime_(runtime),
      description_(description),
      placement_(placement),
      origin_(origin),
      wake_(std::move(wake)),
      presenter_(platform, runtime, description),
      meter_(description.key,
             description.surface_stats ? description.surface_stats
                                       : std::make_shared<frame::surface_stats::Shared>(),
             meter_now()) {
  // sight_ starts as Unseen and set_sight posts only on a change, so the runtime has to be told
  // here.
  runtime.post(command::SetVisible{false});
}

void FrameLoop::set_canvas(std::unique_ptr<Canvas> canvas) {
  // The times of the last frames come after them, and would come to nobody.
  if (canvas_ && description_.on_present_time) {
    for (const app::PresentTime& time : canvas_->settle_present_times(app::present_time_patience))
      description_.on_present_time(time);
  }
  canvas_ = std::move(canvas);
  awaiting_canvas_ = false;
  presenter_.forget();
  has_presented_ = false;
  // Those layers were the old renderer's.
  runtime_.forget_resident_layers();
}

// A Refused window also becomes Seen here, so a report from the desktop gets an occluded surface
// tried again before the pacer's retry is due.
void FrameLoop::set_in_sight(bool in_sight) {
  pacer_.reset();
  set_sight(in_sight ? Sight::Seen : Sight::Unseen);
}

// Runs already while the constructor initialises meter_, so it may use only members declared
// before that one, as platform_ is.
frame::surface_stats::Clock::time_point FrameLoop::meter_now() const {
  using frame::surface_stats::Clock;
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(platform_.now())));
}

void FrameLoop::set_ticks(std::function<void(bool)> switch_ticks) {
  if (link_) link_->stop();
  link_.reset();
  if (switch_ticks) link_.emplace(std::move(switch_ticks));
  set_pacing();
}

void FrameLoop::ticked(double target, double period) {
  if (link_ && link_->running()) link_->tick(target, period);
}

// materials_ has a value exactly while material_window_ is set. The other methods rely on it: they
// test materials_ alone before they dereference the window.
void FrameLoop::set_materials(platform::Window* window) {
  if (materials_ && material_window_) materials_->clear(*material_window_);
  materials_.reset();
  material_window_ = window;
  if (window) {
    materials_.emplace(system_material::mode_from_environment(),
                       platform_.capabilities().glass_materials);
  }
  runtime_.post(command::ShowMaterialsNatively{false});
  runtime_.post(command::TintNativeMaterials{platform_.capabilities().untinted_materials});
}

void FrameLoop::set_live(bool live) {
  live_ = live;
  if (live) {
    // The user's hand takes the frame from the animation.
    placement_.land();
    // Withdraws what the frame's animation asked for; draw asks for no transactions while live_ is
    // set.
    request_transactions(false);
  }
  if (materials_) materials_->set_live(*material_window_, live);
}

void FrameLoop::request_transactions(bool on) {
  if (materials_) materials_->set_requested(*material_window_, on);
}

// Only tells the meter which pace holds and changes none itself, so it has to follow each start or
// stop of the link and each change of sight.
void FrameLoop::set_pacing() {
  using enum frame::surface_stats::Pacing::Kind;
  meter_.set_pacing({!in_sight() ? Idle : link_ && link_->running() ? DisplayLink : Unpaced});
}

void FrameLoop::set_sight(Sight sight) {
  // The new sight is stored before anything else happens, because set_pacing and the posted
  // visibility below read it through in_sight().
  if (std::exchange(sight_, sight) == sight) return;
  if (link_ && sight != Sight::Seen) link_->stop();
  set_pacing();
  presenter_.forget();
  runtime_.cancel_timer_frame();
  runtime_.post(command::SetVisible{in_sight()});
  if (!in_sight()) {
    // Stays set for the life of the loop, and lets FirstFrame::check give up before its second has
    // passed.
    was_occluded_ = true;
    placement_.land();
    request_transactions(false);
    if (live_) set_live(false);
    return;
  }
  // What changed while nobody was looking appears without its animation.
  if (has_presented_) runtime_.post(command::Settle{});
  if (has_presented_) runtime_.post(command::Invalidate{});
  // Time spent out of sight must not reach the animations as one long step.
  clock_.hold(platform_.now());
  pacer_.request();
}

void FrameLoop::damaged() {
  presenter_.forget();
  request_frame();
}

void FrameLoop::request_frame() {
  runtime_.cancel_timer_frame();
  pacer_.request();
}

std::optional<double> FrameLoop::timer_deadline() const {
  // A frame that is on its way takes the timers with it.
  if (in_sight() && pacer_.requested() && !pacer_.retry_at()) return std::nullopt;
  const std::optional<double> wake = runtime_.output().timer_deadline;
  // The runtime counts from origin_: with an origin of 100, a wake at 2.5 is due at 102.5 on the
  // platform's clock.
  return wake ? std::optional(origin_ + *wake) : std::nullopt;
}

std::optional<double> FrameLoop::deadline() const {
  // Nothing paces a hidden window, so its request is due at once; run takes the request, which
  // keeps this from waking the loop again and again.
  if (!in_sight() && pacer_.requested()) return platform_.now();
  // A running link's ticks wake the loop for its frames, unless they are late.
  const bool ticks = link_ && link_->running() && !pacer_.retry_at();
  std::optional<double> frame = pacer_.frame_due();
  if (ticks) frame = pacer_.requested() ? std::optional(link_->overdue()) : std::nullopt;
  // The canvas calls wake_ when it is free. A frame left due until then would have the loop turn
  // without rest. Retries and timers still count.
  if (awaiting_canvas_) frame.reset();
  return earliest({frame, pacer_.retry_at(), timer_deadline()});
}

void FrameLoop::fire_timers() {
  const double now = platform_.now();
  // Read before the retry is taken, since taking it changes the deadline.
  const bool due = has_come(deadline(), now);
  meter_.turn(due, due, meter_now());
  // The retry is taken before the sight is looked at, so one that comes due in an Unseen window is
  // used up without a frame.
  if (pacer_.take_retry(now) && sight_ != Sight::Unseen) {
    set_sight(Sight::Seen);
    // After a miss that left the window Seen, set_sight returns early and requests nothing, so the
    // request is made here too.
    pacer_.request();
  }
  if (has_come(timer_deadline(), now)) timer_fired();
}

void FrameLoop::timer_fired() {
  using enum runtime::RestingWake;
  // No frame can be drawn now, or not before the retry, so the timer's work is done without one.
  if (!in_sight() || pacer_.retry_at()) return keep_moving();
  const runtime::RestingWake wake = runtime_.resting_wake();
  const bool needs_frame = wake != Sleep || runtime_.stale();
  // Sleep with nothing stale passes the timer by without a frame. Draw skips this call and leaves
  // the timer to the requested frame.
  if (wake != Draw) runtime_.resting_wake_frame(needs_frame);
  if (needs_frame) pacer_.request();
}

void FrameLoop::pass_on_present_times() {
  if (!canvas_) return;
  // Taken even when the application does not listen, so that they do not pile up.
  std::vector<app::PresentTime> times = canvas_->take_present_times();
  if (!description_.on_present_time) return;
  for (const app::PresentTime& time : times) description_.on_present_time(time);
}

void FrameLoop::run() {
  pass_on_present_times();
  // The canvas's word may have come in this turn.
  if (awaiting_canvas_) awaiting_canvas_ = canvas_ && canvas_->busy(wake_);
  if (in_sight()) {
    const double now = platform_.now();
    if (link_ && pacer_.requested() && !pacer_.retry_at()) {
      if (canvas_free()) draw_linked(now);
      return;
    }
    // The canvas is asked last, and only for a frame that is due: the question can step the
    // runtime and set awaiting_canvas_.
    if (has_come(pacer_.frame_due(), now) && canvas_free()) draw(now);
  } else if (pacer_.take_request()) {
    keep_moving();
    presenter_.report_skipped();
    meter_.skipped(meter_now());
  }
}

bool FrameLoop::canvas_free() {
  awaiting_canvas_ = canvas_ && canvas_->busy(wake_);
  if (!awaiting_canvas_) return true;
  // What the input asks for is done now, so the frame that the canvas takes next shows it, and
  // later input meets the state that it left.
  if (runtime_.output().actions_waiting) step_waiting();
  return false;
}

void FrameLoop::draw_linked(double now) {
  using enum DisplayLink::Next::Kind;
  // After a rest the first frame draws at once, and the link starts behind it.
  const bool defers = link_->defers_start(now);
  std::optional<double> target;
  if (!defers) {
    const DisplayLink::Next next = link_->next_frame(now);
    // The request stays with the pacer, so a later turn draws the frame.
    if (next.kind == Wait) return;
    if (next.kind == Target) target = next.time;
  }
  set_pacing();
  draw(now, target);
  if (defers && link_ && pacer_.requested()) {
    // Called for its effect on the link; the answer is dropped because this turn's frame has been
    // drawn.
    link_->next_frame(now);
    set_pacing();
  }
}

void FrameLoop::step(double idle, double frame) {
  runtime_.frame_split(idle, frame);
  // Merged, not assigned: several steps can run before the host collects, and none of their
  // requests may be lost.
  requests_.merge(runtime_.output().requests);
}

void FrameLoop::place_window(std::optional<double> time) {
  // The request is emptied as it is handed over, so a second call with no step in between does not
  // repeat it.
  placement_.carry_out(std::exchange(requests_.window.frame, std::nullopt), time);
}

void FrameLoop::draw(double now, std::optional<double> target) {
  const FrameStart started{now, thread_cpu_ms()};
  // begin_frame is evaluated even when there is a target, so the pacer hears of linked frames as
  // well.
  const double time = target.value_or(pacer_.begin_frame(now));
  // Carries out what steps since the last frame asked for, such as those run for input while the
  // canvas was busy.
  place_window(time);
  if (!live_) request_transactions(placement_.animating());
  placement_.step(time);
  runtime_.post(command::SetFrameSteady{placement_.steady()});

  const auto [idle, frame] = clock_.step(time, runtime_.animating());
  // Shown at the next refresh: what a video shows is the frame of that moment.
  runtime_.post(command::SetPresentsAt{std::max(now, pacer_.next_tick())});
  if (materials_) runtime_.post(command::ShowMaterialsNatively{materials_->attached()});
  step(idle, frame);
  const runtime::FrameOutput output = runtime_.output();
  if (materials_ &&
      materials_->update(*material_window_, output.transparent, !output.materials.empty())) {
    // The views take the place of the boxes that were just painted.
    runtime_.post(command::ShowMaterialsNatively{true});
    // Paints again with no time passing, or the animations would advance twice in one frame.
    step(0, 0);
  }
  meter_.redraw(link_ && link_->running(), meter_now());
  const auto outcome = present(started, target);
  // A miss ends the frame here, without on_frame. A window frame that the step asked for stays in
  // requests_ until the next place_window.
  if (!outcome) return missed(outcome.error());
  if (*outcome == Presenter::Outcome::Drawn) {
    meter_.presented(meter_now());
    ++presents_;
    // A frame that repeated the last one reached no screen, and spaces no later one.
    if (link_) link_->presented(now);
  }
  pacer_.presented();
  has_presented_ = true;
  if (!placement_.animating()) request_transactions(false);

  place_window(time);
  if (description_.on_frame) {
    const runtime::FrameOutput output = runtime_.output();
    description_.on_frame({.time = output.clock, .motion_time = output.motion_time});
  }
  pass_on_present_times();
  // Otherwise an unchanged picture could pass for a repeat and not reach the screen.
  if (continuous_) presenter_.forget();
  if (continuous_ || !settled()) pacer_.request();
  if (link_ && !pacer_.requested()) {
    link_->stop();
    set_pacing();
  }
  // Reached again by later frames too, which the canvas has to bear: GpuCanvas does its launch
  // work only the first time.
  if (!pacer_.requested() || now > origin_ + kLaunchTime) canvas_->end_launch();
}

std::expected<Presenter::Outcome, Missed> FrameLoop::present(FrameStart started,
                                                             std::optional<double> target) {
  if (!materials_) return presenter_.present(*canvas_, started, target);
  std::expected<Presenter::Outcome, Missed> outcome;
  const runtime::FrameOutput output = runtime_.output();
  materials_->present(*material_window_, output.materials, output.scale, [&] {
    // Attached views move with each frame, even one whose pixels repeat the last.
    outcome = presenter_.present(*canvas_, started, target, !materials_->attached());
  });
  return outcome;
}

void FrameLoop::missed(Missed why) {
  using frame::surface_stats::Counter;
  switch (why) {
    case Missed::Occluded: meter_.failed(Counter::Occluded, meter_now()); break;
    case Missed::Timeout: meter_.failed(Counter::Timeout, meter_now()); break;
    case Missed::Outdated: meter_.failed(Counter::Outdated, meter_now()); break;
    case Missed::Refused: meter_.skipped(meter_now()); break;
  }
  // The next tick of a running link tries again: a timeout needs no wait of its own.
  if (why == Missed::Timeout && link_ && link_->running()) {
    pacer_.request();
    return;
  }
  // Sets the retry before the sight changes. For an occluded surface that retry is what lets
  // fire_timers return the window from Refused to Seen.
  pacer_.missed(why, platform_.now());
  if (link_) {
    link_->stop();
    set_pacing();
  }
  if (why == Missed::Occluded) set_sight(Sight::Refused);
}

bool FrameLoop::settled() const {
  const std::optional<double> wake = runtime_.output().next_wake;
  // With an origin of 100, a wake at 2.5 and the next tick at 102.51, the timer falls within the
  // tick, so frames go on instead of stopping just before it.
  const bool timer_within_a_tick = wake && origin_ + *wake <= pacer_.next_tick();
  return !runtime_.animating() && !runtime_.stale() && !placement_.animating() &&
         !runtime_.output().live_changed && !timer_within_a_tick;
}

void FrameLoop::keep_moving() {
  const runtime::FrameOutput output = runtime_.output();
  if (!output.actions_waiting && !output.requests_waiting) {
    runtime_.poll_hidden();
  } else {
    step_in_place();
    // One more step for actions that still wait after the first. It is no loop, so an application
    // that keeps raising actions cannot hold up the turn.
    if (runtime_.output().actions_waiting) step_in_place();
  }
  place_window(std::nullopt);
  runtime_.post(command::ForgetMotionWait{});
}

void FrameLoop::step_in_place() {
  clock_.hold(platform_.now());
  step(0, 0);
  if (!in_sight()) runtime_.post(command::ForgetMotionWait{});
}

// Leaves clock_ alone, unlike step_in_place, so the next drawn frame still covers all the time
// since the last one.
void FrameLoop::step_waiting() {
  step(0, 0);
}

bool FrameLoop::draw_hidden() {
  // Drawn again at the next try.
  if (canvas_->busy(wake_)) return false;
  const double now = platform_.now();
  const FrameStart started{now, thread_cpu_ms()};
  runtime_.post(command::Settle{});
  runtime_.post(command::Invalidate{});
  runtime_.post(command::SetPresentsAt{now});
  step_in_place();
  place_window(std::nullopt);
  // A miss is not reported to the pacer; Launcher::run keeps the picture marked as outdated and
  // tries again at its own interval.
  const auto outcome = presenter_.present(*canvas_, started, std::nullopt);
  const bool drawn = outcome.has_value();
  if (outcome == Presenter::Outcome::Drawn) {
    meter_.presented(meter_now());
    ++presents_;
  }
  // A repeated picture counts as drawn though presents_ does not grow, and a miss does not undo an
  // earlier success.
  has_presented_ |= drawn;
  return drawn;
}

}  // namespace weft::window
