#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "weft/core/keys.h"
#include "weft/runtime/input/type_ahead.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct FocusKeysNeeds {
  const WindowEnv& env_;
  const Application& app_;
  const Timeline& timeline_;
  const NodeTree& tree_;
  TextLinks& links_;
  KeyboardState& keyboard_;
  FocusController& focus_;
};

/// The keyboard behaviour that controls get by declaring their focus settings and role. The keys
/// come without a chord; each operation answers whether it took the key.
class FocusKeys : FocusKeysNeeds {
 public:
  explicit FocusKeys(FocusKeysNeeds needs) : FocusKeysNeeds(needs) {}

  /// Tab: through the focused text's links, then along the Tab order.
  bool tab(bool backward, el::Tx& tx);
  /// Escape while a modal is open.
  bool dismiss_modal(el::Tx& tx);
  /// Stepping, moving within a group, and pressing. `was_marked` says whether the user could see
  /// which element has the focus when the key arrived.
  bool operate(const KeyEvent& event, bool was_marked, el::Tx& tx);

 private:
  std::vector<NodeIndex> tab_stops() const;
  bool step(NodeIndex index, const Key& key, el::Tx& tx);
  bool walk_group(NodeIndex index, NodeIndex group, const Key& key, bool hidden, el::Tx& tx);
  std::optional<std::size_t> member_for_move(std::span<const NodeIndex> members,
                                             std::size_t current, NodeIndex group, const Key& key,
                                             bool hidden) const;
  std::optional<std::size_t> member_for_text(std::span<const NodeIndex> members,
                                             std::size_t current, NodeIndex group, const Key& key);
  bool activate(NodeIndex index, const Key& key, bool hidden, el::Tx& tx);
  void focus_and_reveal(NodeIndex index, el::Tx& tx);
  void press(NodeIndex index, el::Tx& tx);

  TypeAhead type_ahead_;
};

}  // namespace weft::runtime
