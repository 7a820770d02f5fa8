/*
 * Turns presses and drags on text inputs into steps that later change the selection of the edit
 * model. `queue` stores a step and sends an action with it; `run` takes the step back, finds the
 * text under the point and sets the selection. A press leaves its range and unit behind for the
 * drags that follow. Steps and actions pair up by order, so a cancelled drag is marked stale and
 * stays in the queue.
 */
#include "weft/runtime/selection/input_clicks.h"

#include <algorithm>

#include "base/utf8.h"
#include "weft/el/tx.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/input_scrolls.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/cursor.h"

namespace weft::runtime {
namespace {

/// Offsets into the model's text.
struct Hit {
  std::size_t caret = 0;
  /// Of the start of the cluster under the point, which lies before the caret on its trailing half.
  std::size_t character = 0;
};

/// `pixel` is in the layout's coordinates.
Hit hit(const edit::TextEdit& model, const text::Layout& layout, bool single_line, Point pixel) {
  // On a single line, or left of the text, a point below the layout is pulled up to just inside
  // its bottom edge. The clamp to 0 comes second, so a layout of height 0 gives 0, not -0.001.
  if (single_line || pixel.x < 0) pixel.y = std::min(pixel.y, layout.height() - 0.001f);
  pixel.y = std::max(pixel.y, 0.0f);
  const text::Cursor cursor = text::cursor_from_point(layout, pixel);
  // The layout of an empty input is its placeholder's.
  const std::size_t caret =
      base::utf8::floor_boundary(model.text(), model.model_index(cursor.index));
  // On the right half of the "a" in "ab" the caret is 1 and the character 0; on its left half both
  // are 0. The test for index 0 also guards the subtraction below.
  if (cursor.affinity != text::Affinity::Upstream || cursor.index == 0) return {caret, caret};
  // On its trailing half, the whole cluster under the point, or the caret beside a pill's edge.
  const text::Cluster under = layout.cluster(layout.cluster_at(cursor.index - 1));
  if (under.is_box()) return {caret, caret};
  return {caret, base::utf8::floor_boundary(model.text(), model.model_index(under.text_start))};
}

/// Pills are taken whole or not at all.
edit::ByteRange unit_in(const edit::TextEdit& model, Hit at, TextUnit unit) {
  if (unit == TextUnit::Character) {
    for (const edit::Pill& pill : model.pills()) {
      const auto [start, end] = pill.range;
      if (start < at.caret && at.caret < end) {
        // The nearer edge wins and a tie goes to the end: in a pill at 4 to 10, caret 6 moves to 4
        // and caret 7 to 10.
        at.caret = at.caret - start < end - at.caret ? start : end;
      }
    }
    return {at.caret, at.caret};
  }
  // Selecting a secure text whole keeps a double click from showing where its words break.
  if (model.is_secure() || (unit == TextUnit::Line && model.mode == edit::InputMode::SingleLine)) {
    return {0, model.text().size()};
  }
  edit::ByteRange range = unit_at(model.text(), at.character, unit);
  for (const edit::Pill& pill : model.pills()) {
    const auto [start, end] = pill.range;
    // A word click on a pill takes just the pill. Otherwise the range grows over the pills it
    // touches: 2 to 6 with a pill at 4 to 10 becomes 2 to 10.
    if (unit == TextUnit::Word && start <= at.character && at.character < end) return pill.range;
    if (pill.range.overlaps(range))
      range = {std::min(range.start, start), std::max(range.end, end)};
  }
  return range;
}

}  // namespace

void InputClicks::press(NodeIndex input, Point point) {
  dragged_ = tree_[input].path;
  if (keyboard_.modifiers.shift) {
    clicks_.clear();
    return queue(input, point, Step::Kind::ShiftPress);
  }
  const auto count =
      clicks_.press({dragged_, timeline_.input_time(), point}, env_.double_click_interval());
  queue(input, point, Step::Kind::Press, unit_for_clicks(count));
}

void InputClicks::drag_to(Point point) {
  const auto input = tree_.find(dragged_);
  // The tree may have changed since the press, so the input is looked up again by its path.
  if (input && tree_[*input].input) queue(*input, point, Step::Kind::Drag);
}

void InputClicks::queue(NodeIndex input, Point point, Step::Kind kind, TextUnit unit) {
  const Node& node = tree_[input];
  Point in_text = records_.local_point(tree_, input, point, env_.scale());
  if (live_values_.shown_layout(node)) {
    // A line that does not fit is scrolled from its start, however it is aligned.
    const Point origin =
        text_origin(live_values_, node, Rect::at({}, node.rect.size()), env_.scale());
    in_text -= {std::max(origin.x, node.inset.left), origin.y};
  }
  // The scroll of this moment goes into the point, so scrolling before the step runs does not
  // shift the hit.
  if (const float* scrolled = lookup(scrolls_.points, node.path)) in_text.x += *scrolled;
  steps_.push_back({node.path, kind, unit});
  actions_.push(action::InputClick{node.path, in_text});
}

InputClicks::Step InputClicks::take_step(const KeyPath& path) {
  // An action without a matching step counts as a plain press by character, and the queue stays as
  // it is.
  if (steps_.empty() || steps_.front().path != path) return {path};
  Step step = std::move(steps_.front());
  steps_.pop_front();
  return step;
}

bool InputClicks::run(const action::InputClick& click, el::Tx& tx,
                      const std::function<void()>& focus_input) {
  const Step step = take_step(click.path);
  if (step.kind == Step::Kind::Stale) return false;
  const bool dragging = step.kind == Step::Kind::Drag;
  const auto index = tree_.find(click.path);
  // A drag needs the focus to be on its input still, while a press brings the focus there itself.
  if (!index || !tree_[*index].is_editable() || (dragging && keyboard_.focus != click.path)) {
    drop_drag();
    return false;
  }
  // A copy, since moving the focus edits the tree.
  const Node input = tree_[*index];
  if (!dragging) focus_input();
  // Looked up only after the focus has moved, so that no model pointer is held across that call.
  edit::TextEdit* model = model_of(*input.input, app_.states());
  if (!model) return !dragging;

  if (!dragging) {
    model->break_history_group();
    model->clear_pending();
  }
  bool changed = !dragging;
  // During a preedit the click leaves the selection alone, and the click count and the drag end.
  if (model->preedit()) {
    clear();
  } else if (live_values_.shown_layout(input) && dragging) {
    changed = apply_drag(input, *model, click.point);
  } else if (live_values_.shown_layout(input)) {
    apply_press(step, input, *model, click.point);
  }
  if (changed) tx.instant();
  return changed;
}

edit::ByteRange InputClicks::unit_under(const Node& input, const edit::TextEdit& model, Point point,
                                        TextUnit unit) const {
  const bool single_line = input.input->single_line;
  return unit_in(model,
                 hit(model, *live_values_.shown_layout(input), single_line, point * env_.scale()),
                 unit);
}

void InputClicks::apply_press(const Step& step, const Node& input, edit::TextEdit& model,
                              Point point) {
  unit_ = step.unit;
  const edit::ByteRange range = unit_under(input, model, point, unit_);
  const bool extends = step.kind == Step::Kind::ShiftPress;
  // A shift press keeps the model's anchor and leaves an empty range there for later drags. With
  // the anchor at 3 and a click at 8, it selects 3 to 8 and stores 3 to 3.
  pressed_range_ = extends ? edit::ByteRange{model.anchor(), model.anchor()} : range;
  model.set_selection(pressed_range_.start, range.end);
}

bool InputClicks::apply_drag(const Node& input, edit::TextEdit& model, Point point) {
  const SelectionEnds before{model.anchor(), model.caret()};
  const SelectionEnds ends = extend(pressed_range_, unit_under(input, model, point, unit_));
  // A drag that stays within the same unit must not break the history group or report a change.
  if (ends == before) return false;
  model.set_selection(ends.anchor, ends.focus);
  model.break_history_group();
  return true;
}

void InputClicks::clear() {
  clicks_.clear();
  drop_drag();
}

void InputClicks::on_focus_change(const KeyPath& path) {
  // A press focuses its own input, so the count and the drag survive for that path; otherwise a
  // double click could not build up.
  if (clicks_.last_path() != path) clicks_.clear();
  drop_drag(path);
}

void InputClicks::drop_drag_if_gone(const NodeTree& next) {
  if (!dragged_) return;
  const auto input = next.find(dragged_);
  if (!input || !next[*input].input) drop_drag();
}

void InputClicks::drop_drag(const KeyPath& spared) {
  if (dragged_ != spared) dragged_ = {};
  for (Step& step : steps_) {
    // Erasing the step instead would leave its action to take the step of a later one.
    if (step.kind == Step::Kind::Drag && step.path != spared) step.kind = Step::Kind::Stale;
  }
}

}  // namespace weft::runtime
