/*
 * Steps through a text's boundaries with ICU, or by hand when graphemes are wanted and the text is
 * ASCII. `start` binds a text and rewinds, and `next` then advances `position_` until it rests at
 * the text's length. The ICU iterator is opened when first needed and kept for later texts.
 */
#include "weft/text/break_iterator.h"

#include <algorithm>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "base/fatal.h"

namespace weft::text {

BreakIterator::~BreakIterator() {
  if (iterator_ != nullptr) ubrk_close(iterator_);
}

void BreakIterator::start(std::string_view text) {
  text_ = text;
  position_ = 0;
  ascii_graphemes_ = kind_ == Kind::Grapheme &&
                     std::ranges::all_of(text, [](unsigned char byte) { return byte < 0x80; });
  if (ascii_graphemes_) return;

  UErrorCode status = U_ZERO_ERROR;
  if (iterator_ == nullptr) {
    const UBreakIteratorType rules = kind_ == Kind::Line   ? UBRK_LINE
                                     : kind_ == Kind::Word ? UBRK_WORD
                                                           : UBRK_CHARACTER;
    iterator_ = ubrk_open(rules, "", nullptr, 0, &status);
  }
  UText source = UTEXT_INITIALIZER;
  utext_openUTF8(&source, text.data(), static_cast<std::int64_t>(text.size()), &status);
  ubrk_setUText(iterator_, &source, &status);
  // ubrk_setUText keeps its own shallow clone, so the local UText can be closed here; the clone
  // still reads the caller's bytes.
  utext_close(&source);
  base::require(U_SUCCESS(status), "the Unicode boundary rules could not be loaded");
}

std::uint32_t BreakIterator::next() {
  // Past the last boundary ubrk_next would return -1, which the cast would turn into a huge
  // offset.
  if (position_ == text_.size()) return position_;
  if (ascii_graphemes_) {
    // CR LF is a single grapheme, so "a\r\nb" has its boundaries at 1, 3 and 4.
    position_ += text_.substr(position_).starts_with("\r\n") ? 2 : 1;
  } else {
    position_ = static_cast<std::uint32_t>(ubrk_next(iterator_));
  }
  return position_;
}

}  // namespace weft::text
