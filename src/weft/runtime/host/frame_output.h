#pragma once

#include <array>

#include "weft/display/display_list.h"

namespace weft::display {
class ImageAtlas;
}
namespace weft::text {
class Atlas;
}

namespace weft::runtime {

/// What the last frame painted, as the host draws it: the display list and what the renderer
/// shares with paint from frame to frame. It refers into the runtime, and is good until the next
/// frame step, on the runtime's thread.
struct FrameOutput {
  const display::DisplayList& list;
  text::Atlas& glyphs;
  display::ImageAtlas& images;
  display::ResidentLayers& resident_layers;
  /// What the target is cleared to: red, green, blue and alpha in the window's blending space.
  std::array<float, 4> clear_color;
  /// Whether colours blend in sRGB space rather than in linear light.
  bool blend_srgb;

  /// Whether an atlas holds rows that the renderer has yet to take.
  bool pending_uploads() const;
};

}  // namespace weft::runtime
