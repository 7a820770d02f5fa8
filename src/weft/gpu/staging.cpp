/*
 * Queues writes as copies out of upload chunks, and records them all into one encoder on a flush,
 * a submit or when too many bytes are pending. A chunk goes from active to the encoder's
 * completion, and from there to the free list for the next write. One lock guards the pending
 * state; the free list has its own and is shared with the completions, so it outlives the belt if
 * they do.
 */
#include "weft/gpu/staging.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <vector>

#include "base/fatal.h"

namespace weft::gpu {
namespace {

constexpr uint64_t kib = 1024;
constexpr uint64_t mib = 1024 * kib;
constexpr uint64_t max_pending_bytes = 16 * mib;
constexpr uint64_t min_chunk_bytes = 128 * kib;
constexpr uint64_t buffer_write_alignment = 8;

/// Chunks that the GPU is done with. It has a lock of its own, because completions also run while
/// the belt is submitting.
class FreeChunks {
 public:
  void give_back(Buffer chunk) {
    const std::lock_guard lock(mutex_);
    // A chunk that is turned away is just dropped, so one burst of large writes doesn't pin its
    // memory: four chunks of 1 MiB already fill the list.
    if (chunk.size() > max_chunk_bytes || chunks_.size() == max_count ||
        bytes_ + chunk.size() > max_bytes) {
      return;
    }
    bytes_ += chunk.size();
    chunks_.push_back(std::move(chunk));
  }

  /// Empty when no chunk is large enough.
  Buffer take(uint64_t size) {
    const std::lock_guard lock(mutex_);
    // Takes the first that fits, not the smallest.
    const auto found =
        std::ranges::find_if(chunks_, [&](const Buffer& chunk) { return chunk.size() >= size; });
    if (found == chunks_.end()) return {};
    Buffer chunk = std::move(*found);
    chunks_.erase(found);
    bytes_ -= chunk.size();
    return chunk;
  }

  size_t count() const {
    const std::lock_guard lock(mutex_);
    return chunks_.size();
  }

  // Atomic because completions raise it and `lost` reads it without taking a lock.
  std::atomic<uint64_t> lost = 0;

 private:
  static constexpr size_t max_count = 8;
  static constexpr uint64_t max_chunk_bytes = 1 * mib;
  static constexpr uint64_t max_bytes = 4 * mib;

  mutable std::mutex mutex_;
  std::vector<Buffer> chunks_;
  uint64_t bytes_ = 0;
};

struct ActiveChunk {
  Buffer buffer;
  uint64_t cursor = 0;
};

/// Room in a chunk.
struct Slice {
  Buffer chunk;
  uint64_t offset = 0;

  std::byte* data() const { return chunk.mapped().data() + offset; }
};

struct BufferCopy {
  Slice source;
  Buffer target;
  uint64_t target_offset = 0;
  uint64_t size = 0;
};

struct TextureCopy {
  BufferRows source;
  Texture target;
  Region rows;
};

}  // namespace

// The state that copies of a `Staging` share. Public methods take the lock and private ones expect
// it to be held, since the mutex is not recursive.
class Staging::Belt {
 public:
  explicit Belt(Device device) : device_(std::move(device)) {}

  void write_buffer(const Buffer& buffer, uint64_t offset, std::span<const std::byte> bytes) {
    const std::lock_guard lock(mutex_);
    // A copy that is still pending would land after a write in place, and undo it.
    const bool has_pending_copy = std::ranges::any_of(
        buffer_copies_, [&](const BufferCopy& copy) { return copy.target == buffer; });
    if (!has_pending_copy && write_if_idle(buffer, offset, bytes)) return;

    // May submit the older copies first, so the new copy is queued only afterwards, together with
    // the chunk that holds its bytes.
    Slice slice = reserve(bytes.size(), buffer_write_alignment);
    std::ranges::copy(bytes, slice.data());
    buffer_copies_.push_back({std::move(slice), buffer, offset, bytes.size()});
  }

  void write_rows(const Texture& texture, Region rows, std::span<const std::byte> bytes,
                  uint32_t source_row_bytes) {
    const uint32_t row_bytes = rows.size.width * bytes_per_texel(texture.format());
    // The source rows may have any stride, but in the chunk each row starts at a multiple of the
    // copy alignment.
    const uint32_t padded_row_bytes = round_up(row_bytes, copy_row_alignment);

    const std::lock_guard lock(mutex_);
    const Slice slice = reserve(uint64_t{padded_row_bytes} * rows.size.height, copy_row_alignment);
    for (size_t row = 0; row < rows.size.height; ++row) {
      std::ranges::copy(bytes.subspan(row * source_row_bytes, row_bytes),
                        slice.data() + row * padded_row_bytes);
    }
    texture_copies_.push_back({{slice.chunk, slice.offset, padded_row_bytes}, texture, rows});
  }

  void flush(CommandEncoder& encoder) {
    const std::lock_guard lock(mutex_);
    record(encoder);
  }

  void submit() {
    const std::lock_guard lock(mutex_);
    submit_pending();
  }

  uint64_t lost() const { return free_->lost; }

