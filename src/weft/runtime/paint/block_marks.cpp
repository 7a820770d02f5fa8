/*
 * Walks the laid out lines of a rich text once and draws the marks of its blocks. Neighbouring
 * lines of one kind are gathered into a run, whose background or bar is drawn when the kind
 * changes or the text ends. The first line of each paragraph also gets its bullet or number, from
 * counters kept per list level. Positions are worked out in layout pixels and turned into window
 * positions last.
 */
#include "weft/runtime/paint/block_marks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "weft/text/text_system.h"

namespace weft::runtime {
namespace {

/// Works in the layout's pixels with the box on whole pixels, and places each mark at the end.
class BlockMarks {
 public:
  BlockMarks(const TextCanvas& canvas, const el::InputSpec& input, Color text_color)
      : canvas_(canvas),
        frame_(canvas.frame),
        spec_(canvas.frame.text),
        layout_(*canvas.frame.layout),
        edit_(input.edit),
        marker_color_(spec_.rich->list_marker_color.value_or(text_color.with_alpha(0.68f))) {}

  void paint() {
    std::size_t paragraph = 0;
    bool starts_paragraph = true;
    for (const text::Line& line : layout_.lines()) {
      // Paragraphs past the end of the list of blocks count as plain ones.
      const Block block = paragraph < spec_.blocks.size() ? spec_.blocks[paragraph] : Block{};
      extend_run(block.kind, line);
      // A paragraph after a soft break belongs to the item before it, so it gets no mark and
      // leaves the counters alone.
      if (starts_paragraph && !continues_item(paragraph)) mark_paragraph(block, line.baseline);
      starts_paragraph = line.hard_break;
      if (line.hard_break) ++paragraph;
    }
    // No change of kind follows the last run, so it is drawn here.
    end_run();
  }

 private:
  /// Neighbouring lines of one kind.
  struct Run {
    // A paragraph run draws nothing, which makes it harmless to end this first, empty one.
    BlockKind kind = BlockKind::Paragraph;
    float top = 0;
    float bottom = 0;
  };

  /// A length in points, on whole pixels unless the text is scaled.
  float pixels(float points) const { return whole(points * frame_.pixel_scale); }
  float whole(float length) const { return frame_.zoom == 1 ? std::round(length) : length; }

  bool continues_item(std::size_t paragraph) const {
    return edit_.document().is_soft_break(paragraph);
  }

  void fill(const Rect& in_layout, Color color, float radius) const {
    // The snap offset is taken out before rounding and put back afterwards; rounding with it
    // included would undo it.
    Rect rect = frame_.place(in_layout).translated(-frame_.snap_offset);
    rect.x = whole(rect.x);
    rect.y = whole(rect.y);
    canvas_.fill(rect.translated(frame_.snap_offset), canvas_.ink(color), radius * frame_.zoom);
  }

  void extend_run(BlockKind kind, const text::Line& line) {
    if (kind != run_.kind) {
      end_run();
      run_ = {kind, line.top};
    }
    run_.bottom = line.bottom;
  }

  void end_run() const {
    // Undoes the frame's placement, to get its left edge in layout pixels.
    const float left = (frame_.left - frame_.origin.x) / frame_.zoom;
    const float height = run_.bottom - run_.top;
    // Code reaches out by the pad and a quote's bar draws in by it. At two pixels per point, lines
    // from 100 to 140 give a background from 96 to 144 and a bar from 104 to 136.
    const float pad = pixels(2);
    if (run_.kind == BlockKind::Code) {
      const float width =
          std::max({(frame_.right - frame_.left) / frame_.zoom, layout_.width(), pixels(40)});
      fill({left, run_.top - pad, width, height + 2 * pad}, spec_.rich->block_background,
           pixels(6));
    } else if (run_.kind == BlockKind::Quote) {
      const float width = std::max(pixels(3), 2.0f);
      fill({left + pad, run_.top + pad, width, std::max(height - 2 * pad, pixels(4))},
           spec_.rich->quote_bar_color, width / 2);
    }
  }

  void mark_paragraph(Block block, float baseline) {
    // Anything but a list item ends all lists, so the next number is 1 again.
    if (!block.is_list()) return counters_.fill(0);
    const std::uint8_t level = std::min(block.level, Block::kMaxLevel);
    // An item restarts the levels below it: numbered items at levels 0, 1, 1, 0, 1 read 1, 1, 2,
    // 2, 1.
    std::fill(counters_.begin() + level + 1, counters_.end(), 0);
    const float indent = std::round(block.indent_pt(spec_.style.size) * frame_.pixel_scale);
    if (block.kind == BlockKind::BulletList) {
      // A bullet also breaks the numbering of its own level, but not that of the levels above.
      counters_[level] = 0;
      paint_bullet({indent - pixels(7), baseline}, level);
    } else {
      paint_number({indent - pixels(5), baseline}, ++counters_[level]);
    }
  }

  // Both end at `end`, on the baseline.

  void paint_bullet(Point end, std::uint8_t level) const {
    const float size = std::max(pixels(4.5f), 3.0f);
    const float middle = end.y - 0.34f * spec_.style.size * frame_.pixel_scale;
    const Color color = marker_color_.with_alpha(marker_color_.a * (level == 1 ? 0.65f : 1));
    // Half the size as radius makes a disc on the first two levels; deeper ones get a square with
    // slightly rounded corners.
    fill({end.x - size, middle - size / 2, size, size}, color,
         level < 2 ? size / 2 : frame_.pixel_scale);
  }

  void paint_number(Point end, unsigned number) const {
    const std::string text = std::to_string(number) + '.';
    const text::LayoutRef label = canvas_.text_system.layout_keyed(
        {.text = text, .style = spec_.style, .scale = frame_.pixel_scale});
    // Steps back by the label's width and baseline, so that numbers of any length end at the same
    // place and share the line's baseline.
    const Vec2 in_layout = end - Vec2{label->width(), label->lines().front().baseline};
    const Point corner = frame_.snapped_origin() + in_layout * frame_.zoom;
    canvas_.push_label(*label, {whole(corner.x), whole(corner.y)}, marker_color_);
  }

  const TextCanvas& canvas_;
  const TextFrame& frame_;
  const el::TextSpec& spec_;
  const text::Layout& layout_;
  const edit::TextEdit& edit_;
  Color marker_color_;
  Run run_;
  std::array<unsigned, Block::kMaxLevel + 1> counters_{};
};

}  // namespace

void paint_block_marks(const TextCanvas& canvas, const el::InputSpec& input, Color text_color) {
  // Zoom is a divisor in the run's geometry, so zero must not get through.
  if (canvas.frame.zoom > 0) BlockMarks(canvas, input, text_color).paint();
}

}  // namespace weft::runtime
