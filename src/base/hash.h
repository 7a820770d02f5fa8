#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

namespace base {

/// A fast multiplicative hash for cache keys. It has no seed, so it is no defence against chosen
/// keys, and its high bits are the well-mixed ones.
class FxHasher {
 public:
  template <class Word>
    requires std::integral<Word> || std::is_enum_v<Word>
  constexpr FxHasher& add(Word value) {
    if constexpr (std::is_enum_v<Word>) {
      return add(static_cast<std::underlying_type_t<Word>>(value));
    } else if constexpr (std::is_signed_v<Word>) {
      return add(static_cast<std::make_unsigned_t<Word>>(value));
    } else {
      state_ = (std::rotl(state_, 5) ^ std::uint64_t{value}) * 0x517cc1b727220a95;
      return *this;
    }
  }
  constexpr FxHasher& add(float value) { return add(std::bit_cast<std::uint32_t>(value)); }
  constexpr FxHasher& add(double value) { return add(std::bit_cast<std::uint64_t>(value)); }

  FxHasher& add(std::string_view text) {
    add(text.size());
    for (; text.size() >= 8; text.remove_prefix(8)) {
      std::uint64_t word;
      std::memcpy(&word, text.data(), 8);
      add(word);
    }
    std::uint64_t tail = 0;
    for (unsigned char byte : text) tail = tail << 8 | byte;
    return add(tail);
  }

  constexpr std::uint64_t finish() const { return state_; }

 private:
  std::uint64_t state_ = 0;
};

/// The `FxHasher` hash of some fields, in order.
constexpr std::uint64_t fx_hash(const auto&... fields) {
  FxHasher hasher;
  (hasher.add(fields), ...);
  return hasher.finish();
}

/// Lets a map with string keys be searched by view; pair it with `std::equal_to<>`.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>()(text);
  }
};

}  // namespace base
