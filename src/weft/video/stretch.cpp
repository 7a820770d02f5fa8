#include "weft/video/stretch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/fatal.h"
#include "base/number.h"

namespace weft::video {
namespace {

/// Windows 30 ms long, each free to move 10 ms: a voice's or an instrument's period fits in that.
constexpr double hop_seconds = 0.015;
constexpr double search_seconds = 0.010;
/// The search narrows in three passes: every `coarse`-th offset compared at every `coarse`-th
/// sample, then every other offset at every other sample around the best, then each offset next to
/// that at every sample.
constexpr std::int64_t coarse = 8;

}  // namespace

Stretch::Stretch(int channels, int sample_rate)
    : channels_(channels),
      hop_(std::max<std::int64_t>(std::lround(sample_rate * hop_seconds), 8)),
      search_(std::max<std::int64_t>(std::lround(sample_rate * search_seconds), coarse)) {
  if (channels < 1) base::fatal("a stretch needs a channel");
  // A raised cosine whose halves, laid a hop apart, add up to 1.
  window_.resize(static_cast<std::size_t>(2 * hop_));
  for (std::size_t n = 0; n < window_.size(); ++n) {
    window_[n] = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(n) /
                                                         static_cast<double>(hop_)));
  }
  restart(1);
}

void Stretch::restart(double rate) {
  if (!(rate > 0)) base::fatal("a stretch's rate must be above 0");
  rate_ = rate;
  input_.clear();
  mono_.clear();
  base_ = 0;
  pushed_ = 0;
  windows_ = 0;
  last_ = 0;
  sum_.assign(window_.size() * static_cast<std::size_t>(channels_), 0.0f);
  emitted_ = 0;
}

void Stretch::push(std::span<const std::int16_t> samples, std::vector<std::int16_t>& out) {
  const auto frames = static_cast<std::int64_t>(samples.size()) / channels_;
  if (rate_ == 1) {
    out.insert(out.end(), samples.begin(), samples.begin() + frames * channels_);
    pushed_ += frames;
    emitted_ += frames;
    return;
  }
  const std::size_t channels = static_cast<std::size_t>(channels_);
  const std::size_t held = mono_.size();
  input_.resize((held + static_cast<std::size_t>(frames)) * channels);
  mono_.resize(held + static_cast<std::size_t>(frames));
  for (std::size_t frame = 0; frame < static_cast<std::size_t>(frames); ++frame) {
    float mixed = 0;
    for (std::size_t channel = 0; channel < channels; ++channel) {
      const float sample = samples[frame * channels + channel];
      input_[(held + frame) * channels + channel] = sample;
      mixed += sample;
    }
    mono_[held + frame] = mixed;
  }
  pushed_ += frames;
  while (step(out, false)) {
  }
}

void Stretch::finish(std::vector<std::int16_t>& out) {
  if (rate_ == 1) return;
  const std::size_t before = out.size();
  const std::int64_t end = pushed_;
  while (std::llround(static_cast<double>(windows_ * hop_) * rate_) < end && step(out, true)) {
  }
  // The last window's second half, fading out.
  if (windows_ > 0) emit(static_cast<std::size_t>(hop_), out);
  // As long as the input lasts at the rate: what the windows laid past its end is cut off.
  const auto due = std::llround(static_cast<double>(end) / rate_);
  const std::size_t channels = static_cast<std::size_t>(channels_);
  if (emitted_ > due) {
    const std::size_t excess =
        std::min(static_cast<std::size_t>(emitted_ - due) * channels, out.size() - before);
    out.resize(out.size() - excess);
    emitted_ -= static_cast<std::int64_t>(excess / channels);
  } else {
    out.insert(out.end(), static_cast<std::size_t>(due - emitted_) * channels, 0);
    emitted_ = due;
  }
  input_.clear();
  mono_.clear();
  base_ = pushed_;
}

