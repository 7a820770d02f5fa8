/*
 * Times the outermost commit on a thread and prints a line on standard error when it took longer
 * than the budget. The watch clears the phase sums as it starts and reads them back as it ends;
 * the reporter then decides whether a line is due and words it.
 */
#include "weft/runtime/commit/budget.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

namespace weft::runtime {
namespace {

thread_local BudgetReporter reporter;
thread_local bool watching = false;

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Share {
  std::string_view name;
  double ms;
};

/// Of equal shares, the later stage.
Share largest_share(const PhaseTimes& phases) {
  using enum FramePhase;
  // The text time is part of the layout time, so it is taken off: layout 8 with text 5 leaves 3
  // for layout itself.
  const std::array shares{Share{"apply", phases[Apply]}, Share{"text", phases[Text]},
                          Share{"layout", std::max(phases[Layout] - phases[Text], 0.0)},
                          Share{"the view", phases[View]}};
  return std::ranges::max(shares, {}, &Share::ms);
}

}  // namespace

std::optional<std::string> BudgetReporter::report(double took_ms, double budget_ms,
                                                  const PhaseTimes& phases, CommitWhy why,
                                                  double now) {
  if (took_ms <= budget_ms) return std::nullopt;
  // After a line at 10.0 seconds, a slow commit at 10.4 is only counted, and one at 11.0 is
  // reported with "1 more".
  if (last_line_at_ && now - *last_line_at_ < 1) {
    ++suppressed_;
    return std::nullopt;
  }
  last_line_at_ = now;

  using enum FramePhase;
  std::string line = fmt::format(
      "weft: commit took {:.1f} ms, over WEFT_COMMIT_BUDGET_MS={}: view {:.1f}, layout {:.1f} "
      "(text {:.1f}), apply {:.1f} ms",
      took_ms, budget_ms, phases[View], phases[Layout], phases[Text], phases[Apply]);
  if (const Share most = largest_share(phases); most.ms > 0) {
    line += fmt::format("; most in {} ({:.0f}%)", most.name, 100 * most.ms / took_ms);
  }
  if (!why.empty()) line += fmt::format("; committed for {}", fmt::join(why.names(), ", "));
  if (suppressed_ > 0) {
    line +=
        fmt::format(" ({} more over budget since the last line)", std::exchange(suppressed_, 0));
  }
  return line;
}

BudgetWatch::BudgetWatch(CommitWhy why) : why_(why) {
  // The budget is asked for first, so without one the flag stays clear. An inner watch finds the
  // flag set and gets no start time, which makes its destructor leave the flag and the sums to the
  // outer one.
  if (!commit_budget_ms() || std::exchange(watching, true)) return;
  phase_sums().budget = {};
  started_at_ = seconds_now();
}

BudgetWatch::~BudgetWatch() {
  if (!started_at_) return;
  watching = false;
  const double now = seconds_now();
  if (const auto line = reporter.report(1000 * (now - *started_at_), *commit_budget_ms(),
                                        phase_sums().budget, why_, now)) {
    std::fputs((*line + "\n").c_str(), stderr);
  }
}

}  // namespace weft::runtime
