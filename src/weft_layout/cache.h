#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "weft/core/geometry.h"

namespace weft_layout {

/// The last few answers to one question about a box, by the question's two arguments.
template <class Answer, std::size_t capacity>
class Memo {
 public:
  /// Arguments are compared by their bits, so that an absent one (NaN) matches itself.
  const Answer* find(float a, float b) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (entries_[i].key == key(a, b)) return &entries_[i].answer;
    }
    return nullptr;
  }

  Answer remember(float a, float b, Answer answer) {
    if (count_ < capacity) ++count_;
    for (std::size_t i = count_ - 1; i > 0; --i) entries_[i] = entries_[i - 1];
    entries_[0] = {key(a, b), answer};
    return answer;
  }

 private:
  using Key = std::array<std::uint32_t, 2>;
  struct Entry {
    Key key;
    Answer answer;
  };

  static Key key(float a, float b) {
    return {std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)};
  }

  std::array<Entry, capacity> entries_{};
  std::uint32_t count_ = 0;
};

/// What the solver has found out about a box's content since the box or a descendant last changed.
struct CompactCache {
  /// Content widths, by available width and by the height that percentages resolve against.
  Memo<float, 4> widths;
  /// Content heights, by width and by the height at which columns wrap.
  Memo<float, 3> heights;
  /// A leaf's size when nothing limits it.
  std::optional<weft::Size> natural;
  /// Whether the content's width can follow from its height, as with an aspect ratio.
  std::optional<bool> width_follows_height;
  /// Whether the children are placed for the box's current size and inset.
  bool arranged = false;
  bool arranged_with_definite_height = false;
};

}  // namespace weft_layout
