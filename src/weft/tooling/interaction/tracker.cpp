/*
 * Measures an interaction from its input to its display and decides whether it was slow and why.
 * An action opens an interaction, further actions before the frame is built merge into it, and the
 * end of the build fixes its phases, CPU time and stacks. It then closes at once through finish,
 * or waits in a queue until its frame number is reported. Both ways end in close, which picks the
 * cause, feeds the roll-up and limits the reports. A frame without an interaction can still come
 * out of built as a slow frame.
 */
#include "weft/tooling/interaction/tracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <time.h>

#include "base/fatal.h"
#include "base/folders.h"
#include "base/number.h"
#include "base/utf8.h"
#include "weft/tooling/perf_warn/runq.h"

namespace weft::tooling::interaction {
namespace {

constexpr double kDefaultThresholdMs = 1000.0 / 60;
constexpr std::uint32_t kReportsPerWindow = 10;
constexpr double kRollPeriodSeconds = 60;

// Seconds in, milliseconds out; instants in reverse order give 0, not a negative time.
double ms_between(double from, double to) {
  return std::max(to - from, 0.0) * 1000;
}

class SystemClock final : public Clock {
 public:
  double now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Counts the calling thread, so two readings can be subtracted only if the same thread took
  // both.
  double thread_cpu_ms() const override {
    timespec time{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0)
      base::fatal("thread CPU clock unavailable");
    return double(time.tv_sec) * 1000 + double(time.tv_nsec) / 1e6;
  }
  bool overloaded() const override { return perf_warn::runq::overloaded(); }
};

}  // namespace

double slow_threshold_of(std::optional<std::string_view> setting) {
  if (!setting) return kDefaultThresholdMs;
  const auto value = base::parse_number<double>(base::utf8::trim(*setting));
  return value && *value > 0 ? *value : kDefaultThresholdMs;
}

double slow_threshold_ms() {
  static const double threshold = [] {
    const auto setting = base::environment_variable("WEFT_PERF_SLOW_MS");
    return slow_threshold_of(setting ? std::optional<std::string_view>(*setting) : std::nullopt);
  }();
  return threshold;
}

std::string_view to_string(Cause cause) {
  switch (cause) {
    case Cause::Cpu: return "cpu";
    case Cause::Blocked: return "blocked";
    case Cause::SchedulerWait: return "scheduler_wait";
    case Cause::Queued: return "queued";
  }
  return "cpu";
}

Cause classify(const std::optional<Stacks>& stacks, std::optional<double> ratio, bool overloaded) {
  const std::uint32_t samples = stacks ? stacks->samples : 0;
  const std::uint32_t waiting = stacks ? stacks->waiting : 0;
  // Blocked when more than half the samples found the thread waiting: 3 of 5 gives 5 < 6, while 2
  // of 4 gives 4 < 4 and goes on to the CPU share.
  if (samples > 0 && samples < 2 * waiting) return Cause::Blocked;
  // The measured ratio goes before the share estimated from the samples.
  const std::optional<double> share = ratio ? ratio : stacks ? stacks->share : std::nullopt;
  if (!share) return overloaded ? Cause::SchedulerWait : Cause::Cpu;
  if (*share >= 0.5) return Cause::Cpu;
  // Little CPU was used, yet the samples did not mostly show waiting. Two or more such samples, or
  // an overloaded machine, point to a thread that lacked a processor.
  return overloaded || samples > 1 ? Cause::SchedulerWait : Cause::Blocked;
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

Tracker::Tracker(const Clock& clock, Sampler* sampler, RollSink rolls, double threshold_ms)
    : clock_(clock), sampler_(sampler), rolls_(std::move(rolls)), threshold_ms_(threshold_ms) {}

// Sends the last, incomplete window. The clock is read here, so it must outlive the tracker.
Tracker::~Tracker() {
  roll(true);
}

std::optional<Finished> Tracker::frame_begins(bool actions_waiting) {
  std::optional<Finished> closed;
  // Nothing finished or queued this interaction after its build, so its build time stands in for
  // the encode time.
  if (timed_ && timed_->built) closed = finish(*timed_->built, std::nullopt);
  const double now = clock_.now();
  if (actions_waiting) {
    // Actions that already wait count from the start of the frame, and only then is the CPU clock
    // read.
    first_action_ = now;
    frame_ = Begun{clock_.thread_cpu_ms()};
  } else {
    first_action_.reset();
    frame_ = Begun{};
  }
  frame_start_ = now;
  frame_why_ = {};
  if (sampler_) sampler_->arm();
  return closed;
}

void Tracker::noted(Note note, std::optional<double> input, double started,
                    double handler_seconds) {
  if (!first_action_) first_action_ = started;
  const double first = *first_action_;
  double at = input.value_or(first);
  // The input is never later than the start of the work, so the time from input to display covers
  // the handling too.
  if (first < at) at = first;
  const double handler_ms = handler_seconds * 1000;

  // A built interaction takes no more actions; the note opens a new one and clears the phase sums.
  if (!timed_ || timed_->built) {
    const auto* begun = std::get_if<Begun>(&frame_);
    timed_ = Timed{.cpu_start = begun ? begun->cpu_ms : std::nullopt,
                   .input = at,
                   .started = first,
                   .note = std::move(note),
                   .handler_ms = handler_ms};
    PhaseSums& sums = phase_sums();
    sums.interaction = {};
    sums.interaction_active = true;
    return;
  }
  timed_->input = std::min(timed_->input, at);
  timed_->handler_ms += handler_ms;
  // The heaviest action names the interaction; at equal weight the earlier one stays.
  if (note.weight > timed_->note.weight) timed_->note = std::move(note);
}

bool Tracker::breached(const Note& note) const {
  return !breached_.empty() &&
         breached_.contains(rollup::signature(note.route, note.control, note.action));
}

void Tracker::committed(CommitWhy why) {
  frame_why_ |= why;
  if (timed_ && !timed_->built) {
    timed_->why |= why;
    ++timed_->commits;
  }
}

std::optional<SlowFrame> Tracker::built(std::uint32_t shaped, std::uint64_t nodes) {
  const CommitWhy why = frame_why_;
  first_action_.reset();
  // Disarmed before any return, so sampling does not run on past the build.
  std::optional<Stacks> stacks = sampler_ ? sampler_->disarm() : std::nullopt;
  const bool begun = std::holds_alternative<Begun>(frame_);
  frame_ = NoFrame{};
  const double now = clock_.now();

  if (timed_ && !timed_->built) {
    PhaseSums& sums = phase_sums();
    timed_->built = now;
    // Takes the sums and leaves them empty, so later work is not charged to this interaction.
    timed_->phases = std::exchange(sums.interaction, {});
    timed_->shaped = shaped;
    if (timed_->cpu_start) timed_->cpu_ms = clock_.thread_cpu_ms() - *timed_->cpu_start;
    if (stacks) timed_->stacks = std::move(stacks);
    sums.interaction_active = false;
    return std::nullopt;
  }
  // Needs a begun frame and at least one kept sample; a long frame without stacks is not reported.
  if (!begun || !stacks) return std::nullopt;
  if (ms_between(frame_start_, now) <= threshold_ms_) return std::nullopt;
  const Cause cause = classify(stacks, std::nullopt, clock_.overloaded());
  return SlowFrame{std::move(*stacks), frame_start_, now, nodes, why, cause};
}

std::optional<Finished> Tracker::finish(double encoded, std::optional<double> presented) {
  if (!timed_ || !timed_->built) return std::nullopt;
  // Emptying the slot lets the next action open a new interaction.
  return close(std::move(*std::exchange(timed_, std::nullopt)), encoded, presented);
}

bool Tracker::await_present(std::uint64_t sequence, double encoded, std::vector<Finished>& closed) {
  // More frames than a swapchain holds: the display will never tell of the oldest.
  constexpr std::size_t kLongestWait = 4;
  if (!timed_ || !timed_->built) return false;
  awaiting_.push_back({std::move(*std::exchange(timed_, std::nullopt)), sequence, encoded});
  // The fifth waiting interaction pushes out the oldest, which closes at its encode time.
  while (awaiting_.size() > kLongestWait) {
    Awaiting oldest = std::move(awaiting_.front());
    awaiting_.pop_front();
    closed.push_back(close(std::move(oldest.timed), oldest.encoded, std::nullopt));
    closed.back().sequence = oldest.sequence;
  }
  return true;
}

void Tracker::presented(std::uint64_t sequence, std::optional<double> presented,
                        std::vector<Finished>& closed) {
  while (!awaiting_.empty() && awaiting_.front().sequence <= sequence) {
    Awaiting front = std::move(awaiting_.front());
    awaiting_.pop_front();
    // With 7 and 8 waiting, news of 8 closes 7 without a present time and 8 with it. This relies
    // on sequence numbers that rise along the queue.
    const bool shown = front.sequence == sequence;
    closed.push_back(
        close(std::move(front.timed), front.encoded, shown ? presented : std::nullopt));
    closed.back().sequence = front.sequence;
  }
}

void Tracker::close_awaiting(std::vector<Finished>& closed) {
  if (awaiting_.empty()) return;
  presented(awaiting_.back().sequence, std::nullopt, closed);
}

Finished Tracker::close(Timed timed, double encoded, std::optional<double> presented) {
  const double end = std::max(*timed.built, encoded);
  // Instants are forced into order: built, then encoded, then shown. A missing present time falls
  // back to the end of the work.
  const double shown = std::max(end, presented.value_or(end));
  const double itp = ms_between(timed.input, shown);
  const double work = ms_between(timed.started, end);
  const bool slow = itp > threshold_ms_ || work > threshold_ms_;

  std::optional<Cause> cause;
  if (slow) {
    const std::optional<double> ratio =
        timed.cpu_ms && work > 0 ? std::optional(*timed.cpu_ms / work) : std::nullopt;
    // Slow for the user though the work was short. With a threshold of 16.7 ms, input at 0, start
    // at 10, end at 20 and display at 30 ms give 30 ms in total but 10 ms of work: queued.
    cause =
        work <= threshold_ms_ ? Cause::Queued : classify(timed.stacks, ratio, clock_.overloaded());
  }
  const bool scheduler_wait = cause == Cause::SchedulerWait;
  const Note& note = timed.note;
  rollup_.add(note.route, note.control, note.action, slow && !scheduler_wait, scheduler_wait, itp);
  // Waiting for the scheduler does not mark the signature, so a busy machine does not make later
  // samples start early.
  if (slow && !scheduler_wait)
    breached_.insert(rollup::signature(note.route, note.control, note.action));

  bool report = false;
  if (slow) {
    // The first slow interaction opens a window of one second and counts as 1. Counts 1 to 9 let
    // nine more through, ten in all, and the eleventh is not reported.
    if (!report_start_ || std::floor(shown - *report_start_) >= 1) {
      report_start_ = shown;
      report_count_ = 1;
      report = true;
    } else {
      report = report_count_++ < kReportsPerWindow;
    }
  }
  if (!roll_start_) roll_start_ = timed.input;
  const double built = *timed.built;
  return Finished{std::move(timed), built, end, shown, std::nullopt, report, cause};
}

void Tracker::roll(bool force) {
  if (!roll_start_ || rollup_.empty()) return;
  const double now = clock_.now();
  // Whole seconds are compared: at 59.9 the window stays open, at 60 it rolls.
  if (!force && std::floor(now - *roll_start_) < kRollPeriodSeconds) return;
  if (rolls_) rolls_(rollup_.drain(), *roll_start_, now);
  roll_start_.reset();
}

}  // namespace weft::tooling::interaction
