#pragma once

#include <cstdint>
#include <vector>

namespace weft_motion {

/// Records addressed by stable positions. Released positions are reused, the latest first.
template <class Record>
class Pool {
 public:
  std::uint32_t add(const Record& record) {
    if (free_.empty()) {
      records_.push_back(record);
      // Releasing happens inside frames, which must not allocate.
      free_.reserve(records_.capacity());
      return size() - 1;
    }
    const std::uint32_t index = free_.back();
    free_.pop_back();
    records_[index] = record;
    return index;
  }

  /// The record stays readable until its position is reused.
  void release(std::uint32_t index) { free_.push_back(index); }

  Record& operator[](std::uint32_t index) { return records_[index]; }
  const Record& operator[](std::uint32_t index) const { return records_[index]; }
  /// The number of positions ever handed out, released ones included.
  std::uint32_t size() const { return static_cast<std::uint32_t>(records_.size()); }

 private:
  std::vector<Record> records_;
  std::vector<std::uint32_t> free_;
};

}  // namespace weft_motion
