#include "weft/runtime/selection/input_clicks.h"

namespace weft::runtime {

bool InputClicks::run(const action::InputClick&, el::Tx&, const std::function<void()>&) {
  return false;
}

void InputClicks::clear_last() {}

void InputClicks::clear() {}

void InputClicks::on_focus_change(const KeyPath&) {}

void InputClicks::drop_drag_if_gone(const NodeTree&) {}

}  // namespace weft::runtime
