#pragma once

#include <functional>

#include "weft/runtime/input/action.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {

struct InputClicksNeeds {
  const NodeTree& tree_;
  const Application& app_;
};

/// Places the caret and selects inside text inputs with the pointer.
class InputClicks : InputClicksNeeds {
 public:
  explicit InputClicks(InputClicksNeeds needs) : InputClicksNeeds(needs) {}

  /// Answers whether the input's model changed. `focus_input` moves the focus to the clicked input.
  bool run(const action::InputClick& click, el::Tx& tx, const std::function<void()>& focus_input);

  /// The next click starts a new count.
  void clear_last();
  void clear();
  void on_focus_change(const KeyPath& path);
  /// Ends a drag whose input is not in `next`, the tree that is being committed.
  void drop_drag_if_gone(const NodeTree& next);
};

}  // namespace weft::runtime
