#pragma once

#include <cstdint>
#include <optional>

#include "weft/core/geometry.h"
#include "weft_layout/store.h"

namespace weft_layout {

/// The width a leaf's content may take.
struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };

  Kind kind = Kind::MaxContent;
  float points = 0;  ///< When definite.
};

/// Sizes the leaves that have measured content. As in a browser, widths are settled before heights,
/// so a height is never an input.
class Measurer {
 public:
  /// The size of the content of the caller's node `node_index`, padding excluded. The solver
  /// assumes that content given at least its max-content width keeps its max-content size.
  virtual weft::Size measure(std::uint32_t node_index, AvailableSpace width) = 0;

 protected:
  ~Measurer() = default;
};

/// Lays out the tree under `root` in a viewport, revisiting only what is dirty or gets another
/// size. A root with an automatic size takes the size of its content. Without a viewport height,
/// percentages of it are automatic.
void compute_layout(LayoutStore& store, SlotId root, float viewport_width,
                    std::optional<float> viewport_height, Measurer& measurer);

}  // namespace weft_layout
