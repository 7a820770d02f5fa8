/*
 * Ends the program through `base::fatal` when a handler or a row builder finds no state of its
 * type.
 */
#include "weft/el/handler.h"

#include "base/fatal.h"

namespace weft::el::detail {

void ChangesState::mismatch() {
  base::fatal("handler registered for a different state type than the app's");
}

void ReadsState::mismatch() {
  base::fatal("virtual rows registered for a different state type than the window's");
}

}  // namespace weft::el::detail