bool Stretch::step(std::vector<std::int16_t>& out, bool ending) {
  const std::int64_t length = 2 * hop_;
  const std::int64_t nominal = std::llround(static_cast<double>(windows_ * hop_) * rate_);
  const std::int64_t reach = windows_ == 0 ? nominal + length : nominal + search_ + length;
  if (reach > pushed_) {
    if (!ending) return false;
    // Past the end, the input is silence.
    const auto missing = static_cast<std::size_t>(reach - pushed_);
    input_.insert(input_.end(), missing * static_cast<std::size_t>(channels_), 0.0f);
    mono_.insert(mono_.end(), missing, 0.0f);
    pushed_ = reach;
  }
  const std::int64_t start = windows_ == 0 ? nominal : best_start(nominal);
  const std::size_t channels = static_cast<std::size_t>(channels_);
  for (std::int64_t n = 0; n < length; ++n) {
    // The first window has nothing to continue: it starts at full strength.
    const float weight = windows_ == 0 && n < hop_ ? 1.0f : window_[static_cast<std::size_t>(n)];
    const std::size_t from = static_cast<std::size_t>(start + n - base_) * channels;
    const std::size_t to = static_cast<std::size_t>(n) * channels;
    for (std::size_t channel = 0; channel < channels; ++channel) {
      sum_[to + channel] += weight * input_[from + channel];
    }
  }
  last_ = start;
  ++windows_;
  emit(static_cast<std::size_t>(hop_), out);
  drop_used_input();
  return true;
}

std::int64_t Stretch::best_start(std::int64_t nominal) const {
  // What would have followed the last window in the input: the next window should sound like it.
  const std::int64_t follows = last_ + hop_;
  const std::int64_t least = std::max(nominal - search_, base_);
  const std::int64_t most = nominal + search_;
  auto score = [&](std::int64_t start, std::int64_t stride) {
    double product = 0;
    double energy = 0;
    for (std::int64_t n = 0; n < hop_; n += stride) {
      const double candidate = mono(start + n);
      product += candidate * mono(follows + n);
      energy += candidate * candidate;
    }
    return product / std::sqrt(energy + 1.0);
  };
  std::int64_t best = std::clamp(nominal, least, most);
  auto refine = [&](std::int64_t around, std::int64_t reach, std::int64_t step) {
    double best_score = -std::numeric_limits<double>::infinity();
    for (std::int64_t start = std::max(around - reach, least);
         start <= std::min(around + reach, most); start += step) {
      if (const double found = score(start, step); found > best_score) {
        best_score = found;
        best = start;
      }
    }
  };
  refine(best, search_, coarse);
  refine(best, coarse - 1, 2);
  refine(best, 1, 1);
  return best;
}

void Stretch::emit(std::size_t frames, std::vector<std::int16_t>& out) {
  const std::size_t channels = static_cast<std::size_t>(channels_);
  for (std::size_t at = 0; at < frames * channels; ++at) {
    out.push_back(base::saturate_cast<std::int16_t>(std::round(sum_[at])));
  }
  emitted_ += static_cast<std::int64_t>(frames);
  std::move(sum_.begin() + static_cast<std::ptrdiff_t>(frames * channels), sum_.end(),
            sum_.begin());
  std::fill(sum_.end() - static_cast<std::ptrdiff_t>(frames * channels), sum_.end(), 0.0f);
}

void Stretch::drop_used_input() {
  const std::int64_t next = std::llround(static_cast<double>(windows_ * hop_) * rate_);
  const std::int64_t keep = std::min(next - search_, last_ + hop_);
  // Held input is moved down only once a good part of it is unused.
  if (keep - base_ < 4 * hop_) return;
  const std::size_t dropped = static_cast<std::size_t>(keep - base_);
  mono_.erase(mono_.begin(), mono_.begin() + static_cast<std::ptrdiff_t>(dropped));
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(
                                                    dropped * static_cast<std::size_t>(channels_)));
  base_ = keep;
}

}  // namespace weft::video
