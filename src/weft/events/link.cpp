/*
 * Decides which links may be opened and words the errors. `make_link` takes the scheme from
 * `scheme_of` and returns either the link or an error whose detail `message` builds into its text.
 */
#include "weft/events/link.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.h"

namespace weft::open_url {

std::string OpenUrlError::message() const {
  switch (kind) {
    case EmptyLink: return "empty link";
    case InvalidLink: return "not a valid link";
    case SchemeRefused: return "links with the " + detail + ": scheme can't be opened";
    case OpenFailed: return "couldn't open the link: " + detail;
  }
  std::unreachable();
}

void OpenUrlError::report(std::string_view url) const {
  fmt::print(stderr, "weft: open_url({}): {}\n", url, message());
}

std::string_view scheme_of(std::string_view url) {
  const auto end = std::ranges::find_if(
      url, [](char c) { return !base::ascii::is_alnum(c) && c != '+' && c != '-' && c != '.'; });
  // The end test comes first, which also keeps `front` from being called on an empty text.
  if (end == url.end() || *end != ':' || !base::ascii::is_alpha(url.front())) return {};
  return {url.begin(), end};
}

std::expected<Link, OpenUrlError> make_link(std::string url) {
  if (url.empty()) return std::unexpected(OpenUrlError{OpenUrlError::EmptyLink});
  std::string scheme = base::ascii::to_lower(scheme_of(url));
  if (scheme.empty()) return std::unexpected(OpenUrlError{OpenUrlError::InvalidLink});
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") {
    return std::unexpected(OpenUrlError{OpenUrlError::SchemeRefused, std::move(scheme)});
  }
  return Link{std::move(url)};
}

}  // namespace weft::open_url
