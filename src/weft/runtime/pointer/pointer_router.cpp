#include "weft/runtime/pointer/pointer_router.h"

namespace weft::runtime {

void PointerRouter::pointer_move(Point) {}

void PointerRouter::pointer_down(Point) {}

void PointerRouter::pointer_up(Point) {}

void PointerRouter::pointer_leave() {}

void PointerRouter::cancel_pointer() {}

bool PointerRouter::cancel_drag() {
  return false;
}

}  // namespace weft::runtime
