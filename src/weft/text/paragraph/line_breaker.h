#pragma once

#include <memory>

#include "weft/text/layout.h"
#include "weft/text/request.h"

namespace weft::text {

/// Breaks shaped text into lines at the request's width, indents them by its blocks, puts each
/// line's runs in visual order and aligns them. It touches no font.
LayoutRef break_lines(std::shared_ptr<const ShapedText> shaped, const LayoutRequest& request);

/// Whether breaking the layout's text again for `request` would give the very same layout. The
/// request's content (text, spans, style, scale, pills) must be that of the layout.
bool breaks_alike(const Layout& layout, const LayoutRequest& request);

}  // namespace weft::text
