/*
 * Decodes percent escapes in one pass, with a flag that decides whether a stray "%" is kept or
 * fails the whole text.
 */
#include "base/percent.h"

#include "base/ascii.h"

namespace base::percent {

namespace {

/// Decodes `text`; a "%" that begins no escape stays, or with `exactly` ends the decoding.
std::optional<std::string> decoded(std::string_view text, bool exactly) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The length test comes first, so a "%4" at the end is no escape and nothing past the text is
    // read.
    const bool escape = text[at] == '%' && at + 2 < text.size() &&
                        ascii::hex_value(text[at + 1]) >= 0 && ascii::hex_value(text[at + 2]) >= 0;
    if (!escape) {
      if (exactly && text[at] == '%') return std::nullopt;
      decoded += text[at];
      continue;
    }
    decoded +=
        static_cast<char>(ascii::hex_value(text[at + 1]) * 16 + ascii::hex_value(text[at + 2]));
    // Skips the two digits, so output is never decoded again: "%2541" gives "%41".
    at += 2;
  }
  return decoded;
}

}  // namespace

std::string decode(std::string_view text) {
  // There is always a value here, since only `exactly` makes `decoded` give none.
  return *decoded(text, false);
}

std::optional<std::string> decode_exactly(std::string_view text) {
  return decoded(text, true);
}

}  // namespace base::percent
