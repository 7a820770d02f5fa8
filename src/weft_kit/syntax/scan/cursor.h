#pragma once

// What the scanners read with and write to. They see bytes and never decode them.

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "weft_kit/syntax/scan/token.h"

namespace weft_kit::syntax::scan {

using base::ascii::is_alnum;
using base::ascii::is_alpha;
using base::ascii::is_digit;

/// Every byte of a non-ASCII character counts as a letter.
constexpr bool is_word_start(char c) {
  return is_alpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
constexpr bool is_word(char c) {
  return is_word_start(c) || is_digit(c);
}
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
constexpr bool is_space(char c) {
  return is_blank(c) || c == '\n' || c == '\r' || c == '\f';
}
constexpr bool is_quote(char c) {
  return c == '"' || c == '\'';
}
constexpr bool is_any(char c, std::string_view set) {
  return set.contains(c);
}

/// Such as `MAX_2`; a single capital is not.
bool is_all_caps(std::string_view word);

enum class Lines : bool { One, Many };

/// A position in a text, which can neither move nor look past the end of its range. It is cheap:
/// look ahead with a copy.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  /// From here up to `end`.
  Cursor until(std::size_t end) const {
    Cursor part = *this;
    part.text_ = text_.substr(0, std::max(end, at_));
    return part;
  }
  Cursor ahead(std::size_t count) const { return Cursor(*this).advance(count); }

  std::size_t position() const { return at_; }
  bool done() const { return at_ == text_.size(); }
  /// A zero byte at and past the end.
  char peek(std::size_t offset = 0) const {
    return offset < text_.size() - at_ ? text_[at_ + offset] : '\0';
  }
  bool at(std::string_view bytes) const { return rest().starts_with(bytes); }
  std::string_view rest() const { return {text_.data() + at_, text_.size() - at_}; }
  /// What lies between an earlier position and this one.
  std::string_view since(std::size_t start) const { return text_.substr(start, at_ - start); }
  /// The first byte from here on that is no blank.
  char after_blanks() const { return Cursor(*this).skip_while(is_blank).peek(); }

  Cursor& advance(std::size_t count = 1) {
    at_ += std::min(count, text_.size() - at_);
    return *this;
  }
  Cursor& advance_to(std::size_t position) { return advance(std::max(position, at_) - at_); }
  bool eat(std::string_view bytes) {
    const bool found = at(bytes);
    if (found) at_ += bytes.size();
    return found;
  }
  template <class Test>
  Cursor& skip_while(Test test) {
    while (at_ < text_.size() && test(text_[at_])) ++at_;
    return *this;
  }
  /// Over word bytes and these others.
  Cursor& skip_word(std::string_view extra = {}) {
    return skip_while([extra](char c) { return is_word(c) || is_any(c, extra); });
  }

  // Each of these goes to the end when what it looks for is not there.
  Cursor& skip_to_any(std::string_view set) { return advance(rest().find_first_of(set)); }
  Cursor& skip_to(std::string_view bytes) { return advance(rest().find(bytes)); }
  Cursor& skip_to_ignoring_case(std::string_view bytes);
  Cursor& skip_past(std::string_view bytes) { return skip_to(bytes).advance(bytes.size()); }
  /// Stops before the line break.
  Cursor& skip_line() { return skip_to("\n"); }

  /// From an opening quote to after its partner, with backslash escapes.
  Cursor& skip_quoted(Lines lines);
  /// From a digit, or a dot before one, over a number with its exponent and its suffix.
  Cursor& skip_number();

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

/// The tokens found so far.
class Out {
 public:
  /// Joins the last token when it touches it and is of its kind.
  void push(std::size_t start, std::size_t end, Syntax kind) {
    if (start >= end || full_) return;
    if (!tokens.empty() && tokens.back().end == start && tokens.back().kind == kind) {
      tokens.back().end = static_cast<std::uint32_t>(end);
    } else if (tokens.size() == kMaxTokens) {
      full_ = true;
    } else {
      tokens.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), kind});
    }
  }
  /// A token was dropped, so all later ones are too.
  bool full() const { return full_; }

  std::vector<Token> tokens;

 private:
  bool full_ = false;
};

/// One run over one range: where it is, where its tokens go, and how deep it lies in other code.
struct Scan : Cursor {
  bool more() const { return !done() && !out.full(); }
  /// Colours from `start` up to here.
  void mark(std::size_t start, Syntax kind) { out.push(start, position(), kind); }
  /// Colours up to where a look-ahead has got, and goes there.
  void take(const Cursor& end, Syntax kind) {
    out.push(position(), end.position(), kind);
    advance_to(end.position());
  }
  void punctuation(std::size_t count = 1) { take(ahead(count), Syntax::Punctuation); }
  /// A copy to look ahead with.
  Cursor look() const { return *this; }

  bool may_nest() const { return depth < 3; }
  /// Goes to `end` over embedded code, which stays plain when it lies too deep.
  void embedded(Lang lang, const Cursor& end);

  Out& out;
  int depth = 0;
};

}  // namespace weft_kit::syntax::scan
