#pragma once

#include <span>

#include "weft/gpu/commands.h"
#include "weft/render/draw_options.h"
#include "weft/render/pipeline_cache.h"
#include "weft/render/prepared_frame.h"

namespace weft::render {

/// Records the passes of a prepared frame: its isolated layers, innermost first, and then the
/// frame itself.
void encode_frame(PreparedFrame& frame, gpu::CommandEncoder& encoder, const gpu::Texture& target,
                  const DrawOptions& options);

/// Draws the frame's first record once with each of the pipelines that draw records, into the
/// target of its format.
void encode_rehearsal(PreparedFrame& frame, gpu::CommandEncoder& encoder,
                      std::span<const PipelineKey> keys, std::span<const gpu::Texture> targets);

}  // namespace weft::render
