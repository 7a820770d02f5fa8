#pragma once

#include <cstddef>
#include <optional>

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class HitTest;

struct SecondaryClicksNeeds {
  const Lifecycle& lifecycle_;
  ActionSink& actions_;
  HostOutbox& outbox_;
  EventSink& log_;
  const NodeTree& tree_;
  PointerState& pointer_;
  const TextLinks& links_;
  SelectionModel& selection_;
  const HitTest& hits_;
};

/// The secondary button. A click that begins and ends on one element goes to the link under it, to
/// the element's handler, or to the Copy menu of selectable text.
class SecondaryClicks : SecondaryClicksNeeds {
 public:
  explicit SecondaryClicks(SecondaryClicksNeeds needs) : SecondaryClicksNeeds(needs) {}

  void press(Point point);
  void release(Point point);

 private:
  void open_copy_menu(NodeIndex text, Point point);

  std::optional<std::size_t> pressed_link_;
};

}  // namespace weft::runtime
