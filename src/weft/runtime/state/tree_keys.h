#pragma once

#include "weft/runtime/host/stage.h"

namespace weft::runtime {

class NodeTree;

/// The committed tree's elements by their own keys.
class TreeKeys final : public StageTree {
 public:
  explicit TreeKeys(const NodeTree& tree) : tree_(tree) {}

  std::optional<NodeIndex> first_with_key(const KeyTest& test) const override;
  NodeIndex element_count() const override;

 private:
  const NodeTree& tree_;
};

}  // namespace weft::runtime
