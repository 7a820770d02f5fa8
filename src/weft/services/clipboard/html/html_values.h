#pragma once

#include <string>
#include <string_view>

// Whether the values in foreign HTML can do harm. All take time linear in their input.
namespace weft::clipboard::html {

/// Decodes numeric references, and the named ones that could disguise syntax.
std::string decode_entities(std::string_view text);

enum class DataImages : bool { Refused, Allowed };

/// `value` is as written in the source, with its character references.
bool url_is_safe(std::string_view value, DataImages data_images);
bool srcset_is_safe(std::string_view value);

/// Whether the CSS can neither run nor load anything, with its comments or without.
bool css_is_inert(std::string_view css);
/// The same, both as written and with its character references decoded.
bool css_source_is_inert(std::string_view source);

}  // namespace weft::clipboard::html
