/*
 * Makes the picture for a dragged item. `snapshot` draws the whole window into a texture of its
 * own, reads back the part under a rectangle and encodes it as a PNG; `shown_image` chooses
 * between that and the item's own picture, and lays the choice over the item's matte if it has
 * one. Failed steps give no snapshot or leave the picture as it was, without reporting an error.
 */
#include "weft/drag_out/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "weft/core/color.h"
#include "weft/render/png.h"
#include "weft/render/renderer.h"

namespace weft::drag_out {
namespace {

constexpr std::uint32_t pixel_bytes = 4;

std::uint32_t clamped(float pixels, std::uint32_t limit) {
  // Written as a negation so that a NaN gives 0 too. The limit is tested before the cast, which is
  // undefined for values out of range.
  if (!(pixels > 0)) return 0;
  return pixels >= static_cast<float>(limit) ? limit : static_cast<std::uint32_t>(pixels);
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

void unpremultiply(std::span<std::uint8_t> rgba) {
  for (std::size_t at = 0; at + pixel_bytes <= rgba.size(); at += pixel_bytes) {
    const unsigned alpha = rgba[at + 3];
    // Alpha 0 would divide by zero, and 255 changes nothing.
    if (alpha == 0 || alpha == 255) continue;
    for (std::size_t channel = 0; channel < 3; ++channel) {
      // Half of alpha is added to round to nearest: 64 at alpha 128 gives (16320 + 64) / 128 =
      // 128. A channel above its alpha would pass 255, hence the cap.
      rgba[at + channel] = static_cast<std::uint8_t>(
          std::min(255U, (rgba[at + channel] * 255U + alpha / 2) / alpha));
    }
  }
}

}  // namespace

std::optional<DragImage> snapshot(const gpu::Device& device, render::Renderer& renderer,
                                  gpu::Extent window, gpu::ClearColor clear, Rect rect,
                                  float scale) {
  // The sRGB variant is set aside for this test only; the texture below keeps the renderer's own
  // format.
  const gpu::Format format = gpu::without_srgb(renderer.format());
  if (format != gpu::Format::Rgba8Unorm && format != gpu::Format::Bgra8Unorm) return std::nullopt;
  if (!(scale > 0) || window.empty()) return std::nullopt;
  // Outward to whole pixels, so that every pixel the rectangle touches is in the picture.
  const std::uint32_t left = clamped(std::floor(rect.x * scale), window.width);
  const std::uint32_t top = clamped(std::floor(rect.y * scale), window.height);
  // With x 10.3, width 5 and scale 2, the edges 20.6 and 30.6 become 20 and 31, a crop 11 pixels
  // wide.
  const std::uint32_t right = clamped(std::ceil((rect.x + rect.width) * scale), window.width);
  const std::uint32_t bottom = clamped(std::ceil((rect.y + rect.height) * scale), window.height);
  if (right <= left || bottom <= top) return std::nullopt;
  const gpu::Extent crop{right - left, bottom - top};

  const gpu::Texture texture = device.create_texture(
      {"drag image", window, renderer.format(), {.attachment = true, .copy_source = true}});
  // Copied rows must start at aligned offsets, so the buffer's rows may be longer than the
  // picture's; the loop below drops the padding.
  const std::uint32_t pitch = gpu::round_up(crop.width * pixel_bytes, gpu::copy_row_alignment);
  const gpu::Buffer readback = device.create_buffer(
      {"drag image readback", std::uint64_t{pitch} * crop.height, gpu::BufferUse::Readback});
  gpu::CommandEncoder encoder = device.create_command_encoder();
  renderer.draw(encoder, texture, clear);
  encoder.copy_texture_to_buffer(texture, {.origin = {left, top}, .size = crop},
                                 {readback, 0, pitch});
  // The buffer may be read only once the GPU has finished the copy.
  if (!device.wait(renderer.submit(std::move(encoder)))) return std::nullopt;

  const std::size_t row_bytes = std::size_t{crop.width} * pixel_bytes;
  const std::span<const std::byte> padded = readback.mapped();
  std::vector<std::uint8_t> rgba(row_bytes * crop.height);
  for (std::size_t row = 0; row < crop.height; ++row) {
    std::memcpy(&rgba[row * row_bytes], &padded[row * pitch], row_bytes);
  }
  if (format == gpu::Format::Bgra8Unorm) {
    for (std::size_t at = 0; at < rgba.size(); at += pixel_bytes) std::swap(rgba[at], rgba[at + 2]);
  }
  unpremultiply(rgba);
  const auto png = render::encode_png(crop.width, crop.height, rgba);
  if (!png) return std::nullopt;
  // Size and point come from the whole-pixel crop, divided back by the scale, so the picture lies
  // exactly over what it was taken from: the crop above is 5.5 wide at x 10.
  return DragImage{
      .png = bytes_of(*png),
      .size = Size{static_cast<float>(crop.width) / scale, static_cast<float>(crop.height) / scale},
      .placement = DragImage::Placement::AtPoint,
      .point = {static_cast<float>(left) / scale, static_cast<float>(top) / scale}};
}

void flatten(std::span<std::uint8_t> rgba, Color matte) {
  const float ground[3] = {matte.r, matte.g, matte.b};
  for (std::size_t at = 0; at + pixel_bytes <= rgba.size(); at += pixel_bytes) {
    const float alpha = static_cast<float>(rgba[at + 3]) / 255;
    for (std::size_t channel = 0; channel < 3; ++channel) {
      const float linear = color::srgb_to_linear(static_cast<float>(rgba[at + channel]) / 255);
      // Mixed in linear light, with the matte's channels taken as linear already. Black at alpha
      // 51 over a ground of 1 gives 0.8, which encodes to 231; mixing the encoded bytes would give
      // 204.
      const float mixed = ground[channel] * (1 - alpha) + alpha * linear;
      const float encoded = std::round(color::linear_to_srgb(mixed) * 255);
      rgba[at + channel] = static_cast<std::uint8_t>(std::clamp(encoded, 0.0F, 255.0F));
    }
    rgba[at + 3] = 255;
  }
}

std::optional<DragImage> shown_image(const DragItem& item, std::optional<DragImage> snapshot) {
  // The item's own picture wins, and is copied, so flattening leaves the item unchanged.
  std::optional<DragImage> image = item.image ? item.image : std::move(snapshot);
  if (!image || !item.matte) return image;
  const std::string_view bytes(reinterpret_cast<const char*>(image->png.data()), image->png.size());
  auto decoded = render::decode_png(bytes);
  // A picture that cannot be decoded is shown with its transparency rather than dropped; the same
  // holds if encoding fails below.
  if (!decoded) return image;
  flatten(decoded->rgba, *item.matte);
  if (auto png = render::encode_png(decoded->width, decoded->height, decoded->rgba)) {
    image->png = bytes_of(*png);
  }
  return image;
}

}  // namespace weft::drag_out
