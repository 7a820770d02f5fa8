#pragma once

#include <optional>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"
#include "weft/text/atlas.h"

namespace weft::display {
class ImageAtlas;
struct DisplayList;
}  // namespace weft::display

namespace weft::runtime {

class HitTest;
struct CoveredTarget;
struct PaintOptions;

struct HelpTipsNeeds {
  const WindowEnv& env_;
  const PaintOptions& options_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  const PointerState& pointer_;
  const HitTest& hit_test_;
  const Inspector& inspector_;
  Timeline& timeline_;
  text::TextSystem& text_;
  display::ImageAtlas& images_;
  display::DisplayList& list_;
  HelpState& help_;
};

/// Times the tooltip and draws it, or works out the regions for a host that shows help itself.
class HelpTips : HelpTipsNeeds {
 public:
  explicit HelpTips(HelpTipsNeeds needs) : HelpTipsNeeds(needs) {}

  /// After every paint, once hover has been decided.
  void after_paint();

 private:
  std::optional<NodeIndex> wanted() const;
  std::optional<NodeIndex> help_at(Point point) const;
  bool is_due(NodeIndex index);
  void show(NodeIndex index);

  Rect on_screen(NodeId id, const Rect& rect) const;
  void place_covers();
  void add_regions(const CoveredTarget& target);

  std::vector<text::GlyphQuad> quads_;
  /// Where each of the paint's hits shows on screen, in points, worked out once for all targets
  /// from the first that any target lies below.
  std::vector<Rect> covers_;
  /// A target's parts left uncovered, kept from paint to paint.
  std::vector<Rect> parts_, rest_;
};

}  // namespace weft::runtime
