#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "weft/gpu/types.h"

namespace weft::gpu {

namespace vulkan {
struct Buffer;
struct QuerySet;
struct Sampler;
struct Texture;
}  // namespace vulkan

enum class BufferUse : uint8_t {
  Vertex,
  Uniform,
  Storage,
  /// Filled by the CPU through `Buffer::mapped`, and copied from.
  Upload,
  /// Copied into, and read by the CPU through `Buffer::mapped`.
  Readback,
};

struct BufferDesc {
  std::string_view label;
  uint64_t size = 0;
  BufferUse use = BufferUse::Vertex;
};

/// GPU memory whose contents are undefined until written. Any buffer can take part in copies.
class Buffer : public Handle<vulkan::Buffer> {
 public:
  using Handle::Handle;

  uint64_t size() const;

  /// The bytes of an upload or readback buffer. Leave them alone until the submissions that use
  /// the buffer have completed.
  std::span<std::byte> mapped() const;

  /// Writes from the CPU, unless the buffer is out of the CPU's reach or recorded work still uses
  /// it. Returns whether it wrote; `Staging` covers the other cases.
  bool write_in_place(uint64_t offset, std::span<const std::byte> bytes) const;
};

/// What a texture is for. Every texture that a device creates can also be copied into.
struct TextureUsage {
  bool sampled = false;
  bool attachment = false;
  bool copy_source = false;
  /// Allows `Texture::viewed_as`.
  bool other_formats = false;
};

struct TextureDesc {
  std::string_view label;
  Extent size;
  Format format = Format::Rgba8Unorm;
  TextureUsage usage;
};

/// A two-dimensional image seen in one format. A new texture reads as zeros.
class Texture : public Handle<vulkan::Texture> {
 public:
  using Handle::Handle;

  Extent size() const;
  Format format() const;
  TextureUsage usage() const;

  /// The same texels with or without the sRGB curve.
  Texture viewed_as(Format format) const;
};

enum class Filter : uint8_t { Nearest, Linear };

/// Clamps to the texture's edge.
class Sampler : public Handle<vulkan::Sampler> {
 public:
  using Handle::Handle;
};

/// Slots for the GPU times at which passes begin and end.
class QuerySet : public Handle<vulkan::QuerySet> {
 public:
  using Handle::Handle;

  /// The time in a slot, in nanoseconds from an arbitrary start; none until a pass that writes it
  /// has completed.
  std::optional<uint64_t> nanoseconds(uint32_t index) const;
};

/// Asks a pass to note its begin time in slot `first` and its end time in the next.
struct PassTiming {
  QuerySet queries;
  uint32_t first = 0;
};

}  // namespace weft::gpu
