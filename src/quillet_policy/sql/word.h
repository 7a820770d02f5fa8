// A keyword or a piece of punctuation as the source spells it. Only a literal of the source or
// an entry of a `WordSet` makes one, so that nothing an agent wrote is ever printed unquoted.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace quillet_policy::sql {

class WordSet;

/// Whether every character of `text` is known while compiling: reading one of a buffer that is
/// filled while running is no constant expression, so it fails the build there.
consteval bool is_fixed_text(std::string_view text) {
  for (char c : text) {
    if (c == '\0') return false;
  }
  return true;
}

/// Keywords or punctuation in our own spelling, never the agent's, and printed as it is. Only a
/// literal of the source or an entry of a `WordSet` can make one, so nothing that an agent wrote
/// can print unquoted as one. (The printer writes a window's bare name bare, where no keyword can
/// stand.)
class Word {
 public:
  constexpr Word() = default;
  /// Reads each character, so that only text fixed at compile time can become a Word.
  template <std::size_t size>
  consteval Word(const char (&literal)[size])  // NOLINT(google-explicit-constructor)
      : text_(literal, size - 1) {
    if (literal[size - 1] != '\0' || !is_fixed_text(text_)) throw "a Word is a string literal";
  }

  constexpr std::string_view text() const { return text_; }
  constexpr bool empty() const { return text_.empty(); }
  constexpr bool starts_with(std::string_view prefix) const { return text_.starts_with(prefix); }
  constexpr bool ends_with(std::string_view suffix) const { return text_.ends_with(suffix); }
  constexpr bool contains(std::string_view part) const { return text_.contains(part); }

  friend constexpr bool operator==(Word a, Word b) { return a.text_ == b.text_; }

 private:
  friend class WordSet;
  constexpr explicit Word(std::string_view listed) : text_(listed) {}

  std::string_view text_;
};

static_assert(!std::is_constructible_v<Word, std::string_view> &&
                  !std::is_constructible_v<Word, const char*>,
              "a Word is made of the source's own text");

}  // namespace quillet_policy::sql
