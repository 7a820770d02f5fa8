#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "weft/display/display_list.h"
#include "weft/gpu/types.h"

namespace weft::render {

enum class LayerMode : uint8_t {
  /// Nothing of it would show.
  Hidden,
  /// It changes nothing, so its contents are drawn straight into its parent.
  InPlace,
  /// Drawn into a texture of its own, which is then composited.
  Isolated,
};

struct Layer {
  /// The indices of its begin and end records.
  uint32_t begin = 0;
  uint32_t end = 0;
  /// The index of the enclosing layer, which always comes earlier in the plan.
  std::optional<uint32_t> parent;
  LayerMode mode = LayerMode::Hidden;
  /// The whole pixels that the texture receiving its contents covers, before any turn.
  display::Bounds bounds;
  std::optional<display::CacheKey> key;
  float blur = 0;
  bool plus_lighter = false;
  /// A surface's frame can change while the list stays the same.
  bool holds_surfaces = false;

  bool has_contents() const { return end > begin + 1 || holds_surfaces; }
};

struct LayerLimits {
  gpu::Extent frame;
  uint32_t max_texture_side = 0;
};

/// Replaces `layers` with one record for each scope, in the order they begin. `scope_markers` are
/// the indices of the list's begin and end records.
///
/// A layer covers no more than can show in its parent's texture, plus its blur's reach. Only a
/// cached layer is kept whole, since it may move before it is used again.
void plan_layers(const display::DisplayList& list, std::span<const uint32_t> scope_markers,
                 LayerLimits limits, std::vector<Layer>& layers);

}  // namespace weft::render
