// The process's one list of the parts' edges, behind a mutex since runtimes may be made on any
// thread.
#include "weft/runtime/part_edges.h"

#include <algorithm>
#include <mutex>

namespace weft::runtime {
namespace {

struct Noted {
  std::mutex mutex;
  std::vector<PartEdge> edges;
};

Noted& noted() {
  static Noted list;
  return list;
}

}  // namespace

void note_part_edge(PartEdge edge) {
  Noted& list = noted();
  const std::lock_guard lock(list.mutex);
  if (std::ranges::find(list.edges, edge) == list.edges.end()) list.edges.push_back(edge);
}

std::vector<PartEdge> part_edges() {
  Noted& list = noted();
  const std::lock_guard lock(list.mutex);
  return list.edges;
}

}  // namespace weft::runtime
