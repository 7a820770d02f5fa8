#pragma once

#include "weft/runtime/paint/text_canvas.h"

namespace weft::runtime {

/// Draws what the blocks of a rich text add behind its glyphs: bullets, numbers, the bars of quotes
/// and the backgrounds of code, for the text that the canvas's frame shows. `input` is the node's
/// input as it shows now.
void paint_block_marks(const TextCanvas& canvas, const el::InputSpec& input, Color text_color);

}  // namespace weft::runtime
