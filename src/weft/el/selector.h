#pragma once

// How a short name picks elements out by their key paths. "list/row" names an element keyed "row"
// inside one keyed "list"; unkeyed segments ("#3") between them are skipped.

#include <optional>
#include <string_view>

namespace weft::flight {

/// Whether `name` names the element with this path and own key.
bool selects(std::string_view name, std::string_view path, std::optional<std::string_view> key);

/// Whether `name` names a keyed part, such as a highlight, inside the element with this path.
bool selects_under(std::string_view name, std::string_view path, std::string_view part_key);

}  // namespace weft::flight
