/*
 * Turns a flat list of nodes into a store's tree and measures their words, so a test can add
 * nodes, sync, solve and then read rectangles by index. A node's children are among the deeper
 * nodes that follow it, and nodes[0] is the root.
 */
#pragma once

#include <cmath>
#include <vector>

#include "weft_layout/compute.h"

namespace weft_layout::test {

/// Equal words that wrap like text.
struct Words {
  int count = 0;
  weft::Size size;
};

/// Boxes in tree order, synced into a store and solved the way a commit does it.
struct Tree final : Measurer {
  struct Node {
    int depth = 0;
    CompactStyle style;
    Words words;
    NodeKey key = 0;
    SlotId slot{};
  };

  // The reference lasts until the next add, which may move the vector.
  Node& add(int depth, Words words = {}) {
    return nodes.emplace_back(Node{.depth = depth, .words = words, .key = next_key++});
  }

  void sync() {
    store.begin_flatten();
    sync_subtree(0);
    store.finish_flatten();
  }

  void solve() { compute_layout(store, nodes[0].slot, 800, 600, *this); }

  weft::Rect rect(std::size_t node) const { return store.layout(nodes[node].slot).rect; }

  weft::Size measure(std::uint32_t node, AvailableSpace space) override {
    ++measure_calls;
    const auto [count, word] = nodes[node].words;
    // Three words of 20 by 10 in a definite 50 keep the width 50, fit floor(50 / 20) = 2 to a line
    // and need ceil(3 / 2) = 2 lines, so 50 by 20.
    float width = word.width * count;
    if (space.kind == AvailableSpace::Kind::MinContent) width = word.width;
    if (space.kind == AvailableSpace::Kind::Definite)
      width = std::clamp(space.points, word.width, width);
    return {width, word.height * std::ceil(count / std::floor(width / word.width))};
  }

  // Returns the index after the subtree.
  std::size_t sync_subtree(std::size_t index) {
    Node& node = nodes[index];
    // Children are synced before their parent, and the mark taken ahead of them tells sync_node
    // where this node's children begin.
    const std::size_t mark = store.child_mark();
    std::size_t next = index + 1;
    while (next < nodes.size() && nodes[next].depth > node.depth) next = sync_subtree(next);
    std::optional<MeasuredContent> content;
    // The identity is the count alone, so a changed count is what tells the store of changed
    // words.
    if (node.words.count > 0) content = {.identity = static_cast<std::uint64_t>(node.words.count)};
    node.slot = store.sync_node(node.key, index, node.style, content, mark);
    return next;
  }

  std::vector<Node> nodes;
  LayoutStore store;
  NodeKey next_key = 1;
  int measure_calls = 0;
};

}  // namespace weft_layout::test
