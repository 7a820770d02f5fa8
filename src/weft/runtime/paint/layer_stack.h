#pragma once

#include <optional>
#include <span>
#include <vector>

#include "weft/display/display_list.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class LayerCache;

/// The area that a scope's finished contents can touch; nothing when they draw nothing.
std::optional<display::Bounds> drawn_bounds(const display::DisplayList& list,
                                            display::LayerScope scope);

struct LayerStackNeeds {
  const NodeTree& tree_;
  display::DisplayList& list_;
  LayerCache& cache_;
};

/// The layers that the walk has begun and not yet ended. Each lasts for one node's subtree, and
/// takes the size of its contents when it ends.
class LayerStack : LayerStackNeeds {
 public:
  explicit LayerStack(LayerStackNeeds needs) : LayerStackNeeds(needs) {}

  void open(NodeIndex owner, const display::Instance& begin, bool cached = false);
  /// Ends the layers that `next` does not lie in.
  void close_outside(NodeIndex next);
  void close_all();

 private:
  struct OpenLayer {
    NodeIndex owner = 0;
    display::LayerScope scope;
    bool cached = false;
  };

  void close_innermost();

  std::vector<OpenLayer> open_;
};

}  // namespace weft::runtime
