/*
 * Answers false to a file dialog's reply, leaving the transaction untouched.
 */
#include "weft/runtime/pointer/host_replies.h"

namespace weft::runtime {

bool HostReplies::run(const action::FileDialog&, el::Tx&) {
  return false;
}

}  // namespace weft::runtime
