/*
 * Builds converted copies of whole strings from the single-character functions, leaving the input
 * untouched.
 */
#include "base/ascii.h"

namespace base::ascii {

std::string to_lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = to_lower(c);
  return result;
}

std::string to_upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = to_upper(c);
  return result;
}

std::string to_hex(std::string_view bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string result(bytes.size() * 2, '0');
  char* out = result.data();
  // Reading bytes as unsigned keeps the index within 0 to 15: 0xAF gives 10 and 15, hence "af".
  for (const unsigned char byte : bytes) {
    *out++ = digits[byte >> 4];
    *out++ = digits[byte & 15];
  }
  return result;
}

}  // namespace base::ascii
