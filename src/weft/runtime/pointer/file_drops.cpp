#include "weft/runtime/pointer/file_drops.h"

namespace weft::runtime {

bool FileDrops::run(const action::Files&, el::Tx&) {
  return false;
}

}  // namespace weft::runtime
