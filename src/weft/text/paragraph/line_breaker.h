#pragma once

#include <memory>

#include "weft/text/layout.h"
#include "weft/text/request.h"

namespace weft::text {

/// Breaks shaped text into lines at the request's width, indents them by its blocks, puts each
/// line's runs in visual order and aligns them. It touches no font.
LayoutRef break_lines(std::shared_ptr<const ShapedText> shaped, const LayoutRequest& request);

}  // namespace weft::text
