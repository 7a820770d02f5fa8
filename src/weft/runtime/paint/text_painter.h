#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "weft/runtime/paint/link_looks.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/text/atlas.h"
#include "weft/text/pill_chips.h"

namespace weft::display {
class ImageAtlas;
struct DisplayList;
}  // namespace weft::display

namespace weft::runtime {

struct InputScrolls;
struct NodePaint;
struct TextCanvas;

class TextFlights;

struct TextPainterNeeds {
  const Lifecycle& lifecycle_;
  const WindowEnv& env_;
  const NodeTree& tree_;
  const LiveValues& live_values_;
  const weft_motion::Scene& scene_;
  const MotionState& motion_;
  const KeyboardState& keyboard_;
  const TextLinks& links_;
  const TextFlights& text_flights_;
  text::TextSystem& text_;
  display::ImageAtlas& images_;
  display::DisplayList& list_;
  InputScrolls& input_scrolls_;
  PaintRecords& records_;
  HostOutbox& outbox_;
};

/// Draws a node's text. From back to front: block marks, an input's placeholder, selection and
/// composition, decorations, the window's selection, the glyphs, and the caret.
class TextPainter : TextPainterNeeds {
 public:
  explicit TextPainter(TextPainterNeeds needs) : TextPainterNeeds(needs) {}

  /// `selection` must outlive the paint.
  void begin_paint(std::span<const SelectionRange> selection);
  void paint(const NodePaint& paint, Color color);
  /// Tells the host where the input method's window goes, if this node decides that.
  void report_input_area(const NodePaint& paint);

 private:
  class Reveal;

  bool has_caret(const NodePaint& paint) const;
  /// Whether the input's caret waits for a text flight that lands on it.
  bool awaits_text(const Node& node) const;
  bool is_departing(const Node& node) const;
  bool is_landing(NodeIndex index) const;

  /// The node's input as it shows now.
  const Cold<el::InputSpec>& input_of(const Node& node) const;
  void paint_placeholder(const TextCanvas& canvas, const Node& node, const el::InputSpec& input);
  void paint_edit_marks(const TextCanvas& canvas, const Node& node, const edit::TextEdit& edit,
                        Color color);
  void collect_decorations(const TextFrame& frame, Point origin, Color color);
  void paint_decorations(const TextCanvas& canvas, Color color, const Reveal& reveal);
  void paint_selection(const TextCanvas& canvas, const NodePaint& paint);
  template <typename Draw>
  void each_glyph(const TextCanvas& canvas, const NodePaint& paint, Draw&& draw);
  void paint_glyphs(const TextCanvas& canvas, const NodePaint& paint, Color color,
                    const Reveal& reveal);

  std::span<const SelectionRange> selection_;
  bool caret_reported_ = false;

  // Scratch space for one text.
  std::vector<text::GlyphQuad> quads_;
  std::vector<text::PaintedDeco> decorations_;
  std::vector<text::ChipIcon> chip_icons_;
  LinkLooks link_looks_;
};

}  // namespace weft::runtime
