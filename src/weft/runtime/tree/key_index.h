#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "weft/runtime/tree/node_index.h"
#include "weft_motion/store/index_map.h"

namespace weft::runtime {

struct Node;

/// Finds nodes by selector: an element's own key, or keys joined by "/" that end in it.
class KeyIndex {
 public:
  void build(std::span<const Node> nodes);

  /// The first node at or after `from` that the selector selects. `nodes` are those of `build`.
  std::optional<NodeIndex> first(std::span<const Node> nodes, std::string_view selector,
                                 NodeIndex from = 0) const;
  /// The first node at or after `from` whose own key is `key`.
  std::optional<NodeIndex> first_with_key(std::span<const Node> nodes, std::string_view key,
                                          NodeIndex from = 0) const;
  /// The nodes whose text has a highlight keyed by the selector or one of its tails, ascending.
  std::vector<NodeIndex> marked(std::string_view selector) const;

 private:
  /// For each key's hash, the nodes that carry it.
  class Chains {
   public:
    void clear();
    /// Call in descending order of `node`, so that chains ascend.
    void prepend(std::string_view key, NodeIndex node);
    /// Visits a key's nodes until `accept` returns true.
    template <class Accept>
    std::optional<NodeIndex> find(std::string_view key, Accept accept) const;

   private:
    struct Link {
      NodeIndex node;
      std::uint32_t next;
    };

    weft_motion::IndexMap<std::uint64_t> heads_;
    std::vector<Link> links_;
  };

  Chains keys_;
  Chains highlights_;
};

}  // namespace weft::runtime
