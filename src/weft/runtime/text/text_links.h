#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct Node;

struct LinkBox {
  std::size_t link = 0;
  Rect rect{};
};

/// Which of a text's links the pointer is on, and which it holds down.
struct LinkStates {
  std::optional<std::size_t> hovered;
  std::optional<std::size_t> pressed;
};

struct HighlightTarget {
  NodeIndex node = 0;
  /// In the coordinates of `Node::rect`.
  Rect rect{};
};

struct TextLinksNeeds {
  const WindowEnv& env_;
  const Application& app_;
  EventSink& log_;
  const NodeTree& tree_;
  const LiveValues& live_values_;
  const PaintRecords& records_;
  const PointerState& pointer_;
};

/// The links and keyed highlights inside texts.
class TextLinks : TextLinksNeeds {
 public:
  explicit TextLinks(TextLinksNeeds needs) : TextLinksNeeds(needs) {}

  /// The boxes of a node's links when the node lies at `rect`, in window points.
  std::vector<LinkBox> boxes(const Node& node, Rect rect) const;
  /// The link of the node's text under a window point.
  std::optional<std::size_t> link_at(NodeIndex index, Point point) const;
  LinkStates states(NodeIndex index) const;
  /// The box around all keyed highlights that `selector` names in live nodes of `tree`, with the
  /// first of those nodes.
  std::optional<HighlightTarget> highlight_target(
      const NodeTree& tree, std::string_view selector,
      const std::optional<std::string>& scope = {}) const;

  // Each calls the text's handler and answers whether there was one.
  bool press(const KeyPath& path, std::size_t link, el::Tx& tx);
  bool secondary_press(const KeyPath& path, std::size_t link, Point point, el::Tx& tx);
};

}  // namespace weft::runtime
