#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "weft/runtime/host/action.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/selection/text_units.h"
#include "weft/runtime/state/press_clicks.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::edit {
class TextEdit;
}

namespace weft::runtime {

struct InputScrolls;
struct Node;

struct InputClicksNeeds {
  const Application& app_;
  const WindowEnv& env_;
  const Timeline& timeline_;
  ActionSink& actions_;
  const NodeTree& tree_;
  const LiveValues& live_values_;
  const PaintRecords& records_;
  const KeyboardState& keyboard_;
  const InputScrolls& scrolls_;
};

/// Places the caret and selects inside text inputs with the pointer. The application owns the text,
/// so pointer events only queue steps, which are applied in the next frame step.
class InputClicks : InputClicksNeeds {
 public:
  explicit InputClicks(InputClicksNeeds needs) : InputClicksNeeds(needs) {}

  // At window points.
  void press(NodeIndex input, Point point);
  void drag_to(Point point);
  void end_press() { dragged_ = {}; }

  /// Answers whether the input's model changed. `focus_input` moves the focus to the clicked input.
  bool run(const action::InputClick& click, el::Tx& tx, const std::function<void()>& focus_input);

  /// The next click starts a new count.
  void clear_last() { clicks_.clear(); }
  void clear();
  void on_focus_change(const KeyPath& path);
  /// Ends a drag whose input is not in `next`, the tree that is being committed.
  void drop_drag_if_gone(const NodeTree& next);

 private:
  /// Goes with one queued action.
  struct Step {
    enum class Kind : std::uint8_t { Press, ShiftPress, Drag, Stale };

    KeyPath path;
    Kind kind = Kind::Press;
    TextUnit unit = TextUnit::Character;
  };

  void queue(NodeIndex input, Point point, Step::Kind kind, TextUnit unit = {});
  Step take_step(const KeyPath& path);
  /// Drags in the `spared` input go on.
  void drop_drag(const KeyPath& spared = {});
  edit::ByteRange unit_under(const Node& input, const edit::TextEdit& model, Point point,
                             TextUnit unit) const;
  void apply_press(const Step& step, const Node& input, edit::TextEdit& model, Point point);
  bool apply_drag(const Node& input, edit::TextEdit& model, Point point);

  std::deque<Step> steps_;
  PressClicks clicks_;
  KeyPath dragged_;
  /// What the last press selected; a drag grows from it by the same unit.
  edit::ByteRange pressed_range_;
  TextUnit unit_ = TextUnit::Character;
};

}  // namespace weft::runtime
