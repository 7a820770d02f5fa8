#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "weft/gpu/commands.h"
#include "weft/gpu/device.h"
#include "weft/gpu/resources.h"

namespace weft::gpu {

/// Moves bytes into buffers and textures without ever waiting for the GPU. An idle buffer is
/// written in place; anything else is put into a recycled chunk of upload memory, and copied when
/// `flush` or `submit` is next called. Copies of a `Staging` share one belt, across threads too.
class Staging {
 public:
  struct Stats {
    /// Chunks that were written since the last flush, and chunks waiting for reuse.
    size_t active_chunks = 0;
    size_t free_chunks = 0;
    uint64_t pending_bytes = 0;
  };

  explicit Staging(Device device);

  void write_buffer(const Buffer& buffer, uint64_t offset, std::span<const std::byte> bytes);
  /// The rows in `bytes` start `bytes_per_row` apart, or one after the other where it is 0; a
  /// partial last row is ignored.
  void write_texture_rows(const Texture& texture, uint32_t first_row,
                          std::span<const std::byte> bytes, uint32_t bytes_per_row = 0);

  /// Records the pending copies where the encoder stands. The caller must submit it.
  void flush(CommandEncoder& encoder);
  /// Submits the pending copies, so that they run before whatever is submitted next.
  void submit();

  /// How many chunks were flushed into work that never ran. When the number grows, earlier writes
  /// may not have arrived.
  uint64_t lost() const;
  Stats stats() const;

 private:
  class Belt;
  std::shared_ptr<Belt> belt_;
};

}  // namespace weft::gpu
