/*
 * Converts the text as a whole, so that context can count, then converts its characters singly to
 * learn how far each one moves the offset in the result.
 */
#include "weft/text/case_map.h"

#include <utility>

#include "base/utf8.h"

namespace weft::text {

CaseSource::CaseSource(LetterCase letter_case, std::string source_text)
    : source(std::move(source_text)) {
  const auto convert =
      letter_case == LetterCase::Lower ? base::utf8::to_lower : base::utf8::to_upper;
  text = convert(source);

  // Context changes which letter a character becomes (Greek final sigma), never its length.
  std::size_t converted = 0;
  for (const base::utf8::Char character : base::utf8::Chars(source)) {
    map.push_back(
        {static_cast<std::uint32_t>(character.offset), static_cast<std::uint32_t>(converted)});
    const std::string_view bytes =
        std::string_view(source).substr(character.offset, character.size);
    converted += character.code < 0x80 ? 1 : convert(bytes).size();
  }
  // The closing pair lets a range that ends with the text be carried over; for an empty text it is
  // the sole entry.
  map.push_back(
      {static_cast<std::uint32_t>(source.size()), static_cast<std::uint32_t>(text.size())});
}

}  // namespace weft::text
