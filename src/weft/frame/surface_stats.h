#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Counts what happens to a window's surface, and turns the counts into rates once a second.
namespace weft::frame::surface_stats {

using Clock = std::chrono::steady_clock;

/// How the window's frames are paced.
struct Pacing {
  enum class Kind : std::uint8_t { Idle, DisplayLink, Unpaced, Vsync, DisplayLinkFailed };

  Kind kind = Kind::Idle;
  /// For `DisplayLinkFailed`.
  std::int32_t error = 0;

  bool operator==(const Pacing&) const = default;
};
std::string to_string(Pacing pacing);

/// The counters, in the order of `Counter`.
enum class Counter : std::uint8_t {
  Redraws,
  Unpaced,
  Presents,
  Skipped,
  Occluded,
  Timeout,
  Outdated,
  LoopTurns,
  Wakes,
};
inline constexpr std::size_t counter_count = 9;
using Counters = std::array<std::uint64_t, counter_count>;

struct SurfaceStats {
  std::string label;
  Pacing pacing;
  std::optional<Clock::time_point> ticked;
  Counters totals{};
  /// Per second, as of `ticked`.
  Counters rates{};

  std::uint64_t total(Counter counter) const { return totals[static_cast<std::size_t>(counter)]; }
  std::uint64_t rate(Counter counter) const { return rates[static_cast<std::size_t>(counter)]; }
};

/// The record a meter publishes into and a trace reads from, on any thread.
class Shared {
 public:
  /// A copy, whose rates are zero when they were never taken or are more than 2 s old.
  SurfaceStats read(Clock::time_point now = Clock::now()) const;

 private:
  friend class SurfaceMeter;
  mutable std::mutex mutex_;
  SurfaceStats stats_;
};

/// The line that sums up a surface's statistics.
std::string line(const SurfaceStats& stats);

/// A window host's count of its surface, on the main thread.
class SurfaceMeter {
 public:
  SurfaceMeter(std::string label, std::shared_ptr<Shared> stats,
               Clock::time_point now = Clock::now());

  /// `paced` when the display link asked for it.
  void redraw(bool paced, Clock::time_point now = Clock::now());
  void presented(Clock::time_point now = Clock::now());
  void skipped(Clock::time_point now = Clock::now());
  /// A failed acquisition of the surface's next picture, as `Occluded`, `Timeout` or `Outdated`.
  void failed(Counter why, Clock::time_point now = Clock::now());
  /// An event-loop turn: `woke` when its wait ended by itself rather than at an event, `timer`
  /// when it began at a resume time asked for later than the wait's start.
  void turn(bool woke, bool timer, Clock::time_point now = Clock::now());
  void set_pacing(Pacing pacing);

  /// Updates the shared totals, and once a second the rates. Answers the spin line the first time
  /// that failures or unpaced redraws have run above 400 a second for two seconds in a row, after
  /// printing it.
  std::optional<std::string> tick(Clock::time_point now = Clock::now());

  const std::shared_ptr<Shared>& stats() const { return stats_; }

 private:
  std::uint64_t& count(Counter counter) { return counters_[static_cast<std::size_t>(counter)]; }

  Pacing pacing_;
  Clock::time_point last_tick_;
  std::shared_ptr<Shared> stats_;
  Counters counters_{};
  Counters snapshot_{};
  std::uint32_t spin_seconds_ = 0;
  bool timer_turn_ = false;
  bool spin_reported_ = false;
};

}  // namespace weft::frame::surface_stats
