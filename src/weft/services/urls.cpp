#include "weft/services/urls.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/try.h"
#include "weft/platform/platform.h"

namespace weft::open_url {
namespace {

namespace ascii = base::ascii;

std::string percent_encoded(std::string_view text, bool (*keep)(char)) {
  std::string encoded;
  for (const char c : text) {
    encoded += keep(c) ? std::string(1, c) : fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  return encoded;
}

std::string percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool escape = text[at] == '%' && at + 2 < text.size() &&
                        ascii::hex_value(text[at + 1]) >= 0 && ascii::hex_value(text[at + 2]) >= 0;
    if (!escape) {
      decoded += text[at];
      continue;
    }
    decoded +=
        static_cast<char>(ascii::hex_value(text[at + 1]) * 16 + ascii::hex_value(text[at + 2]));
    at += 2;
  }
  return decoded;
}

bool is_url_char(char c) {
  return ascii::is_alnum(c) || std::string_view("-._~:/?#[]@!$&'()*+,;=%").contains(c);
}

}  // namespace

std::expected<void, OpenUrlError> open(const Link& link, platform::Platform& platform) {
  TRY(make_link(link.url));
  const std::string url =
      percent_encoded(link.url, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!std::ranges::all_of(url, is_url_char)) {
    return std::unexpected(OpenUrlError{OpenUrlError::InvalidLink});
  }
  if (platform.open_url(url)) return {};
  return std::unexpected(OpenUrlError{OpenUrlError::OpenFailed, "no app opened it"});
}

std::string file_url(std::string_view path) {
  return "file://" + percent_encoded(path, [](char c) {
           return ascii::is_alnum(c) || std::string_view("-._~/").contains(c);
         });
}

std::optional<std::string> file_path(std::string_view url) {
  for (const std::string_view prefix : {"file://localhost/", "file:///", "file:/"}) {
    if (!ascii::equal_ignoring_case(url.substr(0, prefix.size()), prefix)) continue;
    std::string path = percent_decoded(url.substr(prefix.size() - 1));
    if (path.starts_with("//") || path.contains('\0')) break;
    return path;
  }
  return std::nullopt;
}

}  // namespace weft::open_url
