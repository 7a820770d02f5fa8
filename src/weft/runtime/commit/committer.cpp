#include "weft/runtime/commit/committer.h"

#include "weft/el/tx.h"
#include "weft/runtime/host/invalidation.h"

namespace weft::runtime {

void Committer::commit(el::Tx&) {
  invalidation_.committed();
}

void Committer::recommit() {
  el::Tx tx;
  commit(tx);
}

std::optional<float> Committer::measure_root_height() {
  return {};
}

}  // namespace weft::runtime
