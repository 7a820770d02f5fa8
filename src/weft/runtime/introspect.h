#pragma once

// Any part of a runtime, to read, for the tooling and the tests that look inside one. Hosts reach
// the runtime through its entry points instead, and what the tooling changes goes through them or
// through its own edge ("tool_edge.h"); scripts/check-includes says who may include this.

#include "weft/runtime/runtime.h"

namespace weft::runtime {

struct PartsUnderTest;

class Introspection {
 public:
  template <class Part>
  static const Part& part(const Runtime& runtime) {
    return runtime.find<Part>();
  }

 private:
  // A test may change a part directly, to drive it alone or set up what no host sets; only the
  // tests define this.
  friend struct PartsUnderTest;
  template <class Part>
  static Part& changeable(Runtime& runtime) {
    return runtime.find<Part>();
  }
};

/// The part of this exact type, read-only. A runtime that has none is a bug, fatal when it is
/// asked.
template <class Part>
const Part& part(const Runtime& runtime) {
  return Introspection::part<Part>(runtime);
}

}  // namespace weft::runtime
