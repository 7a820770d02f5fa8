/*
 * Grades each ink by the luminance of its colour, then turns the grade into a stroke dilation that
 * grows with glyph size.
 */
#include "weft/text/glyphs/ink_levels.h"

#include <algorithm>

#include "base/number.h"
#include "weft/text/hash.h"

namespace weft::text {
namespace {

constexpr std::uint8_t kLightest = 4;

std::uint8_t level_of(Color color) {
  return std::min(base::saturate_cast<std::uint8_t>(kLightest * color.luminance() + 0.5f),
                  kLightest);
}

}  // namespace

void InkLevels::set(Color text_color, std::span<const Span> spans) {
  levels_.assign(1, level_of(text_color));
  // Entry n belongs to the nth span, so a span without a colour still needs one.
  for (const Span& span : spans) levels_.push_back(level_of(span.color.value_or(text_color)));
  key_ = run_hash({reinterpret_cast<const char*>(levels_.data()), levels_.size()});
}

float InkLevels::dilation(Ink ink, float size) const {
  const double lightness = levels_[ink < levels_.size() ? ink : 0] / double{kLightest};
  // Level 4 at 10 px gives 0.0158 * 10 = 0.158 px.
  return std::min(static_cast<float>((0.0058 + 0.01 * lightness) * static_cast<double>(size)),
                  0.3f);
}

}  // namespace weft::text
