#pragma once

#include <optional>

#include "weft/core/keys.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class HitTest;

struct WindowKeysNeeds {
  const WindowEnv& env_;
  const Application& app_;
  EventSink& log_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  ScrollModel& scroll_;
  ScrollHolds& holds_;
  SelectionModel& selection_;
  TextLinks& links_;
  const KeyboardState& keyboard_;
  const PointerState& pointer_;
  const HitTest& hits_;
  HoverTracker& hover_;
};

/// The keys that the window answers itself when nothing else has. Each operation answers whether
/// it took the key.
class WindowKeys : WindowKeysNeeds {
 public:
  explicit WindowKeys(WindowKeysNeeds needs) : WindowKeysNeeds(needs) {}

  bool select_all_or_copy(const KeyEvent& event, el::Tx& tx);
  /// A secondary press at the focused link or element.
  bool context_menu(const KeyEvent& event, el::Tx& tx);
  /// Home, End, Page Up and Page Down.
  bool page(const KeyEvent& event, const el::Tx& tx);

 private:
  bool link_menu(NodeIndex index, el::Tx& tx);
  std::optional<NodeIndex> viewport_to_page(NodeIndex scope) const;
  std::optional<NodeIndex> nearest_to_focus() const;
  std::optional<NodeIndex> viewport_under_pointer() const;
  bool pageable(NodeIndex index) const;
};

}  // namespace weft::runtime
