#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "weft/core/phase_timer.h"
#include "weft/runtime/host/reasons.h"
#include "weft/tooling/interaction/names.h"
#include "weft/tooling/interaction/rollup.h"
#include "weft/tooling/interaction/stacks.h"

// Times each interaction from the input that began it to the frame that shows its result, and
// says which were slow and why. Instants are seconds on the monotonic clock, given by the caller.
namespace weft::tooling::interaction {

using names::Name;
using runtime::CommitWhy;

/// `WEFT_PERF_SLOW_MS` when it is a number above 0, else 1000/60.
double slow_threshold_of(std::optional<std::string_view> setting);
/// The process's threshold, read once.
double slow_threshold_ms();

enum class Cause : std::uint8_t { Cpu, Blocked, SchedulerWait, Queued };
std::string_view to_string(Cause cause);

/// One handled action, named.
struct Note {
  Name route, control;
  /// The kind of handler: "on_press", "key", "paste".
  std::string_view action;
  /// 1 hover and movement, 2 drags, wheel and gestures, 3 discrete actions.
  std::uint8_t weight = 0;
};

/// The interaction being timed.
struct Timed {
  std::optional<double> cpu_start, cpu_ms;
  std::optional<Stacks> stacks;
  double input = 0, started = 0;
  std::optional<double> built;
  PhaseTimes phases;
  std::uint32_t shaped = 0;
  Note note;
  double handler_ms = 0;
  std::uint32_t commits = 0;
  CommitWhy why;
};

struct Finished {
  Timed timed;
  double built = 0, encoded = 0, presented = 0;
  /// The number of the frame that showed it, where it waited to be seen.
  std::optional<std::uint64_t> sequence;
  /// To be exported as slow.
  bool report = false;
  std::optional<Cause> cause;
};

/// A slow interaction as the exporter writes it.
struct Slow {
  std::optional<double> cpu_ms;
  std::optional<Stacks> stacks;
  /// Normalised key paths and how many of their nodes were built afresh, largest first.
  std::vector<std::pair<Name, std::uint64_t>> rebuilt;
  double input = 0, started = 0, built = 0, encoded = 0, presented = 0;
  Name route, control;
  std::string_view action;
  double handler_ms = 0;
  PhaseTimes phases;
  std::uint64_t nodes = 0, reused_nodes = 0;
  /// The sum of the rebuilt runs' counts: 0 where nothing was committed.
  std::uint64_t rebuilt_nodes = 0;
  std::uint32_t commits = 0, shaped = 0;
  CommitWhy why;
  Cause cause = Cause::Queued;
};

/// A long frame with no interaction to blame.
struct SlowFrame {
  Stacks stacks;
  double start = 0, built = 0;
  std::uint64_t nodes = 0;
  CommitWhy why;
  Cause cause = Cause::Cpu;
};

/// Why a slow stretch was slow, from its samples and, when measured, its CPU share.
Cause classify(const std::optional<Stacks>& stacks, std::optional<double> ratio, bool overloaded);

/// Where the tracker reads time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;
  /// The calling thread's CPU time in milliseconds.
  virtual double thread_cpu_ms() const = 0;
  /// Whether the machine has more runnable work than processors.
  virtual bool overloaded() const = 0;
};

/// The monotonic clock and the calling thread's CPU clock.
const Clock& system_clock();

/// One runtime's tracker. Used on the runtime's thread only.
class Tracker {
 public:
  /// Receives the roll-ups: the rolls, the window's start and end.
  using RollSink = std::function<void(std::vector<rollup::Roll>, double, double)>;

  Tracker(const Clock& clock, Sampler* sampler, RollSink rolls,
          double threshold_ms = slow_threshold_ms());
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;
  ~Tracker();

  std::optional<Finished> frame_begins(bool actions_waiting);
  void noted(Note note, std::optional<double> input, double started, double handler_seconds);
  /// The note's signature was slow before.
  bool breached(const Note& note) const;
  void committed(CommitWhy why);
  std::optional<SlowFrame> built(std::uint32_t shaped, std::uint64_t nodes);
  std::optional<Finished> finish(double encoded, std::optional<double> presented);
  /// The built interaction waits until the frame numbered `sequence`, handed to the display at
  /// `encoded`, is seen. Answers whether one waits, and closes without a present time those that
  /// have waited for more frames than a display keeps.
  bool await_present(std::uint64_t sequence, double encoded, std::vector<Finished>& closed);
  /// The frame numbered `sequence` reached the screen at `presented`, or was never shown: closes
  /// the interaction that waited for it, and any that waited for an earlier one.
  void presented(std::uint64_t sequence, std::optional<double> presented,
                 std::vector<Finished>& closed);
  /// Closes, without a present time, every interaction that still waits.
  void close_awaiting(std::vector<Finished>& closed);
  void roll(bool force);

  names::Names& names() { return names_; }
  /// Node runs that the latest commit copied, and those it built afresh; the runtime side fills
  /// and empties both. Both are empty while nothing was committed.
  std::vector<std::pair<std::uint64_t, std::uint64_t>>& reused() { return reused_; }
  std::vector<std::pair<std::uint64_t, std::uint64_t>>& rebuilt() { return rebuilt_; }
  double threshold_ms() const { return threshold_ms_; }

 private:
  struct NoFrame {};
  struct Begun {
    std::optional<double> cpu_ms;
  };

  const Clock& clock_;
  Sampler* sampler_;
  RollSink rolls_;
  double threshold_ms_;

  struct Awaiting {
    Timed timed;
    std::uint64_t sequence = 0;
    double encoded = 0;
  };

  Finished close(Timed timed, double encoded, std::optional<double> presented);

  std::optional<Timed> timed_;
  /// Oldest first.
  std::deque<Awaiting> awaiting_;
  double frame_start_ = 0;
  std::variant<NoFrame, Begun> frame_ = NoFrame{};
  names::Names names_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reused_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> rebuilt_;
  std::optional<double> roll_start_;
  std::optional<double> first_action_;
  std::optional<double> report_start_;
  std::uint32_t report_count_ = 0;
  rollup::Rollup rollup_;
  std::set<std::uint64_t> breached_;
  CommitWhy frame_why_;
};

}  // namespace weft::tooling::interaction
