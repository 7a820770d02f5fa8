// Fixed sets of keywords, searched without regard to case, that hand back the set's own
// spelling of the word they find, so that the parser and printer keep to the source's text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillet_policy/sql/word.h"

namespace quillet_policy::sql {

/// Words between blanks, as the source writes them: a literal, or a constant made of one.
class WordList {
 public:
  template <std::size_t size>
  consteval WordList(const char (&literal)[size])  // NOLINT(google-explicit-constructor)
      : words_(literal, size - 1) {
    if (literal[size - 1] != '\0' || !is_fixed_text(words_)) throw "words are a string literal";
  }
  consteval WordList(std::string_view words)  // NOLINT(google-explicit-constructor)
      : words_(words) {
    if (!is_fixed_text(words_)) throw "words are a string literal";
  }

  constexpr std::string_view words() const { return words_; }

 private:
  std::string_view words_;
};

/// A fixed set of words, searched without regard to ASCII case. It keeps what it is made of, so
/// it is neither copied nor moved.
class WordSet {
 public:
  WordSet(std::initializer_list<WordList> lists);
  /// The words of the lists, each between `prefix` and `suffix`.
  WordSet(Word prefix, std::initializer_list<WordList> lists, Word suffix = {});
  WordSet(const WordSet&) = delete;
  WordSet& operator=(const WordSet&) = delete;

  /// The word as the set spells it. Printing that, and never the input, keeps the output ours.
  std::optional<Word> find(std::string_view word) const {
    if (word.empty()) return std::nullopt;
    const std::size_t bit = filter_bit(word);
    if (!(filter_[bit / 64] >> bit % 64 & 1)) return std::nullopt;
    return search(word);
  }
  std::optional<Word> find(Word word) const { return find(word.text()); }
  bool contains(std::string_view word) const { return find(word).has_value(); }
  bool contains(Word word) const { return contains(word.text()); }

 private:
  void add(std::string_view list);
  std::optional<Word> search(std::string_view word) const;

  /// Where a word of `word`'s length and first and last letters would mark the filter.
  static constexpr std::size_t filter_bit(std::string_view word) {
    const auto lower = [](char c) { return std::uint8_t(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    const std::uint32_t mixed = std::uint32_t(word.size()) * 0x9E3779B1u +
                                lower(word.front()) * 0x85EBCA77u +
                                lower(word.back()) * 0xC2B2AE3Du;
    return (mixed >> 16) % (64 * kFilterWords);
  }

  /// The words with a prefix or suffix, which the lists don't hold as they stand.
  std::string prefixed_;
  std::vector<std::string_view> words_;
  /// A bit for each word's length and outer letters, so that most words that aren't in the set,
  /// the names in a statement, are told so without a search.
  static constexpr std::size_t kFilterWords = 8;
  std::array<std::uint64_t, kFilterWords> filter_{};
};

}  // namespace quillet_policy::sql
