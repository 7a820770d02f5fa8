#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "weft/core/text_style.h"
#include "weft/text/families.h"

// Text widths for code that has no text system at hand. Each thread measures with a text system of
// its own, which follows the fonts and families last given to any other.
namespace weft::text::measure {

/// The width, in points, of the text without wrapping.
float advance(std::string_view text, const TextStyle& style);

/// Grows with every change of fonts or families; 0 before the first text system.
std::uint64_t font_epoch();

/// How text systems report what they were given.
void note_fonts(std::span<const FontFile> fonts, const Families& families);
void note_families(const Families& families);

}  // namespace weft::text::measure
