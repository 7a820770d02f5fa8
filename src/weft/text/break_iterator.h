#pragma once

#include <cstdint>
#include <string_view>

struct UBreakIterator;

namespace weft::text {

/// Walks the Unicode boundaries of UTF-8 texts. Its rules are loaded on first use.
class BreakIterator {
 public:
  enum class Kind : std::uint8_t { Grapheme, Word, Line };

  explicit BreakIterator(Kind kind) : kind_(kind) {}
  BreakIterator(const BreakIterator&) = delete;
  BreakIterator& operator=(const BreakIterator&) = delete;
  ~BreakIterator();

  /// The text must stay alive while `next` is being called.
  void start(std::string_view text);
  /// The next boundary after the start; from the last one on, the text's length.
  std::uint32_t next();

 private:
  Kind kind_;
  UBreakIterator* iterator_ = nullptr;
  std::string_view text_;
  /// Graphemes of ASCII text are found without the rules.
  bool ascii_graphemes_ = false;
  std::uint32_t position_ = 0;
};

}  // namespace weft::text
