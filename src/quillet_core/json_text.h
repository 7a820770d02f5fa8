// JSON written straight into a buffer, for results too large to build a document of first.
#pragma once

#include <string>
#include <string_view>

namespace quillet_core {

/// Appends `text` in quotes with only the escapes JSON requires. Invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& json, std::string_view text);

}  // namespace quillet_core
