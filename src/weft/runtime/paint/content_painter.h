#pragma once

#include "weft/core/color.h"
#include "weft/runtime/parts.h"

namespace weft::display {
class ImageAtlas;
struct DisplayList;
}  // namespace weft::display

namespace weft::runtime {

class TextPainter;
struct NodePaint;

struct ContentPainterNeeds {
  const WindowEnv& env_;
  const LiveValues& live_values_;
  text::TextSystem& text_;
  display::ImageAtlas& images_;
  display::DisplayList& list_;
  TextPainter& texts_;
};

/// Draws what an element holds, over its box: its shape, its image, and its icon or else its text.
class ContentPainter : ContentPainterNeeds {
 public:
  explicit ContentPainter(ContentPainterNeeds needs) : ContentPainterNeeds(needs) {}

  void paint(const NodePaint& paint);

 private:
  void paint_shape(const NodePaint& paint);
  void paint_image(const NodePaint& paint);
  void paint_icon(const NodePaint& paint, Color color);
};

}  // namespace weft::runtime
