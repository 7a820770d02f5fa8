#pragma once

// Any part of a runtime, for the tooling and the tests that look inside one. Hosts reach the
// runtime through its entry points instead; scripts/check-includes says who may include this.

#include "weft/runtime/runtime.h"

namespace weft::runtime {

class Introspection {
 public:
  template <class Part>
  static Part& part(Runtime& runtime) {
    return runtime.find<Part>();
  }
};

/// The part of this exact type. A runtime that has none is a bug, fatal when it is asked.
template <class Part>
Part& part(Runtime& runtime) {
  return Introspection::part<Part>(runtime);
}

}  // namespace weft::runtime
