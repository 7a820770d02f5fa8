#pragma once

#include <optional>

#include "weft/display/display_list.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft {
struct Color;
}

namespace weft::runtime {

struct Node;
struct NodePaint;
struct PaintOptions;

struct BoxPainterNeeds {
  const WindowEnv& env_;
  const Timeline& timeline_;
  /// Audio elements pulled on a virtual clock join it.
  ClockFollowers& followers_;
  const LiveLatch& live_;
  const LiveValues& live_values_;
  const PaintOptions& options_;
  const NodeTree& tree_;
  const KeyboardState& keyboard_;
  display::DisplayList& list_;
  PaintRecords& records_;
};

/// Draws the part of an element that does not depend on its content: from back to front its
/// shadows, fill, gradients, native surface, border, inset shadows, effect and outline.
class BoxPainter : BoxPainterNeeds {
 public:
  explicit BoxPainter(BoxPainterNeeds needs) : BoxPainterNeeds(needs) {}

  void begin_paint();
  /// What shows the picture behind the node, and so must come before the node's own layer.
  void paint_backdrop(const NodePaint& paint);
  void paint(const NodePaint& paint);
  /// For a node that is not drawn this frame: its video still changes the frame's video hash.
  void fold_unpulled(const Node& node);

 private:
  struct Border {
    display::Premul top;
    display::Premul bottom;
    float width = 0;

    bool shows() const;
  };

  display::Premul ink(const NodePaint& paint, Color color) const;
  void push(const NodePaint& paint, const display::Instance& instance);

  Color background_of(const NodePaint& paint) const;
  display::Premul tint_of(const NodePaint& paint) const;
  Border border_of(const NodePaint& paint) const;

  void paint_shadows(const NodePaint& paint, float fill_alpha, bool inset);
  void paint_fill(const NodePaint& paint, display::Premul fill, const Border& border);
  void paint_layered_fill(const NodePaint& paint, display::Premul background);
  void paint_effect(const NodePaint& paint);
  void pull_video(NativeSurface& surface);
  void paint_outline(const NodePaint& paint);

  std::optional<NodeIndex> default_ring_owner_;
  int backdrop_blurs_ = 0;
  /// The latest nodes that a backdrop blur, and a native material, were given to.
  std::optional<NodeIndex> blurs_backdrop_;
  std::optional<NodeIndex> shows_native_material_;
};

}  // namespace weft::runtime
