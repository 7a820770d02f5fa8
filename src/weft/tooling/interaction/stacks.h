#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the watchdog saw of a stalled main thread, and how one frame's samples sum up.
namespace weft::tooling::interaction {

/// One symbolised frame of a sample.
struct Frame {
  std::shared_ptr<const std::string> name;
  /// In the program's own code, not a library's or the standard library's.
  bool own = false;
};

/// One sample of the watched thread.
struct Sampled {
  /// Innermost first, at most 32.
  std::vector<Frame> frames;
  /// User and system CPU time of the thread, in microseconds.
  std::uint64_t cpu_us = 0;
  /// Nanoseconds since the watchdog's epoch, plus 1.
  std::uint64_t time_ns = 0;
  /// The thread was not running.
  bool waiting = false;
};

/// One frame's samples, summed up.
struct Stacks {
  /// The share of the sampled interval the thread spent on a CPU.
  std::optional<double> share;
  /// Up to three hottest frames and their counts, most frequent first.
  std::vector<std::pair<std::string, std::uint32_t>> hot;
  /// Up to 16 frame names, innermost first, of one sample through the hottest frame.
  std::vector<std::string> stack;
  std::uint32_t samples = 0;
  std::uint32_t waiting = 0;

  static std::optional<Stacks> of(const std::vector<Sampled>& samples);
};

/// Samples the thread that arms it while a frame runs long.
class Sampler {
 public:
  virtual ~Sampler() = default;
  /// A frame step begins.
  virtual void arm() = 0;
  /// The frame's paint list is built: what was sampled of it, if anything.
  virtual std::optional<Stacks> disarm() = 0;
  /// The next action was slow before: sample it sooner.
  virtual void hurry() = 0;
};

}  // namespace weft::tooling::interaction
