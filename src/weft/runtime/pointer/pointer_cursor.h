#pragma once

#include <optional>

#include "weft/core/geometry.h"
#include "weft/events/cursor.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class HitTest;

struct PointerCursorNeeds {
  const NodeTree& tree_;
  const PointerState& pointer_;
  const TextLinks& links_;
  const SelectionModel& selection_;
  const HitTest& hits_;
  const HoverTracker& hover_;
};

/// The cursor follows what is under the pointer; during a press, what the press works on.
class PointerCursor : PointerCursorNeeds {
 public:
  explicit PointerCursor(PointerCursorNeeds needs) : PointerCursorNeeds(needs) {}

  Cursor current() const;

 private:
  std::optional<NodeIndex> target(Point point) const;
};

}  // namespace weft::runtime
