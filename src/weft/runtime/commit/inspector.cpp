/*
 * The pick-read step has an empty body and leaves its transaction untouched.
 */
#include "weft/runtime/commit/inspector.h"

namespace weft::runtime {

void Inspector::run_pick_reads(el::Tx&) {}

}  // namespace weft::runtime
