#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/node.h"
#include "weft/text/decorations.h"

namespace weft::runtime {

struct TextFrame;

/// How the links of one text look while they are hovered, pressed or focused.
class LinkLooks {
 public:
  void clear() { looks_.clear(); }
  /// For the text that `frame` shows.
  void resolve(const TextFrame& frame, LinkStates states, std::optional<std::size_t> focused,
               Color text_color);

  /// Whether no link has a colour of its own.
  bool keeps_colors() const {
    return std::ranges::none_of(looks_,
                                [](const Look& look) { return look.paint.color.has_value(); });
  }
  /// For a byte of the shown text.
  std::optional<Color> glyph_color(std::uint32_t byte) const {
    for (const Look& look : looks_) {
      if (look.paint.color && byte >= look.start && byte < look.end) return look.paint.color;
    }
    return std::nullopt;
  }
  /// Recolours the text's own decorations where a link has one, and adds the others.
  void decorate(const TextFrame& frame, Point origin, float scale,
                std::vector<text::PaintedDeco>& decorations) const;

 private:
  struct Look {
    LinkPaint paint;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    /// How far its box reaches beyond the glyphs on either side, in points.
    float padding = 0;
  };

  std::vector<Look> looks_;
};

}  // namespace weft::runtime
