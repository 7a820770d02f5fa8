/*
 * Counts surface events in a meter and publishes them to a record behind a mutex, which other
 * threads copy with `read`. Each counted event ends in `tick`, which updates the totals at once.
 * When a second or more has passed since the last measurement, it also derives rates from the
 * counts' growth and checks whether the surface is spinning.
 */
#include "weft/frame/surface_stats.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

namespace weft::frame::surface_stats {
namespace {

constexpr std::uint64_t spinning_per_second = 400;
constexpr auto stale_after = std::chrono::seconds(2);

std::uint64_t failures(const Counters& counters) {
  return counters[static_cast<std::size_t>(Counter::Occluded)] +
         counters[static_cast<std::size_t>(Counter::Timeout)] +
         counters[static_cast<std::size_t>(Counter::Outdated)];
}

}  // namespace

std::string to_string(Pacing pacing) {
  switch (pacing.kind) {
    case Pacing::Kind::Idle: return "idle";
    case Pacing::Kind::DisplayLink: return "display link";
    case Pacing::Kind::Unpaced: return "unpaced";
    case Pacing::Kind::Vsync: return "vsync";
    case Pacing::Kind::DisplayLinkFailed:
      return fmt::format("display link failed ({})", pacing.error);
  }
  return "idle";
}

SurfaceStats Shared::read(Clock::time_point now) const {
  const std::scoped_lock lock(mutex_);
  SurfaceStats copy = stats_;
  // Rates change only when something ticks, so a surface gone quiet would otherwise show its last
  // busy rates indefinitely.
  if (!copy.ticked || now - *copy.ticked > stale_after) copy.rates = {};
  return copy;
}

std::string line(const SurfaceStats& stats) {
  using enum Counter;
  return fmt::format(
      "{}: {} redraws/s ({} unpaced), {} presents/s, {} failed acquires/s (occluded {}, timeout "
      "{}, outdated {}), {} skipped/s, {} loop turns/s ({} wakes); totals {} presents, {} failed, "
      "{} skipped; pacing: {}",
      stats.label, stats.rate(Redraws), stats.rate(Unpaced), stats.rate(Presents),
      failures(stats.rates), stats.rate(Occluded), stats.rate(Timeout), stats.rate(Outdated),
      stats.rate(Skipped), stats.rate(LoopTurns), stats.rate(Wakes), stats.total(Presents),
      failures(stats.totals), stats.total(Skipped), to_string(stats.pacing));
}

SurfaceMeter::SurfaceMeter(std::string label, std::shared_ptr<Shared> stats, Clock::time_point now)
    : last_tick_(now), stats_(std::move(stats)) {
  // The parameter has been moved from by now, so the member is used. It must not be null.
  const std::scoped_lock lock(stats_->mutex_);
  stats_->stats_.label = std::move(label);
}

void SurfaceMeter::redraw(bool paced, Clock::time_point now) {
  ++count(Counter::Redraws);
  if (!paced && !timer_turn_) ++count(Counter::Unpaced);
  // One timer turn excuses one redraw: a second unpaced redraw before the next timer turn counts
  // as `Unpaced`.
  timer_turn_ = false;
  tick(now);
}

void SurfaceMeter::presented(Clock::time_point now) {
  ++count(Counter::Presents);
  tick(now);
}

void SurfaceMeter::skipped(Clock::time_point now) {
  ++count(Counter::Skipped);
  tick(now);
}

void SurfaceMeter::failed(Counter why, Clock::time_point now) {
  ++count(why);
  // A failed acquisition is also a skipped frame, so callers should not report it through
  // `skipped` as well.
  ++count(Counter::Skipped);
  tick(now);
}

void SurfaceMeter::turn(bool woke, bool timer, Clock::time_point now) {
  ++count(Counter::LoopTurns);
  if (woke) ++count(Counter::Wakes);
  // Kept over later turns until a redraw uses it up.
  timer_turn_ |= timer;
  tick(now);
}

void SurfaceMeter::set_pacing(Pacing pacing) {
  pacing_ = pacing;
  const std::scoped_lock lock(stats_->mutex_);
  stats_->stats_.pacing = pacing;
}

std::optional<std::string> SurfaceMeter::tick(Clock::time_point now) {
  std::string stats_line;
  {
    const std::scoped_lock lock(stats_->mutex_);
    SurfaceStats& shared = stats_->stats_;
    shared.totals = counters_;
    const std::chrono::duration<double> elapsed = now - last_tick_;
    // Returning here leaves the snapshot alone, so the interval goes on growing until it is long
    // enough.
    if (elapsed < std::chrono::seconds(1)) return std::nullopt;
    for (std::size_t at = 0; at < counter_count; ++at) {
      // Divides by the real interval, which may exceed a second: 900 redraws in 1.5 s give a rate
      // of 600.
      shared.rates[at] = static_cast<std::uint64_t>(
          std::llround(static_cast<double>(counters_[at] - snapshot_[at]) / elapsed.count()));
    }
    shared.ticked = now;
    const bool spinning = failures(shared.rates) > spinning_per_second ||
                          shared.rate(Counter::Unpaced) > spinning_per_second;
    // Counts measurements in a row above the limit; a rate of exactly 400 is not above it and
    // resets the count.
    spin_seconds_ = spinning ? spin_seconds_ + 1 : 0;
    // Formatted while the lock is held, but printed after its release, so readers do not wait for
    // the output.
    stats_line = line(shared);
  }
  snapshot_ = counters_;
  last_tick_ = now;
  // The order matters: the flag is set only once the count has reached 2, and from then on this
  // meter reports nothing more.
  if (spin_seconds_ < 2 || std::exchange(spin_reported_, true)) return std::nullopt;
  std::string message =
      fmt::format("weft: surface has spun for {} s, a bug in Weft: {}", spin_seconds_, stats_line);
  fmt::print(stderr, "{}\n", message);
  return message;
}

}  // namespace weft::frame::surface_stats
