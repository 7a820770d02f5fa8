#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft/el/events.h"
#include "weft/el/requests.h"
#include "weft/runtime/input/action.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// Bytes of one node's text.
struct SelectionRange {
  NodeIndex node = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct SelectionModelNeeds {
  const NodeTree& tree_;
  const PaintRecords& records_;
  const KeyboardState& keyboard_;
};

/// The window's one text selection outside inputs.
class SelectionModel : SelectionModelNeeds {
 public:
  explicit SelectionModel(SelectionModelNeeds needs) : SelectionModelNeeds(needs) {}

  /// In tree order.
  std::vector<SelectionRange> ranges() const;
  /// Null when nothing is selected. Cheap while nothing changed: every transaction asks.
  std::shared_ptr<const el::TextSelection> snapshot() const;

  /// The reports for listeners whose selection differs from what they were last told.
  std::vector<action::SelectionChange> take_changes();
  void apply_request(const el::SelectRequest& request);
  /// The select-all key, outside any input; answers whether it selected anything.
  bool select_all();
  /// The copy key, outside any input; answers whether there was anything to copy.
  bool copy(el::Tx& tx);

  // The pointer, at window points.

  /// A primary press starts a selection, and its drag, in a selectable `text`; a press anywhere
  /// else drops the selection.
  void press(std::optional<NodeIndex> text, Point point);
  bool dragging() const;
  void drag_to(Point point);
  void end_drag();
  /// Whether nothing lies between the two ends, or there are none.
  bool collapsed() const;
  /// The element whose cursor shows during the drag.
  std::optional<NodeIndex> drag_holder() const;
  /// A secondary click selects the word under it, unless it lies in the selection. Answers what
  /// copying would give.
  std::optional<std::string> select_for_menu(NodeIndex text, Point point);

  /// The focus is about to move to `path`. With `takes_over`, as for an input or a move by
  /// keyboard, a selection elsewhere is dropped.
  void focus_moving(const KeyPath& path, bool takes_over);
  /// The last step of a commit: finds the held ends again in the new tree, or drops them.
  void after_commit();
};

}  // namespace weft::runtime
