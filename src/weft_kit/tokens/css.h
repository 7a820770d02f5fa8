#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "weft/el/look.h"

namespace weft_kit::css {

/// The trimmed pieces between the commas that lie outside parentheses; at least one.
std::vector<std::string_view> split_layers(std::string_view text);

/// Reads a `box-shadow` list. Layers without a visible hexadecimal colour are left out.
std::vector<weft::el::Shadow> box_shadows(std::string_view text,
                                          const std::function<weft::Color(weft::Color)>& map_color);

}  // namespace weft_kit::css
