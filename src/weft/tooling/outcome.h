#pragma once

#include <expected>
#include <string>
#include <utility>

#include <fmt/core.h>

namespace weft::tooling {

/// A value, or the one line that ends the run with status 2.
template <class T = void>
using Outcome = std::expected<T, std::string>;

template <class... Values>
std::unexpected<std::string> failure(fmt::format_string<Values...> format, Values&&... values) {
  return std::unexpected(fmt::format(format, std::forward<Values>(values)...));
}

}  // namespace weft::tooling