  Stats stats() const {
    const std::lock_guard lock(mutex_);
    return {active_.size(), free_->count(), pending_bytes_};
  }

 private:
  bool write_if_idle(const Buffer& buffer, uint64_t offset, std::span<const std::byte> bytes) {
    // The poll releases what finished work held, which may make the buffer idle for the second
    // try. If it is still in use, the caller stages the bytes instead of waiting.
    if (buffer.write_in_place(offset, bytes)) return true;
    device_.poll();
    return buffer.write_in_place(offset, bytes);
  }

  Slice reserve(uint64_t size, uint64_t alignment) {
    // Bounds what one batch holds. A single write above the limit still goes through, in a chunk
    // of its own size or more.
    if (pending_bytes_ + size > max_pending_bytes) submit_pending();
    pending_bytes_ += size;

    for (ActiveChunk& chunk : active_) {
      // Skips bytes up to the alignment: a cursor at 10 with alignment 8 gives offset 16. The
      // skipped bytes are not counted as pending.
      const uint64_t offset = round_up(chunk.cursor, alignment);
      if (offset + size > chunk.buffer.size()) continue;
      chunk.cursor = offset + size;
      return {chunk.buffer, offset};
    }

    Buffer chunk = free_->take(size);
    if (!chunk) {
      chunk = device_.create_buffer({.label = "weft staging",
                                     .size = std::max(std::bit_ceil(size), min_chunk_bytes),
                                     .use = BufferUse::Upload});
    }
    // The slice starts at 0, which suits any alignment, so the cursor is simply the size.
    active_.push_back({chunk, size});
    return {std::move(chunk), 0};
  }

  void submit_pending() {
    // Every pending copy has its bytes in an active chunk, so no active chunks means no copies.
    if (active_.empty()) return;
    CommandEncoder encoder = device_.create_command_encoder();
    record(encoder);
    device_.submit(std::move(encoder));
  }

  void record(CommandEncoder& encoder) {
    // Buffer copies keep the order of the writes, so the later of two overlapping writes wins.
    for (const BufferCopy& copy : buffer_copies_) {
      encoder.copy_buffer_to_buffer(copy.source.chunk, copy.source.offset, copy.target,
                                    copy.target_offset, copy.size);
    }
    for (const TextureCopy& copy : texture_copies_) {
      encoder.copy_buffer_to_texture(copy.source, copy.target, copy.rows);
    }
    for (ActiveChunk& chunk : active_) {
      // The chunk must not be reused before the GPU has read it, so only the completion gives it
      // back. It captures the free list and not the belt, which may be gone by then.
      encoder.on_completion([free = free_, buffer = std::move(chunk.buffer)](bool ran) mutable {
        if (ran) {
          free->give_back(std::move(buffer));
        } else {
          ++free->lost;
        }
      });
    }
    // Starts a new batch; the next write takes a free or new chunk, as the active ones now belong
    // to the completions.
    buffer_copies_.clear();
    texture_copies_.clear();
    active_.clear();
    pending_bytes_ = 0;
  }

  Device device_;
  std::shared_ptr<FreeChunks> free_ = std::make_shared<FreeChunks>();

  // Guards the members below it. `stats` takes the free list's lock while holding this one; the
  // free list never takes this one, so the two cannot deadlock.
  mutable std::mutex mutex_;
  std::vector<ActiveChunk> active_;
  std::vector<BufferCopy> buffer_copies_;
  std::vector<TextureCopy> texture_copies_;
  uint64_t pending_bytes_ = 0;
};

Staging::Staging(Device device) : belt_(std::make_shared<Belt>(std::move(device))) {}

void Staging::write_buffer(const Buffer& buffer, uint64_t offset,
                           std::span<const std::byte> bytes) {
  if (!bytes.empty()) belt_->write_buffer(buffer, offset, bytes);
}

void Staging::write_texture_rows(const Texture& texture, uint32_t first_row,
                                 std::span<const std::byte> bytes, uint32_t bytes_per_row) {
  const Extent size = texture.size();
  const size_t row_bytes = size_t{size.width} * bytes_per_texel(texture.format());
  const size_t stride = bytes_per_row == 0 ? row_bytes : bytes_per_row;
  base::require(stride >= row_bytes, "texture rows that overlap");
  // The last row needs only its own bytes, not a whole stride: with rows of 40 bytes and a stride
  // of 64, 168 bytes hold 3 rows and 167 hold 2.
  const size_t row_count = bytes.size() < row_bytes ? 0 : (bytes.size() - row_bytes) / stride + 1;
  if (row_count == 0) return;
  base::require(first_row + row_count <= size.height, "rows past the end of a texture");
  belt_->write_rows(texture, {{0, first_row}, {size.width, static_cast<uint32_t>(row_count)}},
                    bytes, static_cast<uint32_t>(stride));
}

void Staging::flush(CommandEncoder& encoder) {
  belt_->flush(encoder);
}

void Staging::submit() {
  belt_->submit();
}

uint64_t Staging::lost() const {
  return belt_->lost();
}

Staging::Stats Staging::stats() const {
  return belt_->stats();
}

}  // namespace weft::gpu
