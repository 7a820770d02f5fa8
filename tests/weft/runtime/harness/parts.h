#pragma once

#include "weft/runtime/introspect.h"

namespace weft::runtime {

/// The one way a test changes a part directly; the tooling and everything else in src/ only read
/// parts, through `part`.
struct PartsUnderTest {
  template <class Part>
  static Part& part(Runtime& runtime) {
    return Introspection::changeable<Part>(runtime);
  }
};

namespace test {

/// The part of this exact type, to change, for what neither a host nor the tooling can hand the
/// runtime: a runtime test that drives one part on its own between frames (a paint, a recommit, a
/// part made over the others' parts) or plants a state that no input reaches exactly (a scroll
/// offset, a spring's value, a mark of what paint drew). Input goes in at the edge
/// (`Runtime::handle`, `Runtime::post`, `ToolEdge`) and what a test reads comes out through `part`.
template <class Part>
Part& plant(Runtime& runtime) {
  return PartsUnderTest::part<Part>(runtime);
}

}  // namespace test
}  // namespace weft::runtime
