/*
 * Picks the state that handlers and key hooks run on: the stage's answer if attached, else the
 * hosted state.
 */
#include "weft/runtime/host/application.h"

#include "weft/runtime/host/stage.h"

namespace weft::runtime {

States Application::states() const {
  return stage ? stage->states(state) : States{state};
}

AnyState Application::key_state() const {
  return stage ? stage->key_state(state) : state;
}

}  // namespace weft::runtime
