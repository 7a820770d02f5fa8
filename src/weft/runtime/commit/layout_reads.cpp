#include "weft/runtime/commit/layout_reads.h"

namespace weft::runtime {

bool LayoutReads::any() const {
  return false;
}

bool LayoutReads::selection_moved() const {
  return false;
}

bool LayoutReads::moved() const {
  return false;
}

bool LayoutReads::report_rects(bool, bool) {
  return false;
}

}  // namespace weft::runtime
