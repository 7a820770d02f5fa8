#pragma once

#include <unordered_map>

#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {

/// How far each focused single-line input has scrolled its text, for `single_line_scroll`.
struct InputScrolls {
  std::unordered_map<KeyPath, float> points;
};

}  // namespace weft::runtime
