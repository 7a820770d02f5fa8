#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Where a frame's time goes. The pipeline's stages report here and the tooling reads the sums, so
// neither has to know the other.
namespace weft {

enum class FramePhase : std::uint8_t { View, Commit, Layout, Text, Paint, Apply };

/// Milliseconds for each phase.
struct PhaseTimes {
  std::array<double, 6> ms{};

  double& operator[](FramePhase phase) { return ms[static_cast<std::size_t>(phase)]; }
  double operator[](FramePhase phase) const { return ms[static_cast<std::size_t>(phase)]; }
};

/// One thread's sums. Whoever starts a measurement clears the sums it is going to read.
struct PhaseSums {
  /// Grows while a commit budget is configured.
  PhaseTimes budget;
  /// Grows while `interaction_active` is set.
  PhaseTimes interaction;
  bool interaction_active = false;
};

/// The calling thread's sums.
PhaseSums& phase_sums();

/// `WEFT_COMMIT_BUDGET_MS`, read once; absent unless it is a number above 0.
std::optional<double> commit_budget_ms();

/// Adds to the sums that are being collected, if any.
void add_phase_time(FramePhase phase, double ms);

/// Adds its own lifetime to a phase. It reads no clock while nothing is being collected.
class PhaseTimer {
 public:
  explicit PhaseTimer(FramePhase phase);
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;
  ~PhaseTimer();

 private:
  FramePhase phase_;
  std::optional<double> started_ms_;
};

}  // namespace weft
