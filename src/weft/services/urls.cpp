/*
 * Hands links to the platform and converts between paths and file URLs. A link is validated,
 * escaped and checked character by character before the platform sees it.
 */
#include "weft/services/urls.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/percent.h"
#include "base/try.h"
#include "weft/platform/platform.h"

namespace weft::open_url {
namespace {

namespace ascii = base::ascii;
namespace percent = base::percent;

bool is_url_char(char c) {
  return ascii::is_alnum(c) || std::string_view("-._~:/?#[]@!$&'()*+,;=%").contains(c);
}

}  // namespace

std::expected<void, OpenUrlError> open(const Link& link, platform::Platform& platform) {
  TRY(make_link(link.url));
  // Only bytes from 0x80 up are escaped, so an existing `%20` is not encoded twice.
  const std::string url =
      percent::encode(link.url, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!std::ranges::all_of(url, is_url_char)) {
    return std::unexpected(OpenUrlError{OpenUrlError::InvalidLink});
  }
  if (platform.open_url(url)) return {};
  return std::unexpected(OpenUrlError{OpenUrlError::OpenFailed, "no app opened it"});
}

std::string file_url(std::string_view path) {
  return "file://" + percent::encode(path, [](char c) {
           return ascii::is_alnum(c) || std::string_view("-._~/").contains(c);
         });
}

std::optional<std::string> file_path(std::string_view url) {
  for (const std::string_view prefix : {"file://localhost/", "file:///", "file:/"}) {
    if (!ascii::starts_with_ignoring_case(url, prefix)) continue;
    std::string path = percent::decode(url.substr(prefix.size() - 1));
    if (path.starts_with("//") || path.contains('\0')) break;
    return path;
  }
  return std::nullopt;
}

}  // namespace weft::open_url
