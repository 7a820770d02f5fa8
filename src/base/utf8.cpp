/*
 * Decodes, encodes, measures, trims and case-maps UTF-8 held in plain byte strings. Iteration
 * through `Chars` reaches `decode_multibyte` for non-ASCII bytes, and a failed decode advances by
 * a single byte, so the scan picks up again at the very next one. Walking backwards relies on
 * `floor_boundary` to find a start and then decodes forwards from it. Case mapping goes to ICU
 * unless the text is pure ASCII.
 */
#include "base/utf8.h"

#include <algorithm>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include "base/ascii.h"

namespace base::utf8 {
namespace {

bool is_continuation(char byte) {
  return (byte & 0xC0) == 0x80;
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char byte) { return byte < 0x80; });
}

using CaseMapping = void(const char*, uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*,
                         UErrorCode&);

std::string map_case(std::string_view text, CaseMapping* map) {
  std::string result;
  icu::StringByteSink<std::string> sink(&result);
  UErrorCode status = U_ZERO_ERROR;
  map("", 0, {text.data(), static_cast<int32_t>(text.size())}, sink, nullptr, status);
  // If ICU reports an error, the partial result is dropped and the text comes back unchanged.
  return U_SUCCESS(status) ? result : std::string(text);
}

}  // namespace

Char decode_multibyte(std::string_view text, std::size_t offset) {
  const Char invalid{replacement, offset, 1};
  auto lead = static_cast<unsigned char>(text[offset]);
  // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only codes past U+10FFFF;
  // stray continuation bytes fail here too.
  if (lead < 0xC2 || lead > 0xF4) return invalid;
  std::size_t size = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (text.size() - offset < size) return invalid;

  // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  char32_t code = lead & (0x7F >> size);
  for (char byte : text.substr(offset + 1, size - 1)) {
    if (!is_continuation(byte)) return invalid;
    code = code << 6 | (byte & 0x3F);
  }
  // Indexed by size, to reject overlong forms: E0 80 80 decodes to 0, below the 0x800 that three
  // bytes require.
  constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  bool is_surrogate = code >= 0xD800 && code < 0xE000;
  if (code < least[size] || code > 0x10FFFF || is_surrogate) return invalid;
  return {code, offset, size};
}

Char decode_before(std::string_view text, std::size_t offset) {
  // Cutting the text at `offset` keeps the decoded character from reaching past it.
  return decode(text.substr(0, offset), floor_boundary(text.substr(0, offset), offset - 1));
}

void append(std::string& text, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) code = replacement;
  int continuations = code < 0x80 ? 0 : code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
  constexpr unsigned char lead[] = {0, 0xC0, 0xE0, 0xF0};
  // U+20AC has two continuations: the lead is 0xE0 | 0x2 = E2, then 82 and AC follow.
  text += static_cast<char>(lead[continuations] | code >> 6 * continuations);
  while (continuations-- > 0) text += static_cast<char>(0x80 | (code >> 6 * continuations & 0x3F));
}

std::string encode(char32_t code) {
  std::string text;
  append(text, code);
  return text;
}

bool is_valid(std::string_view text) {
  for (Char c : Chars(text)) {
    if (!c.is_valid()) return false;
  }
  return true;
}

std::string repair(std::string_view text) {
  if (is_valid(text)) return std::string(text);
  std::string result;
  result.reserve(text.size());
  for (Char c : Chars(text)) append(result, c.code);
  return result;
}

std::size_t count(std::string_view text) {
  std::size_t characters = 0;
  for ([[maybe_unused]] Char c : Chars(text)) ++characters;
  return characters;
}

std::string_view prefix(std::string_view text, std::size_t characters) {
  // A character takes at least one byte, so a text with no more bytes than this needs no decoding.
  if (text.size() <= characters) return text;
  for (Char c : Chars(text)) {
    if (characters-- == 0) return text.substr(0, c.offset);
  }
  return text;
}

std::size_t floor_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  if (!is_continuation(text[offset])) return offset;
  std::size_t start = offset;
  while (start > 0 && offset - start < 3 && is_continuation(text[start])) --start;
  // A continuation byte that no preceding sequence covers is a character of its own, so `offset`
  // is already a boundary.
  return decode(text, start).end() > offset ? start : offset;
}

bool is_white_space(char32_t code) {
  if (code < 0x80) return ascii::is_space(static_cast<char>(code));
  return u_isUWhiteSpace(static_cast<UChar32>(code));
}

bool is_alphanumeric(char32_t code) {
  if (code < 0x80) return ascii::is_alnum(static_cast<char>(code));
  return (U_GET_GC_MASK(static_cast<UChar32>(code)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::string_view trim_start(std::string_view text) {
  for (Char c : Chars(text)) {
    if (!is_white_space(c.code)) return text.substr(c.offset);
  }
  return text.substr(text.size());
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    Char last = decode_before(text, text.size());
    // An invalid byte decodes as U+FFFD, which isn't white space, so trimming stops there.
    if (!is_white_space(last.code)) break;
    text.remove_suffix(last.size);
  }
  return text;
}

std::string to_lower(std::string_view text) {
  return is_ascii(text) ? ascii::to_lower(text) : map_case(text, icu::CaseMap::utf8ToLower);
}

std::string to_upper(std::string_view text) {
  return is_ascii(text) ? ascii::to_upper(text) : map_case(text, icu::CaseMap::utf8ToUpper);
}

}  // namespace base::utf8
