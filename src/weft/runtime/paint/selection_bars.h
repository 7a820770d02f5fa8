#pragma once

// The highlight behind selected text. Ranges are bytes of the text that is shown.

#include "weft/runtime/paint/text_canvas.h"

namespace weft::runtime {

/// One bar for each piece of each line.
void push_field_selection(const TextCanvas& canvas, const text::Layout& layout, std::size_t start,
                          std::size_t end, Color color);

/// The same, joined to the bars of the texts just before it on the line, so that a selection across
/// several elements shows neither gaps nor overlaps.
void push_selection(const TextCanvas& canvas, const text::Layout& layout, std::size_t start,
                    std::size_t end, Color color);

}  // namespace weft::runtime
