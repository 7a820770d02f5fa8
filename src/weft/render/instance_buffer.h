#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "weft/display/instance.h"
#include "weft/gpu/device.h"
#include "weft/gpu/staging.h"

namespace weft::render {

/// Records `begin` up to but excluding `end`.
struct InstanceRange {
  uint32_t begin = 0;
  uint32_t end = 0;

  uint32_t size() const { return end - begin; }
  bool operator==(const InstanceRange&) const = default;
};

/// A list of instances on the GPU, with a copy here, so that only what differs is uploaded.
class InstanceBuffer {
 public:
  explicit InstanceBuffer(gpu::Device device);

  void upload(std::span<const display::Instance> instances, gpu::Staging& staging);
  /// Makes the next upload a whole one.
  void forget() { uploaded_.clear(); }

  const gpu::Buffer& buffer() const { return buffer_; }
  std::span<const display::Instance> instances() const { return uploaded_; }
  /// What the last upload wrote.
  std::span<const InstanceRange> written() const { return written_; }

 private:
  void reserve(size_t count);
  void find_changes(std::span<const display::Instance> instances);
  void add_change(InstanceRange range);

  gpu::Device device_;
  gpu::Buffer buffer_;
  std::vector<display::Instance> uploaded_;
  std::vector<InstanceRange> written_;
};

}  // namespace weft::render
