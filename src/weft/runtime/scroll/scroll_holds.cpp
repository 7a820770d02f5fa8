#include "weft/runtime/scroll/scroll_holds.h"

#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

void ScrollHolds::capture_keeps(el::Tx&) {}

void ScrollHolds::apply_keeps() {}

void ScrollHolds::reveal(const el::ScrollReveal&, bool) {}

bool ScrollHolds::follow() {
  return false;
}

void ScrollHolds::finish() {}

void ScrollHolds::hold_revealing_viewports() {}

bool ScrollHolds::keeps_in(const KeyPath&) const {
  return false;
}

bool ScrollHolds::reveals_in(const KeyPath&) const {
  return false;
}

void ScrollHolds::row_lifted(NodeIndex, NodeId, float) {}

void ScrollHolds::row_slid(NodeId, float) {}

void ScrollHolds::drop_all() {}

void ScrollHolds::drop_reveals() {}

const el::Sticky* ScrollHolds::sticky_of(NodeIndex index) const {
  return tree_[index].extras->sticky.get();
}

bool ScrollHolds::any_sticky() const {
  return tree_.summary().any_sticky;
}

}  // namespace weft::runtime
