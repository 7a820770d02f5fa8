/*
 * Finds the character, word or line around a byte offset, and combines two such units into the
 * ends of a drag. `unit_at` first moves the offset onto an existing character, which the word and
 * line searches rely on.
 */
#include "weft/runtime/selection/text_units.h"

#include <algorithm>

#include "base/utf8.h"
#include "weft/text/break_iterator.h"

namespace weft::runtime {
namespace {

edit::ByteRange line_at(std::string_view text, std::size_t index) {
  // A line feed belongs to the line it ends: in "ab\ncd", index 2 gives 0 to 3 and index 3 gives 3
  // to 5.
  const std::size_t before = text.substr(0, index).rfind('\n');
  const std::size_t after = text.find('\n', index);
  return {before == text.npos ? 0 : before + 1, after == text.npos ? text.size() : after + 1};
}

edit::ByteRange word_at(std::string_view text, std::size_t index) {
  // No word reaches across a line feed, so only this line needs to be segmented.
  const edit::ByteRange line = line_at(text, index);
  // A click past the end of a line means its last word.
  const auto on_break = [&] { return text[index] == '\n' || text[index] == '\r'; };
  // Two steps cover "\r\n": in "hi\r\n", index 3 moves to 1. Stopping at the line's start keeps an
  // empty line from reaching into the one before.
  for (int step = 0; step < 2 && index > line.start && on_break(); ++step) {
    index = base::utf8::floor_boundary(text, index - 1);
  }

  text::BreakIterator words(text::BreakIterator::Kind::Word);
  words.start(line.of(text));
  // Boundaries count from the line's start. The index lies before the line's end, so the last
  // boundary ends the loop.
  edit::ByteRange word{line.start, line.start};
  while (word.end <= index) word = {word.end, line.start + words.next()};
  return word;
}

}  // namespace

edit::ByteRange unit_at(std::string_view text, std::size_t index, TextUnit unit) {
  index = base::utf8::floor_boundary(text, index);
  if (unit == TextUnit::Character || text.empty()) return {index, index};
  if (index == text.size()) index = base::utf8::floor_boundary(text, index - 1);
  return unit == TextUnit::Word ? word_at(text, index) : line_at(text, index);
}

// Dragging back from 4 to 8 onto 0 to 3 gives anchor 8 and focus 0; dragging on to 10 to 14 gives
// 4 and 14.
SelectionEnds extend(edit::ByteRange pressed, edit::ByteRange reached) {
  if (reached.start < pressed.start) return {pressed.end, reached.start};
  return {pressed.start, std::max(pressed.end, reached.end)};
}

}  // namespace weft::runtime
