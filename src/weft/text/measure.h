#pragma once

#include <string_view>

#include "weft/core/text_style.h"

// Text widths for code that has no text system at hand. Each thread measures with a text system of
// its own, which follows the fonts and families last given to any other (font_record.h).
namespace weft::text::measure {

/// The width, in points, of the text without wrapping.
float advance(std::string_view text, const TextStyle& style);

}  // namespace weft::text::measure
