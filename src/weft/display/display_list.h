#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "weft/display/clip.h"
#include "weft/display/image_fit.h"
#include "weft/display/instance.h"

namespace weft {
class NativeSurface;
}

namespace weft::display {

/// A frame that was made elsewhere, such as a video's, drawn between two instances.
struct SurfaceDraw {
  std::shared_ptr<NativeSurface> surface;
  Rect rect;
  Corners radii;
  Clip clip;
  /// How many instances are drawn before it.
  std::uint32_t instance_at = 0;
  float opacity = 1;
  /// Scales the frame to cover `rect` rather than to fit inside it.
  bool cover = false;
  /// Where the frame lies in `rect`, and whether it is shown a buffer pixel per device pixel.
  FitAlignment align;
};

/// A layer that was begun and has yet to be closed.
struct LayerScope {
  /// The index of its begin record.
  std::size_t begin = 0;
  /// How many surface draws came before it.
  std::size_t surfaces_begin = 0;
};

/// What a frame shows, in paint order: all that paint hands to the renderer besides the atlases.
/// Layer scopes nest, and must all be closed.
struct DisplayList {
  std::vector<Instance> instances;
  /// In the order of their `instance_at`.
  std::vector<SurfaceDraw> surfaces;
  /// The spring node of each instance, for a renderer with spring tracks. Usually empty.
  std::vector<std::uint32_t> spring_ids;

  /// Keeps the memory for the next frame.
  void clear();

  void push(const Instance& instance) { instances.push_back(instance); }
  /// Sets its `instance_at`.
  void push_surface(SurfaceDraw draw);

  LayerScope begin_layer(const Instance& begin);
  /// Closes the innermost scope. Where a single item can take on the layer's opacity and clip, the
  /// layer goes away instead, and the item moves down to the index of the begin record.
  void end_layer(LayerScope scope);
  /// Removes the innermost scope with all that it holds.
  void drop_layer(LayerScope scope);
  /// Closes the innermost scope as a cached layer. If the key is resident, the scope may be empty.
  void end_cached_layer(LayerScope scope, const Rect& bounds, CacheKey key);

  /// A line for each record, indented by layer, for tests and debugging.
  std::string dump() const;
};

/// The cached layers that the renderer holds a texture for: the fingerprint of each, by node. The
/// renderer rewrites it every frame, and paint reads it to leave those layers' contents out. A
/// type of its own, so that the runtime's parts and their graph name it.
struct ResidentLayers : std::unordered_map<std::uint64_t, std::uint64_t> {
  using unordered_map::unordered_map;
};

}  // namespace weft::display
