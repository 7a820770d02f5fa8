// The wiring of the runtime's parts as data: which part holds a reference to which, and whether
// it may change what it holds. The assembly notes each edge the first time it wires it, so the
// graph is whole once one runtime has been made; tests print it into the architecture notes.
#pragma once

#include <typeindex>
#include <vector>

namespace weft::runtime {

/// `part` holds a reference to `need`, a `const` one unless `changes`.
struct PartEdge {
  std::type_index part;
  std::type_index need;
  bool changes = false;

  bool operator==(const PartEdge&) const = default;
};

/// Called by the assembly, once per edge in a process; any thread.
void note_part_edge(PartEdge edge);

/// Every edge noted so far, in the order the parts were first wired; any thread.
std::vector<PartEdge> part_edges();

}  // namespace weft::runtime
