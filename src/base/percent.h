// Percent escapes: how URLs write the bytes that they can't hold as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base::percent {

/// Writes each byte that `keep` refuses as "%" and two upper-case hexadecimal digits.
template <class Keep>
std::string encode(std::string_view text, Keep keep) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    if (keep(c)) {
      encoded += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    encoded += '%';
    encoded += digits[byte >> 4];
    encoded += digits[byte & 15];
  }
  return encoded;
}

/// Turns each "%" and two hexadecimal digits into that byte. A "%" that begins no such escape
/// stays as it is.
std::string decode(std::string_view text);
/// The same, but none where a "%" begins no such escape.
std::optional<std::string> decode_exactly(std::string_view text);

}  // namespace base::percent
