/*
 * Folds each chunk of samples into a smoothed mean square and a falling peak, both weighted by the
 * time the chunk lasts.
 */
#include "weft/recorder/meter.h"

#include <algorithm>
#include <cmath>

namespace weft::recorder {
namespace {

constexpr double attack_seconds = 0.03;
constexpr double release_seconds = 0.3;
constexpr double peak_fall_db_per_second = 20;

}  // namespace

void Meter::push_samples(std::span<const float> samples, double sample_rate) {
  double loudest = 0;
  double sum = 0;
  for (const float sample : samples) {
    const double value = std::isfinite(sample) ? sample : 0.0;
    loudest = std::max(loudest, std::abs(value));
    sum += value * value;
  }
  const double seconds = static_cast<double>(samples.size()) / sample_rate;
  // An empty chunk leaves here, before the division by its size.
  if (!(seconds > 0)) return;
  double chunk = sum / static_cast<double>(samples.size());
  if (!std::isfinite(chunk)) chunk = 0;
  chunk = std::max(chunk, 0.0);
  const double tau = chunk > mean_square ? attack_seconds : release_seconds;
  // The share taken depends on the time passed: 10 ms moves about 28% of the way up, but 3% of the
  // way down.
  mean_square += (chunk - mean_square) * (1 - std::exp(-seconds / tau));

  double chunk_peak = floor_db;
  if (std::isfinite(loudest) && loudest > 0)
    chunk_peak = std::max(20 * std::log10(loudest), floor_db);
  // 10 ms lowers an old peak by 0.2 dB.
  peak = std::max({chunk_peak, peak - peak_fall_db_per_second * seconds, floor_db});
}

}  // namespace weft::recorder
