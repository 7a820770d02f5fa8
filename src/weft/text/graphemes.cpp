/*
 * Collects the boundaries that a grapheme break iterator finds in a text.
 */
#include "weft/text/graphemes.h"

#include "weft/text/break_iterator.h"

namespace weft::text {

std::vector<std::uint32_t> grapheme_boundaries(std::string_view text) {
  BreakIterator graphemes(BreakIterator::Kind::Grapheme);
  graphemes.start(text);
  // An empty text skips the loop and yields just {0}.
  std::vector<std::uint32_t> boundaries{0};
  while (boundaries.back() < text.size()) boundaries.push_back(graphemes.next());
  return boundaries;
}

}  // namespace weft::text
