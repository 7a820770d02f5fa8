#pragma once

#include <optional>

#include "weft/core/geometry.h"
#include "weft/runtime/cx.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct InputScrolls;

struct CaretNeeds {
  const WindowEnv& env_;
  const LiveValues& live_values_;
  const KeyboardState& keyboard_;
  const MotionState& motion_;
  const ScrollModel& scroll_;
  const InputScrolls& input_scrolls_;
};

/// Where the focused input's caret is.
class Caret : CaretNeeds {
 public:
  explicit Caret(CaretNeeds needs) : CaretNeeds(needs) {}

  /// In window points; absent unless the node is an input that shows a caret.
  std::optional<Rect> rect(const NodeTree& tree, NodeIndex index) const;
  /// Brings the record up to date with `tree`; answers whether it changed.
  bool moved(const NodeTree& tree);

  /// What views are told.
  std::optional<CaretRecord> record;
};

}  // namespace weft::runtime
