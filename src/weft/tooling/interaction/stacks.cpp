/*
 * Sums up the samples of one frame: which frames were hot, one example stack, and how much of the
 * time went to the CPU.
 */
#include "weft/tooling/interaction/stacks.h"

#include <algorithm>

namespace weft::tooling::interaction {
namespace {

constexpr std::size_t kHot = 3;
constexpr std::size_t kStackDepth = 16;

// The innermost frame of the program's own code, else the innermost of all; null without frames.
// The pointer is into the sample.
const Frame* hot_frame(const Sampled& sample) {
  if (sample.frames.empty()) return nullptr;
  const auto own = std::ranges::find_if(sample.frames, &Frame::own);
  return own != sample.frames.end() ? &*own : &sample.frames.front();
}

}  // namespace

std::optional<Stacks> Stacks::of(const std::vector<Sampled>& samples) {
  if (samples.empty()) return std::nullopt;
  Stacks stacks;
  std::vector<std::pair<std::string, std::uint32_t>> counts;
  for (const Sampled& sample : samples) {
    const Frame* hot = hot_frame(sample);
    if (!hot) continue;
    const auto known =
        std::ranges::find(counts, *hot->name, &std::pair<std::string, std::uint32_t>::first);
    if (known != counts.end()) {
      ++known->second;
    } else {
      counts.emplace_back(*hot->name, 1);
    }
  }
  // Counts were added in order of first sight, and the stable sort keeps that order among equals.
  std::ranges::stable_sort(counts, std::greater(), &std::pair<std::string, std::uint32_t>::second);
  if (counts.size() > kHot) counts.resize(kHot);
  stacks.hot = std::move(counts);

  if (!stacks.hot.empty()) {
    const auto through = std::ranges::find_if(samples, [&](const Sampled& sample) {
      const Frame* hot = hot_frame(sample);
      return hot && *hot->name == stacks.hot.front().first;
    });
    // The search always succeeds, because the hottest name came from one of these same samples.
    for (const Frame& frame : through->frames) {
      if (stacks.stack.size() == kStackDepth) break;
      stacks.stack.push_back(*frame.name);
    }
  }
  stacks.samples = static_cast<std::uint32_t>(samples.size());
  stacks.waiting = static_cast<std::uint32_t>(std::ranges::count_if(samples, &Sampled::waiting));

  const Sampled& first = samples.front();
  const Sampled& last = samples.back();
  // Takes the samples as oldest first. At least a full microsecond must lie between them, or the
  // divisor would be zero. CPU time from 2000 to 5000 over 4,000,000 ns gives 3000 / 4000 = 0.75.
  if (samples.size() > 1 && last.time_ns >= first.time_ns + 1000) {
    const double busy = last.cpu_us > first.cpu_us ? double(last.cpu_us - first.cpu_us) : 0.0;
    stacks.share = busy / double((last.time_ns - first.time_ns) / 1000);
  }
  return stacks;
}

}  // namespace weft::tooling::interaction
