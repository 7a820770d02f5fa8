#pragma once

#include <string>

#include "weft/core/geometry.h"

namespace weft::runtime {

/// A help text, and where it applies or shows.
struct HelpTip {
  std::string text;
  /// In window points.
  Rect box{};
};

}  // namespace weft::runtime
