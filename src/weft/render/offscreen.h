#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "weft/gpu/device.h"

namespace weft::render {

/// A target for frames that go to memory instead of a window.
class Offscreen {
 public:
  /// Takes the 8-bit RGBA and BGRA formats. Fails for a size that the device has no texture for.
  static std::expected<Offscreen, std::string> with_format(gpu::Device device, gpu::Extent size,
                                                           gpu::Format format);

  const gpu::Texture& texture() const { return texture_; }
  gpu::Extent size() const { return texture_.size(); }
  uint32_t padded_row_bytes() const;

  /// Waits for all that was submitted, and returns the frame as tightly packed RGBA rows.
  std::expected<std::vector<uint8_t>, std::string> read();

  // The same in steps, for those who read frames without waiting.

  gpu::Buffer create_readback_buffer() const;
  void copy_to(gpu::CommandEncoder& encoder, const gpu::Buffer& readback) const;
  /// The submission that holds the copy must have completed.
  std::vector<uint8_t> unpack(const gpu::Buffer& readback) const;

 private:
  Offscreen(gpu::Device device, gpu::Texture texture)
      : device_(std::move(device)), texture_(std::move(texture)) {}

  gpu::Device device_;
  gpu::Texture texture_;
  gpu::Buffer readback_;
};

}  // namespace weft::render
