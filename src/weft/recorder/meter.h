#pragma once

#include <span>

namespace weft::recorder {

/// A level meter fed 10 ms chunks: a smoothed mean square that rises fast and falls slowly, and a
/// peak that holds and then falls 20 dB a second.
struct Meter {
  /// The bottom of every scale here, in decibels.
  static constexpr double floor_db = -160;

  /// Decibels, never below `floor_db`.
  double peak = floor_db;
  double mean_square = 0;

  /// One chunk of samples at `sample_rate`. A sample that is not finite counts as 0.
  void push_samples(std::span<const float> samples, double sample_rate);
};

}  // namespace weft::recorder
