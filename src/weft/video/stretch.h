// Sound played faster or slower at its own pitch.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace weft::video {

/// Changes the speed of interleaved 16-bit sound and keeps its pitch: windows of the input are
/// taken at the rate's pace and laid over each other at the normal pace, each one moved by a few
/// milliseconds to where its waveform best continues the last (a waveform-similarity
/// overlap-add). At rate 1 it copies. Output sample `n` plays the input near `n × rate`. One
/// thread at a time.
class Stretch {
 public:
  Stretch(int channels, int sample_rate);

  /// Starts again at `rate` (above 0), with nothing held.
  void restart(double rate);
  /// Takes input, and appends to `out` what is finished of the output.
  void push(std::span<const std::int16_t> samples, std::vector<std::int16_t>& out);
  /// The input ended: appends the rest of the output, as long as the input lasted at the rate.
  void finish(std::vector<std::int16_t>& out);

  double rate() const { return rate_; }

 private:
  /// Lays the window of the next output hop, if the input reaches far enough; `ending` pads it.
  bool step(std::vector<std::int16_t>& out, bool ending);
  /// Where, within the search range around `nominal`, the input best continues the last window.
  std::int64_t best_start(std::int64_t nominal) const;
  float mono(std::int64_t at) const { return mono_[static_cast<std::size_t>(at - base_)]; }
  /// Appends `frames` of the finished output, within what the input's length allows.
  void emit(std::size_t frames, std::vector<std::int16_t>& out);
  void drop_used_input();

  int channels_;
  /// Frames of output between windows; a window is twice that.
  std::int64_t hop_;
  /// How far a window may move from where the rate puts it.
  std::int64_t search_;
  std::vector<float> window_;
  double rate_ = 1;

  /// Input frames held, from `base_` on: interleaved, and mixed down for the search.
  std::vector<float> input_;
  std::vector<float> mono_;
  std::int64_t base_ = 0;
  std::int64_t pushed_ = 0;
  /// Windows laid so far, and where the last one began.
  std::int64_t windows_ = 0;
  std::int64_t last_ = 0;
  /// The output being summed: a window's length, of which the first hop is finished next.
  std::vector<float> sum_;
  std::int64_t emitted_ = 0;
};

}  // namespace weft::video
