#include "weft/text/common_ends.h"

#include <algorithm>
#include <cstring>

namespace weft::text {
namespace {

/// Long texts are compared a page at a time, and the page that differs a line at a time, so that
/// the comparison runs at memory speed until it nears the difference.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kLine = 64;

std::size_t common_prefix(const char* a, const char* b, std::size_t length) {
  std::size_t at = 0;
  while (at + kPage <= length && std::memcmp(a + at, b + at, kPage) == 0) at += kPage;
  while (at + kLine <= length && std::memcmp(a + at, b + at, kLine) == 0) at += kLine;
  while (at < length && a[at] == b[at]) ++at;
  return at;
}

/// Of the `length` bytes that end at `a` and `b`.
std::size_t common_suffix(const char* a, const char* b, std::size_t length) {
  std::size_t at = 0;
  while (at + kPage <= length && std::memcmp(a - at - kPage, b - at - kPage, kPage) == 0) {
    at += kPage;
  }
  while (at + kLine <= length && std::memcmp(a - at - kLine, b - at - kLine, kLine) == 0) {
    at += kLine;
  }
  while (at < length &&
         a[-1 - static_cast<std::ptrdiff_t>(at)] == b[-1 - static_cast<std::ptrdiff_t>(at)]) {
    ++at;
  }
  return at;
}

}  // namespace

CommonEnds common_ends(std::string_view before, std::string_view after,
                       std::size_t longest_prefix) {
  const std::size_t shorter = std::min(before.size(), after.size());
  const std::size_t prefix =
      common_prefix(before.data(), after.data(), std::min(shorter, longest_prefix));
  const std::size_t suffix =
      common_suffix(before.data() + before.size(), after.data() + after.size(), shorter - prefix);
  return {prefix, suffix};
}

}  // namespace weft::text
