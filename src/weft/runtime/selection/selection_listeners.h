#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "weft/events/events.h"
#include "weft/runtime/host/action.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// What each element with a selection-change handler was last told.
class SelectionListeners {
 public:
  struct Current {
    /// The nodes that hold some of the selection, ascending.
    std::span<const NodeIndex> touched;
    /// Asked only if a listener is concerned.
    std::function<std::shared_ptr<const el::TextSelection>()> selection;
    bool dragging = false;
    /// A drag has just ended, which listeners hear even though the selection is the same.
    bool drag_ended = false;
  };

  static bool any_in(const NodeTree& tree);
  bool any_told() const { return !told_.empty(); }

  /// The reports that bring the listeners up to date, in tree order.
  std::vector<action::SelectionChange> update(const NodeTree& tree, const Current& current);
  /// The text at `old_path` is now `node`, and the listeners around it have moved with it.
  void follow(const NodeTree& tree, std::string_view old_path, NodeIndex node);

 private:
  struct Told {
    KeyPath path;
    std::shared_ptr<const el::TextSelection> selection;
  };

  std::shared_ptr<const el::TextSelection> take(const KeyPath& path);

  std::vector<Told> told_;
};

}  // namespace weft::runtime
