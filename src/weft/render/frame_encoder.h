#pragma once

#include "weft/gpu/commands.h"
#include "weft/render/prepared_frame.h"
#include "weft/render/renderer.h"

namespace weft::render {

/// Records the passes of a prepared frame: its isolated layers, innermost first, and then the
/// frame itself.
void encode_frame(PreparedFrame& frame, gpu::CommandEncoder& encoder, const gpu::Texture& target,
                  const DrawOptions& options);

/// Draws the frame's first record with each shader variant that nearly every window needs.
void encode_rehearsal(PreparedFrame& frame, gpu::CommandEncoder& encoder,
                      const gpu::Texture& target);

}  // namespace weft::render
