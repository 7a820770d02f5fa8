/*
 * Works out a text line's left indent from its kind, level and font size.
 */
#include "weft/core/block.h"

#include <algorithm>
#include <cmath>

namespace weft {

float Block::indent_pt(float font_size) const {
  const auto unit = [font_size](float ems, float least) {
    return std::max(std::round(ems * font_size), least);
  };
  switch (kind) {
    case BlockKind::Paragraph: break;
    case BlockKind::BulletList:
    case BlockKind::OrderedList:
      // At 16 points, level 1 gives round(23.2) = 23, times 2: 46.
      return unit(1.45f, 18) * static_cast<float>(std::min(level, kMaxLevel) + 1);
    case BlockKind::Quote: return unit(1.1f, 14);
    case BlockKind::Code: return unit(0.75f, 10);
  }
  return 0;
}

}  // namespace weft
