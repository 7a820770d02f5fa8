// A recording session, shared by the view that shows its level and the side that captures its
// audio. In headless runs a fake microphone takes the capture's place and follows the virtual
// clock of the window it joined, which each frame step hands it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "weft/core/clock_followers.h"
#include "weft/events/live.h"
#include "weft/recorder/fake.h"
#include "weft/recorder/meter.h"
#include "weft/recorder/native.h"

namespace weft::recorder {

struct State {
  enum class Kind : std::uint8_t {
    /// The only state in which the position moves.
    Recording,
    /// An open recording that stands still.
    Paused,
    /// The microphone went away; what was recorded is kept.
    Interrupted,
    Failed,
  };
  Kind kind = Kind::Recording;
  /// Why, for interrupted and failed.
  std::string message;

  bool operator==(const State&) const = default;
};

/// A microphone made up for headless runs.
struct FakeSession {
  /// When the microphone goes away, in seconds of recording.
  std::optional<double> end;
  fake::Source source;
  std::string path;
  std::uint32_t sample_rate = 48000;
};

struct Control {
  /// The clock and the position at which this run of recording started.
  struct Anchor {
    double clock = 0;
    double position = 0;
  };
  std::optional<Anchor> anchor;
  /// Seconds recorded so far.
  double position = 0;
  State state;
  std::optional<FakeSession> fake;
  /// Follows the virtual clock of headless frames instead of the steady clock.
  bool virtual_clock = false;
  /// The virtual clock as the last frame handed it; none before the first.
  std::optional<double> clock;

  /// Moves the position with the clock while recording. A clock that went back starts a new run
  /// from the position.
  void advance();
};

/// A saved recording.
struct Recorded {
  std::string path;
  double seconds = 0;

  bool operator==(const Recorded&) const = default;
};

/// The level and the held peak, in decibels, from one update.
struct Levels {
  float level = Meter::floor_db;
  float peak = Meter::floor_db;
};

class Shared final : public ClockFollower {
 public:
  /// A session that starts recording. Without a fake microphone, the capture is the native
  /// recorder's behind `native`.
  explicit Shared(Control control, std::optional<native::Sender> native = std::nullopt);
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  /// Saves a fake recording that is still open, and stops the native recorder.
  ~Shared();

  /// One frame at `clock`: the fake microphone's end, or the meter fed the audio since the last
  /// frame.
  void follow(double clock);
  /// A session on the virtual clock follows it once it joins the clock of the window it records
  /// for.
  void follow_clock(double clock) override { follow(clock); }
  /// Tells the notifier of a new generation, outside every lock.
  void settle();
  /// Called on the thread that settles, once per generation.
  void set_notifier(std::function<void()> notifier);

  /// 0 for silence to 1 for full scale, for the meter's view.
  const live::Live<float>& level() const { return level_; }
  Levels levels() const;
  State state() const;
  double position() const;
  std::optional<Recorded> recorded() const;
  std::uint64_t generation() const;

  /// Starts this run of recording again at clock time 0, at the position reached: for a session
  /// that moves to a clock of its own.
  void restart_clock();

 private:
  void store_levels(Levels levels);
  /// Feeds the meter the fake microphone's audio up to `position`, in 10 ms chunks.
  void meter_until(double position);

  live::Live<float> level_{0.0f};

  mutable std::mutex control_mutex_;
  Control control_;
  Meter meter_;
  std::uint64_t metered_ = 0;
  std::optional<Recorded> recorded_;
  std::uint64_t generation_ = 0;

  std::atomic<std::uint64_t> levels_;

  std::mutex notifier_mutex_;
  std::shared_ptr<const std::function<void()>> notifier_;
  std::optional<std::uint64_t> told_;

  std::optional<native::Sender> native_;
};

}  // namespace weft::recorder
