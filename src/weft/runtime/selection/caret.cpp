/*
 * Works out where the focused input's caret is shown, from the text layout, the input's own scroll
 * and the rows that are changing height around it. `moved` finds the focused input, asks `rect`
 * for its bar and swaps the answer into `record`, so a caret that disappears counts as a change
 * too.
 */
#include "weft/runtime/selection/caret.h"

#include <algorithm>
#include <utility>

#include "weft/runtime/host/window_env.h"
#include "weft/runtime/scroll/placement.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/input_scrolls.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/text/cursor.h"

namespace weft::runtime {
namespace {

constexpr float kCaretWidth = 1.5f;

/// How far below its laid-out place a row is while the rows above it change height. The tree may be
/// newer than the stack.
float row_displacement(const NodeTree& tree, const MotionState& motion, NodeIndex row) {
  const NodeIndex owner = *tree.parent(row);
  const Stack* stack = lookup(motion.stacks, tree[owner].id);
  if (!stack || !stack->busy()) return 0;

  float top = stack->top_inset;
  // Adds up the animated heights in the stack's own order until it meets the row. A row without a
  // track adds neither height nor gap.
  for (NodeId above : stack->rows) {
    if (above == tree[row].id) return top - tree[row].local.y;
    if (const auto* track = lookup(motion.grows, above)) top += track->current + stack->gap;
  }
  // The stack does not list the row, so earlier siblings are compared with their layout: one at 30
  // of its 50 points moves the row by -20.
  float displacement = 0;
  for (NodeIndex above : tree.children(owner)) {
    const auto* track = above < row ? lookup(motion.grows, tree[above].id) : nullptr;
    if (track) displacement += track->current - tree[above].local.height;
  }
  return displacement;
}

}  // namespace

std::optional<Rect> Caret::rect(const NodeTree& tree, NodeIndex index) const {
  const Node& node = tree[index];
  const edit::TextEdit& edit = keyboard_.input_copies.input_of(tree, node)->edit;
  const Cold<el::TextSpec>& text = live_values_.shown_text(node);
  const text::LayoutRef& layout = live_values_.shown_layout(node);
  if (!node.input || !edit.focused || !text || !layout) return std::nullopt;
  const float scale = env_.scale();

  const Rect box = Placement{tree, scroll_.states, env_.viewport()}.anchored_target(index);
  const Rect content = box.inset(node.inset);
  Point origin = text_origin(live_values_, node, box, scale);
  // A line that does not fit is scrolled from its start, however it is aligned.
  origin.x = std::max(origin.x, content.x);
  if (node.input->single_line) {
    const float* scrolled = lookup(input_scrolls_.points, node.path);
    // The offset is computed in layout pixels, then divided back into points.
    origin.x -= single_line_offset(edit, text->content, *layout, scrolled ? *scrolled : 0, scale,
                                   content.width * scale) /
                scale;
  }
  for (NodeIndex at : tree.up_from(index)) {
    // The parent is checked first because `row_displacement` dereferences it.
    if (!tree.parent(at) || tree[at].extras->anchor) break;
    origin.y += row_displacement(tree, motion_, at);
  }

  const text::Cursor cursor{caret_index(edit, text->content)};
  const Rect bar = text::cursor_geometry(*layout, cursor, kCaretWidth * scale).scaled(1 / scale);
  const float height = bar.height > 0 ? bar.height : text->style.resolved_line_height();
  return Rect::at(origin + bar.origin(), {kCaretWidth, height});
}

bool Caret::moved(const NodeTree& tree) {
  std::optional<CaretRecord> now;
  for (NodeIndex input : tree.inputs()) {
    if (!keyboard_.input_copies.input_of(tree, tree[input])->edit.focused) continue;
    if (const auto bar = rect(tree, input)) now = {tree[input].path.str(), *bar};
    // Stops at the focused input even if it shows no caret, which leaves `now` empty.
    break;
  }
  // `now` is passed as an lvalue, so it is copied and still whole for the comparison.
  return std::exchange(record, now) != now;
}

}  // namespace weft::runtime
