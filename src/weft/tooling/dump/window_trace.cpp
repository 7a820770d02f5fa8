/*
 * Chains a recorder onto the window's callbacks: the hook that was there before is moved into the
 * new one and still runs. Each frame report that isn't a skip is kept as it arrives, the end of a
 * frame turns the kept one into a trace entry, and present times gather in a shared list that the
 * trace empties through its callback. The trace opens at the first write, because its clock's
 * origin comes from the kept report.
 */
#include "weft/tooling/dump/window_trace.h"

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/try.h"
#include "weft/app/app_handle.h"
#include "weft/frame/surface_stats.h"

namespace weft::tooling {

void WindowTrace::attach(app::Description& window) {
  surface_stats_ = std::make_shared<frame::surface_stats::Shared>();
  window.surface_stats = surface_stats_;
  window.setup = [this, next = std::move(window.setup)](runtime::Runtime& runtime,
                                                        const app::Waker& waker) {
    runtime_ = &runtime;
    if (next) next(runtime, waker);
  };
  window.on_frame = [this, handle = app::WindowHandle(window.shared),
                     next = std::move(window.on_frame)](const app::FrameEnd& end) {
    if (next) next(end);
    // A failed write stays in outcome_: nothing more is written and the application is told to
    // exit. With no frame limit set the comparison is false, so the run goes on.
    if (outcome_) outcome_ = write();
    if (!outcome_ || ++frames_ == options_.frames) handle.exit();
  };
  window.on_frame_report =
      [this, next = std::move(window.on_frame_report)](const app::FrameReport& report) {
        if (next) next(report);
        if (report.kind != app::FrameReport::Kind::Skipped) report_ = report;
      };
  window.on_present_time =
      [this, next = std::move(window.on_present_time)](const app::PresentTime& time) {
        if (next) next(time);
        // Until the first write there is no origin to count from, so earlier present times are
        // dropped.
        if (!origin_) return;
        present_times_->push_back(
            {time.present_sequence, time.at ? std::optional(ms(*time.at)) : std::nullopt});
      };
}

double WindowTrace::ms(double seconds) const {
  return present_time::round_ms((seconds - *origin_) * 1000);
}

Outcome<> WindowTrace::write() {
  if (!options_.path) return {};
  if (!trace_) {
    base::require(runtime_ != nullptr, "a window is set up before its first frame");
    // Must be set before ms() is called, which dereferences it: with an origin of 10 s, 10.0165 s
    // becomes 16.5 ms.
    origin_ = report_.at;
    TRY_ASSIGN(trace_, Trace::open(*options_.path, *runtime_,
                                   {.wall_clock = true,
                                    .hz = report_.refresh_hz,
                                    .all = options_.all,
                                    .present_times = [times = present_times_] {
                                      return std::exchange(*times, {});
                                    }}));
  }
  if (!report_.present_sequence && !std::exchange(told_untimed_, true))
    fmt::print(stderr, "weft: trace: this surface reports no present times\n");
  trace_->frame(ms(report_.at), report_.step_ms + report_.submit_ms, report_.present_sequence,
                report_.target ? std::optional(ms(*report_.target)) : std::nullopt,
                report_.thread_ms);
  return {};
}

Outcome<> WindowTrace::finish() {
  if (!trace_ || !outcome_) return outcome_;
  fmt::print(stderr, "weft: frames {}\n", frame::surface_stats::line(surface_stats_->read()));
  const auto summary = trace_->finish();
  if (summary) fmt::print(stderr, "{}\n", summary->text());
  return {};
}

}  // namespace weft::tooling
