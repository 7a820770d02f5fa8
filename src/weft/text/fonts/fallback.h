#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Which installed families stand in for which characters, each list in order of preference.
namespace weft::text {

using FamilyNames = std::span<const std::string_view>;

/// A grapheme that takes a special font even where its own family has the glyph.
enum class Route : std::uint8_t { None, Emoji, Math };

Route route_of(std::u32string_view grapheme);
FamilyNames route_families(Route route);

/// The families made for the grapheme's script, or for emoji; possibly none.
FamilyNames script_families(std::u32string_view grapheme);
/// Families of wide coverage, for text and symbols of any script.
FamilyNames general_families();
FamilyNames system_mono_families();

bool is_cjk(char32_t code);

}  // namespace weft::text
