#include "base/uuid.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include <sys/random.h>

#include "base/ascii.h"
#include "base/fatal.h"

namespace base {
namespace {
constexpr std::size_t hyphens[] = {8, 13, 18, 23};
}

void fill_random(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t filled = getrandom(bytes.data(), bytes.size(), 0);
    require(filled >= 0 || errno == EINTR, "the system's random generator failed");
    if (filled > 0) bytes = bytes.subspan(filled);
  }
}

Uuid Uuid::random() {
  Uuid id;
  fill_random(id.bytes);
  id.bytes[6] = (id.bytes[6] & 0x0F) | 0x40;
  id.bytes[8] = (id.bytes[8] & 0x3F) | 0x80;
  return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  std::string digits(text);
  if (text.size() == 36) {
    for (std::size_t at : hyphens) {
      if (text[at] != '-') return std::nullopt;
    }
    std::erase(digits, '-');
  }
  if (digits.size() != 32) return std::nullopt;
  Uuid id;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int digit = ascii::hex_value(digits[i]);
    if (digit < 0) return std::nullopt;
    id.bytes[i / 2] = id.bytes[i / 2] << 4 | digit;
  }
  return id;
}

std::string Uuid::text() const {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text(36, '-');
  std::size_t at = 0;
  for (const std::uint8_t byte : bytes) {
    if (std::ranges::find(hyphens, at) != std::end(hyphens)) ++at;
    text[at++] = digits[byte >> 4];
    text[at++] = digits[byte & 15];
  }
  return text;
}

}  // namespace base
