#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "weft/core/live_source.h"

namespace weft {

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const PixelSize&) const = default;
};

/// A shared, mutable RGBA image: every copy is the same image. Safe to use on any thread.
class Pixels {
 public:
  /// One level of a decoded image, with premultiplied alpha.
  struct Mip {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
  };

  struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Rows of sRGB-encoded pixels with straight alpha. Empty when there are `levels`.
    std::vector<std::uint8_t> rgba;
    /// A decoded image's levels, from the full size down.
    std::vector<Mip> levels;
    /// How often the image has been set.
    std::uint64_t generation = 0;
  };

  /// Read access to the frame. Writers wait for as long as it lives.
  class Locked {
   public:
    Locked(std::mutex& mutex, const Frame& frame) : lock_(mutex), frame_(&frame) {}
    const Frame& operator*() const { return *frame_; }
    const Frame* operator->() const { return frame_; }

   private:
    std::unique_lock<std::mutex> lock_;
    const Frame* frame_;
  };

  /// Equal signatures mean equal pixels.
  struct Signature {
    std::uint64_t id = 0;
    std::uint64_t generation = 0;

    bool operator==(const Signature&) const = default;
  };

  /// A new image of 0 by 0 pixels.
  Pixels();

  /// Replaces the image and wakes whoever shows it.
  void set(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);
  /// The same for a decoded image, which takes the size of its first level.
  void set_levels(std::vector<Mip> levels);

  /// Unique in the process and never 0.
  std::uint64_t id() const;
  PixelSize size() const;
  Signature signature() const;
  Locked lock() const;
  /// Notified after every change.
  std::shared_ptr<live::Source> source() const;

  /// Whether both are the same image.
  bool operator==(const Pixels&) const = default;

 private:
  struct Shared;

  void replace(Frame frame);

  std::shared_ptr<Shared> shared_;
};

}  // namespace weft
