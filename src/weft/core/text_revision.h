#pragma once

#include <cstddef>
#include <cstdint>

namespace weft {

/// Names one state of an editor's text, so that whatever lays it out can tell it from the last
/// without comparing or hashing the bytes. A number is never given twice in a process, so two
/// texts with one number hold the same bytes.
struct TextRevision {
  std::uint64_t number = 0;
  /// The revision that this one was made from by putting `inserted` bytes at `start` in place of
  /// `removed` bytes; 0 where it was not made from another by one such change.
  std::uint64_t after = 0;
  std::size_t start = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;

  /// A number that no revision had before. Main thread only.
  static std::uint64_t fresh();

  bool operator==(const TextRevision&) const = default;
};

}  // namespace weft
