#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

// Every function takes arbitrary bytes: a byte that starts no valid sequence counts as one U+FFFD.
namespace base::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

/// One decoded character and where it lies in its text, in bytes.
struct Char {
  char32_t code;
  std::size_t offset;
  std::size_t size;

  std::size_t end() const { return offset + size; }
  bool is_valid() const { return code != replacement || size == 3; }
};

Char decode_multibyte(std::string_view text, std::size_t offset);

/// The character that starts at `offset`, which must be inside the text.
inline Char decode(std::string_view text, std::size_t offset) {
  auto lead = static_cast<unsigned char>(text[offset]);
  return lead < 0x80 ? Char{lead, offset, 1} : decode_multibyte(text, offset);
}

/// The character that ends at `offset`, which must be above 0.
Char decode_before(std::string_view text, std::size_t offset);

/// `for (utf8::Char c : utf8::Chars(text))`
class Chars {
 public:
  explicit Chars(std::string_view text) : text_(text) { read(0); }

  Chars begin() const { return *this; }
  std::default_sentinel_t end() const { return {}; }
  Char operator*() const { return current_; }
  void operator++() { read(current_.end()); }
  bool operator==(std::default_sentinel_t) const { return current_.size == 0; }

 private:
  void read(std::size_t offset) {
    current_ = offset < text_.size() ? decode(text_, offset) : Char{0, offset, 0};
  }

  std::string_view text_;
  Char current_;
};

void append(std::string& text, char32_t code);
std::string encode(char32_t code);

bool is_valid(std::string_view text);
/// The text with U+FFFD in place of each invalid byte.
std::string repair(std::string_view text);

std::size_t count(std::string_view text);
/// The first `characters` characters, or all of a shorter text.
std::string_view prefix(std::string_view text, std::size_t characters);
/// The nearest character boundary at or before `offset`, which may lie past the end.
std::size_t floor_boundary(std::string_view text, std::size_t offset);

/// The Unicode White_Space property.
bool is_white_space(char32_t code);
/// A letter or a number (general categories L and N).
bool is_alphanumeric(char32_t code);
/// The general category Cc.
constexpr bool is_control(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
inline std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

/// Full Unicode case mapping, independent of the locale.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace base::utf8
