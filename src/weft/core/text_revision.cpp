/*
 * Counts up from 1, which leaves 0 free to mean no revision.
 */
#include "weft/core/text_revision.h"

namespace weft {

std::uint64_t TextRevision::fresh() {
  static std::uint64_t last = 0;
  return ++last;
}

}  // namespace weft
