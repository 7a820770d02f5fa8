#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "weft/core/span.h"
#include "weft/text/shaped_text.h"

namespace weft::text {

/// How light each ink of a text is, from 0 to 4. Lighter inks get thicker strokes.
class InkLevels {
 public:
  void set(Color text_color, std::span<const Span> spans);

  /// In pixels, for glyphs of `size` pixels.
  float dilation(Ink ink, float size) const;
  /// Equal for equal levels, whatever the colours.
  std::uint64_t key() const { return key_; }

 private:
  std::vector<std::uint8_t> levels_{0};
  std::uint64_t key_ = 0;
};

}  // namespace weft::text
