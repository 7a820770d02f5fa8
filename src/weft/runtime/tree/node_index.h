#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "weft_motion/props.h"

namespace weft::runtime {

/// A position in a `NodeTree`. Never hold one across a handler, a commit or a motion step.
using NodeIndex = std::uint32_t;

using weft_motion::NodeId;

/// State that follows a node from commit to commit. No result may depend on its order.
template <class T>
using NodeMap = std::unordered_map<NodeId, T>;
using NodeSet = std::unordered_set<NodeId>;

/// The value that `map` holds under `key`, or null.
template <class Map, class Key>
auto* lookup(Map& map, const Key& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace weft::runtime
