#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace weft::open_url {

struct Link {
  std::string url{};
};

struct OpenUrlError {
  enum Kind : std::uint8_t { EmptyLink, InvalidLink, SchemeRefused, OpenFailed };

  Kind kind;
  /// The refused scheme, or why opening failed.
  std::string detail{};

  std::string message() const;
  /// One line on standard error.
  void report(std::string_view url) const;
};

/// What stands before the colon of a URL, as written; empty for a text that is no URL.
std::string_view scheme_of(std::string_view url);

/// Only http, https, mailto and tel: other schemes open files and start programs.
std::expected<Link, OpenUrlError> make_link(std::string url);

}  // namespace weft::open_url
