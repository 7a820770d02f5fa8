/*
 * Provides word lists that are hashed while compiling, so a look-up at run time builds and
 * allocates nothing. The set keeps a view of the list, and its slots hold offsets into that text.
 * One table serves exact and case-blind look-ups, because the hash ignores case and only the final
 * comparison differs.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/ascii.h"

namespace weft_kit::syntax::scan {

/// A hash set, made at compile time, of at most 128 words written with single spaces between them.
class WordSet {
 public:
  consteval explicit WordSet(std::string_view words) : words_(words) {
    for (std::size_t start = 0; start < words.size();) {
      // For the last word `find` gives npos, and the oversized count makes `substr` take the rest.
      const std::string_view word = words.substr(start, words.find(' ', start) - start);
      // A byte wraps from 255 to 0, which matches the 256 slots, so probing needs no bounds check.
      std::uint8_t index = hash(word);
      while (slots_[index].length != 0) ++index;
      slots_[index] = {static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(word.size())};
      start += word.size() + 1;
    }
  }

  bool has(std::string_view word) const {
    return any_candidate(word, [&](std::string_view known) { return known == word; });
  }
  bool has_ignoring_case(std::string_view word) const {
    return any_candidate(word, [&](std::string_view known) {
      return base::ascii::equal_ignoring_case(known, word);
    });
  }

 private:
  struct Slot {
    // An offset into `words_`; a length of 0 marks a free slot.
    std::uint16_t start = 0;
    std::uint16_t length = 0;
  };

  /// The same for either case of a letter.
  static constexpr std::uint8_t hash(std::string_view word) {
    // The low five bits are equal for both cases: "a" (0x61) and "A" (0x41) both give 1.
    const auto letter = [&](std::size_t at) { return static_cast<std::size_t>(word[at] & 0x1f); };
    return static_cast<std::uint8_t>(letter(0) * 67 + letter(word.size() / 2) * 29 +
                                     letter(word.size() - 1) * 11 + word.size() * 5);
  }

  template <class Equal>
  bool any_candidate(std::string_view word, Equal equal) const {
    // The hash reads the first and last letters, so an empty word must not reach it.
    if (word.empty()) return false;
    // Ends at the first free slot, so the table must never be full.
    for (std::uint8_t index = hash(word); slots_[index].length != 0; ++index) {
      if (equal({words_.data() + slots_[index].start, slots_[index].length})) return true;
    }
    return false;
  }

  std::string_view words_;
  std::array<Slot, 256> slots_{};
};

}  // namespace weft_kit::syntax::scan
