#include "weft/video/stretch.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace weft::video {
namespace {

constexpr int rate_hz = 48000;

/// Stereo: `hz` at a quarter of full scale, then, from `change` seconds on, silence.
std::vector<int16_t> tone(double hz, double seconds, double change = 1e9) {
  std::vector<int16_t> samples;
  const auto frames = static_cast<size_t>(seconds * rate_hz);
  for (size_t frame = 0; frame < frames; ++frame) {
    const double t = static_cast<double>(frame) / rate_hz;
    const auto value = static_cast<int16_t>(
        t < change ? std::lround(8192 * std::sin(2 * std::numbers::pi * hz * t)) : 0);
    samples.push_back(value);
    samples.push_back(value);
  }
  return samples;
}

/// Pushes `input` in pieces of `piece` frames, then finishes.
std::vector<int16_t> stretched(const std::vector<int16_t>& input, double rate, size_t piece) {
  Stretch stretch(2, rate_hz);
  stretch.restart(rate);
  std::vector<int16_t> out;
  for (size_t at = 0; at < input.size(); at += piece * 2) {
    const size_t count = std::min(piece * 2, input.size() - at);
    stretch.push(std::span(input).subspan(at, count), out);
  }
  stretch.finish(out);
  return out;
}

/// The left channel's frequency, from its rising zero crossings between `from` and `to` seconds.
double frequency(const std::vector<int16_t>& samples, double from, double to) {
  std::vector<double> crossings;
  for (auto frame = static_cast<size_t>(from * rate_hz) + 1;
       frame < static_cast<size_t>(to * rate_hz) && frame * 2 < samples.size(); ++frame) {
    const int before = samples[(frame - 1) * 2];
    const int now = samples[frame * 2];
    if (before < 0 && now >= 0) {
      crossings.push_back(static_cast<double>(frame - 1) + before / double(before - now));
    }
  }
  if (crossings.size() < 2) return 0;
  return (crossings.size() - 1) * double(rate_hz) / (crossings.back() - crossings.front());
}

/// The root mean square of the left channel between `from` and `to` seconds.
double loudness(const std::vector<int16_t>& samples, double from, double to) {
  double sum = 0;
  size_t count = 0;
  for (auto frame = static_cast<size_t>(from * rate_hz);
       frame < static_cast<size_t>(to * rate_hz) && frame * 2 < samples.size(); ++frame) {
    sum += double(samples[frame * 2]) * samples[frame * 2];
    ++count;
  }
  return count == 0 ? 0 : std::sqrt(sum / count);
}

TEST(Stretch, CopiesAtItsOwnSpeed) {
  const std::vector<int16_t> input = tone(440, 0.3);
  EXPECT_EQ(stretched(input, 1, 1000), input);
}

TEST(Stretch, KeepsThePitchAndTheLoudnessAndLastsAsTheRateSays) {
  const std::vector<int16_t> input = tone(440, 1);
  const double loud = loudness(input, 0, 1);
  for (const double rate : {0.5, 0.8, 1.25, 2.0, 3.0}) {
    const std::vector<int16_t> out = stretched(input, rate, 1024);
    const double lasts = 1 / rate;
    EXPECT_EQ(out.size(), 2 * static_cast<size_t>(std::llround(rate_hz / rate))) << rate;
    EXPECT_NEAR(frequency(out, 0, lasts - 0.05), 440, 2) << rate;
    // Windows laid out of step would cancel each other out in places.
    for (double at = 0; at + 0.1 < lasts - 0.05; at += 0.1) {
      EXPECT_NEAR(loudness(out, at, at + 0.1), loud, loud * 0.03) << rate << " at " << at;
    }
    // Its left and right channels stay the same sound.
    for (size_t sample = 0; sample + 1 < out.size(); sample += 2) {
      ASSERT_EQ(out[sample], out[sample + 1]) << rate;
    }
  }
}

TEST(Stretch, PlaysEachMomentOfTheInputAtItsTimeOverTheRate) {
  // The tone stops half a second in: at rate 2 the output goes silent a quarter in.
  const std::vector<int16_t> input = tone(440, 1, 0.5);
  for (const double rate : {0.5, 2.0}) {
    const std::vector<int16_t> out = stretched(input, rate, 700);
    const double stops = 0.5 / rate;
    EXPECT_GT(loudness(out, stops - 0.06, stops - 0.03), 2000) << rate;
    EXPECT_LT(loudness(out, stops + 0.03, stops + 0.06), 20) << rate;
  }
}

TEST(Stretch, GivesTheSameSoundHoweverItsInputComes) {
  const std::vector<int16_t> input = tone(330, 0.5);
  for (const double rate : {0.7, 1.6}) {
    EXPECT_EQ(stretched(input, rate, 1), stretched(input, rate, 48000)) << rate;
  }
}

}  // namespace
}  // namespace weft::video
