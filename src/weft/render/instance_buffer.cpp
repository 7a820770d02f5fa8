/*
 * Mirrors a list of records in a GPU vertex buffer and writes just the parts that changed since
 * the last upload. A call to upload first makes room, then compares the new list with the CPU
 * copy, and last updates both the copy and the buffer from the same ranges. The copy has to match
 * what the buffer was given, so replacing the buffer also clears the copy.
 */
#include "weft/render/instance_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace weft::render {
namespace {

using display::Instance;

constexpr size_t least_capacity = 256;
/// Records are compared this many at a time, and changes this close together share a write.
constexpr uint32_t chunk = 64;

/// By their bits, as the GPU will see them.
bool same(const Instance* left, const Instance* right, size_t count = 1) {
  return std::memcmp(static_cast<const void*>(left), right, count * sizeof(Instance)) == 0;
}

}  // namespace

InstanceBuffer::InstanceBuffer(gpu::Device device) : device_(std::move(device)) {
  reserve(least_capacity);
}

void InstanceBuffer::upload(std::span<const Instance> instances, gpu::Staging& staging) {
  // Must come before the comparison: a new buffer empties the copy, which makes all records count
  // as changed.
  reserve(instances.size());
  find_changes(instances);
  // Shrinking drops the tail, so records that come back later count as new.
  uploaded_.resize(instances.size());
  for (const InstanceRange range : written_) {
    const auto changed = instances.subspan(range.begin, range.size());
    std::ranges::copy(changed, uploaded_.begin() + range.begin);
    staging.write_buffer(buffer_, range.begin * sizeof(Instance), std::as_bytes(changed));
  }
}

void InstanceBuffer::reserve(size_t count) {
  if (buffer_ && count * sizeof(Instance) <= buffer_.size()) return;
  buffer_ = device_.create_buffer({.label = "instances",
                                   .size = std::bit_ceil(count) * sizeof(Instance),
                                   .use = gpu::BufferUse::Vertex});
  forget();
}

void InstanceBuffer::find_changes(std::span<const Instance> instances) {
  written_.clear();
  const auto count = static_cast<uint32_t>(instances.size());
  const auto common = std::min(count, static_cast<uint32_t>(uploaded_.size()));
  const auto unchanged = [&](uint32_t index) { return same(&instances[index], &uploaded_[index]); };

  for (uint32_t start = 0; start < common; start += chunk) {
    InstanceRange range{start, std::min(start + chunk, common)};
    // Past this test the chunk holds a difference, which stops both loops below before they leave
    // it.
    if (same(&instances[start], &uploaded_[start], range.size())) continue;
    while (unchanged(range.begin)) ++range.begin;
    while (unchanged(range.end - 1)) --range.end;
    add_change(range);
  }
  if (common < count) add_change({common, count});
}

void InstanceBuffer::add_change(InstanceRange range) {
  // Changes at 0 to 10 and 70 to 80 become one write of 0 to 80, as 70 is within 10 + 64; the
  // unchanged records between are sent again.
  if (!written_.empty() && range.begin <= written_.back().end + chunk) {
    written_.back().end = range.end;
  } else {
    written_.push_back(range);
  }
}

}  // namespace weft::render
