#pragma once

#include "weft/runtime/introspect.h"

namespace weft::runtime {

/// Tests change a part directly, to drive it on its own or to set up what no host sets; the tooling
/// and everything else in src/ only read parts, through `part`.
struct PartsUnderTest {
  template <class Part>
  static Part& part(Runtime& runtime) {
    return Introspection::changeable<Part>(runtime);
  }
};

namespace test {

/// The part of this exact type, to change.
template <class Part>
Part& writable(Runtime& runtime) {
  return PartsUnderTest::part<Part>(runtime);
}

}  // namespace test
}  // namespace weft::runtime
