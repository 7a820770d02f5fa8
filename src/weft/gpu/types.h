#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace weft::gpu {

enum class Format : uint8_t {
  R8Unorm,
  Rg8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgb10a2Unorm,
  Rgba16Float,
  /// One channel, for masks.
  R16Float,
};

uint32_t bytes_per_texel(Format format);
bool is_srgb(Format format);
/// The format with the same bytes that reads and writes them without the sRGB curve.
Format without_srgb(Format format);
std::string_view name_of(Format format);

/// Rows of a copy between a buffer and a texture start at multiples of this many bytes.
inline constexpr uint32_t copy_row_alignment = 256;

template <class Number>
constexpr Number round_up(Number value, Number step) {
  return (value + step - 1) / step * step;
}

struct Extent {
  uint32_t width = 0;
  uint32_t height = 0;

  bool empty() const { return width == 0 || height == 0; }
  uint64_t area() const { return uint64_t{width} * height; }
  bool operator==(const Extent&) const = default;
};

struct Origin {
  uint32_t x = 0;
  uint32_t y = 0;

  bool operator==(const Origin&) const = default;
};

/// A rectangle of whole texels.
struct Region {
  Origin origin;
  Extent size;

  bool operator==(const Region&) const = default;
};

/// The place of a submission on its device's timeline. Later submissions compare greater.
enum class Submission : uint64_t {};

/// Shared ownership of a backend object; empty when default-constructed. Recorded work holds its
/// own references, so a handle may be dropped while the GPU still uses the object.
template <class Object>
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::shared_ptr<Object> object) : object_(std::move(object)) {}

  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const Handle&) const = default;

  /// For the backend only.
  const std::shared_ptr<Object>& object() const { return object_; }

 protected:
  std::shared_ptr<Object> object_;
};

}  // namespace weft::gpu
