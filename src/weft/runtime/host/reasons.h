#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace weft::runtime {

/// Why a commit runs.
enum class CommitReason : std::uint8_t {
  Poll,
  Input,
  Layout,
  Read,
  Dirty,
  Relayout,
  Settle,
  Virtual,
  Route,
  Instant,
  LiveText,
};

/// Why the runtime keeps asking for frames.
enum class AnimReason : std::uint8_t {
  Tracks,
  Growth,
  Scroll,
  Reveal,
  Loop,
  ScaleSettle,
  Video,
  TextFlight,
  Live,
  VirtualFill,
};

std::string_view to_string(CommitReason reason);
std::string_view to_string(AnimReason reason);

/// A set of reasons; bit n stands for the enumerator with value n.
template <class Reason>
struct Reasons {
  std::uint16_t bits = 0;

  constexpr bool empty() const { return bits == 0; }
  constexpr bool has(Reason reason) const { return bits >> static_cast<int>(reason) & 1; }
  constexpr Reasons& add(Reason reason, bool applies = true) {
    bits |= static_cast<std::uint16_t>(applies << static_cast<int>(reason));
    return *this;
  }
  constexpr Reasons& operator|=(Reasons other) {
    bits |= other.bits;
    return *this;
  }
  /// The reasons in both sets.
  constexpr Reasons operator&(Reasons other) const {
    return {static_cast<std::uint16_t>(bits & other.bits)};
  }
  bool operator==(const Reasons&) const = default;

  /// Lowest bit first.
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> found;
    for (int bit = 0; bits >> bit; ++bit) {
      if (has(Reason(bit))) found.push_back(to_string(Reason(bit)));
    }
    return found;
  }
};

using CommitWhy = Reasons<CommitReason>;
using AnimSource = Reasons<AnimReason>;

}  // namespace weft::runtime
