/*
 * Answers whether glyphs or images still wait to be uploaded to the renderer.
 */
#include "weft/runtime/frame_output.h"

#include "weft/display/image_atlas.h"
#include "weft/text/atlas.h"

namespace weft::runtime {

bool FrameOutput::pending_uploads() const {
  return glyphs.has_pending_uploads() || images.has_pending_uploads();
}

}  // namespace weft::runtime
