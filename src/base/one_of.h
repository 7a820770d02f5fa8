#pragma once

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string_view>

namespace base {

/// Whether `word` is among `words`, as in `is_one_of(role, {"list", "tree"})`.
constexpr bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::ranges::find(words, word) != words.end();
}

/// The same for a table of words.
constexpr bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::ranges::find(words, word) != words.end();
}

/// Whether `byte` is among `bytes`, as in `is_one_of(c, "+-")`.
constexpr bool is_one_of(char byte, std::string_view bytes) {
  return bytes.contains(byte);
}

}  // namespace base
