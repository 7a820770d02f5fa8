#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace weft::clipboard::html {

inline constexpr std::size_t kMaxMarkupBytes = 4U << 20;

/// Removes from foreign HTML whatever could run script, embed content, load through CSS or carry a
/// dangerous link, and writes the remaining tags in a normal form. One pass, linear in the input,
/// of which `kMaxMarkupBytes` are read. Markup that never ends takes the rest with it.
std::string sanitize_html(std::string_view source);

}  // namespace weft::clipboard::html
