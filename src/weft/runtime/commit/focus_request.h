#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::edit {
class History;
}

namespace weft::runtime {

/// Decides where a commit moves the focus. An application asks for it by setting the `focused`
/// flag of an input's model; such an input is called flagged here.
class FocusRequest {
 public:
  /// The path to focus in `next`; empty for nothing. `asked_into` is the key of the element that
  /// a handler handed the keyboard into since the last commit.
  KeyPath decide(const NodeTree& committed, const NodeTree& next, const KeyboardState& keyboard,
                 const std::optional<std::string>& asked_into = std::nullopt);
  /// After the focus has moved: forgets the inputs that are back or gone for good.
  void prune(const NodeTree& next, const KeyboardState& keyboard);

 private:
  /// The models of inputs that left while flagged. Coming back is not a new request.
  KeyPath starting_focus(const NodeTree& next);

  std::vector<std::weak_ptr<const edit::History>> departed_;
  /// Where the focus was put as the window opened.
  KeyPath started_at_;
  /// The focus has been elsewhere since.
  bool settled_ = false;
};

}  // namespace weft::runtime
