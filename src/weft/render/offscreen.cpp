/*
 * Holds a texture to draw frames into and brings its pixels back to memory as RGBA. A call to read
 * makes the whole trip: copy to a readback buffer, submit, wait, unpack. The steps can also be run
 * apart with a buffer of the caller's. Rows are padded in the buffer to suit the GPU copy, and
 * unpack drops the padding.
 */
#include "weft/render/offscreen.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/core.h>

#include "base/fatal.h"

namespace weft::render {
namespace {

constexpr uint32_t pixel_bytes = 4;

bool is_bgra(gpu::Format format) {
  return gpu::without_srgb(format) == gpu::Format::Bgra8Unorm;
}

}  // namespace

std::expected<Offscreen, std::string> Offscreen::with_format(gpu::Device device, gpu::Extent size,
                                                             gpu::Format format) {
  base::require(is_bgra(format) || gpu::without_srgb(format) == gpu::Format::Rgba8Unorm,
                "an offscreen target has four 8-bit channels");
  if (size.empty() || std::max(size.width, size.height) > device.max_texture_side()) {
    return std::unexpected(
        fmt::format("cannot draw {}x{} pixels: each side must be between 1 and {}", size.width,
                    size.height, device.max_texture_side()));
  }
  gpu::Texture texture =
      device.create_texture({"offscreen", size, format, {.attachment = true, .copy_source = true}});
  return Offscreen(std::move(device), std::move(texture));
}

uint32_t Offscreen::padded_row_bytes() const {
  return gpu::round_up(size().width * pixel_bytes, gpu::copy_row_alignment);
}

std::expected<std::vector<uint8_t>, std::string> Offscreen::read() {
  // The buffer is made on first use and kept, which works because the target's size doesn't
  // change.
  if (!readback_) readback_ = create_readback_buffer();
  gpu::CommandEncoder encoder = device_.create_command_encoder();
  copy_to(encoder, readback_);
  if (!device_.wait(device_.submit(std::move(encoder)))) {
    return std::unexpected("the GPU device was lost");
  }
  return unpack(readback_);
}

gpu::Buffer Offscreen::create_readback_buffer() const {
  // Widened before the multiplication, which could overflow 32 bits for a large target.
  return device_.create_buffer(
      {"readback", uint64_t{padded_row_bytes()} * size().height, gpu::BufferUse::Readback});
}

void Offscreen::copy_to(gpu::CommandEncoder& encoder, const gpu::Buffer& readback) const {
  encoder.copy_texture_to_buffer(texture_, {.size = size()}, {readback, 0, padded_row_bytes()});
}

std::vector<uint8_t> Offscreen::unpack(const gpu::Buffer& readback) const {
  const size_t row_bytes = size_t{size().width} * pixel_bytes;
  const std::span<const std::byte> padded = readback.mapped();
  std::vector<uint8_t> rgba(row_bytes * size().height);
  for (size_t row = 0; row < size().height; ++row) {
    // Rows start padded_row_bytes apart in the buffer but row_bytes apart in the result: at width
    // 100, 400 bytes of each are copied.
    std::memcpy(&rgba[row * row_bytes], &padded[row * padded_row_bytes()], row_bytes);
  }
  if (is_bgra(texture_.format())) {
    // Swaps blue and red, so 10 20 30 255 becomes 30 20 10 255. Values of sRGB formats stay
    // encoded.
    for (size_t at = 0; at < rgba.size(); at += pixel_bytes) std::swap(rgba[at], rgba[at + 2]);
  }
  return rgba;
}

}  // namespace weft::render
