#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "weft_kit/tokens/kit.h"

namespace weft_kit {

/// How a control looks. `Normal` follows the pointer; the next three force a look, for showcases.
enum class ActionState : std::uint8_t { Normal, Hovered, Pressed, Focused, Disabled };

enum class ControlSize : std::uint8_t { XSmall, Small, Medium, Large, XLarge };

/// What floats above the window's content, bottom first. Dialogs and menus append to it.
using Overlays = std::vector<El>;

inline TextStyle with_line_height(TextStyle style, float line_height) {
  style.line_height = line_height;
  return style;
}

/// A widget's description lives for one view call. Like an element's, its setters change it in
/// place and hand it on as an rvalue; `build` then uses it up. Whatever must last longer than the
/// view is state that the application owns.
template <class Self>
class Builder {
 protected:
  template <class Field, class Value>
  Self&& set(Field& field, Value&& value) {
    field = std::forward<Value>(value);
    return static_cast<Self&&>(*this);
  }
  template <class Item>
  Self&& add(std::vector<Item>& items, Item item) {
    items.push_back(std::move(item));
    return static_cast<Self&&>(*this);
  }
};

/// The settings that every control has.
template <class Self>
class Control : public Builder<Self> {
 public:
  Self&& state(ActionState state) { return this->set(state_, state); }
  /// A disabled control takes no focus and drops its handlers.
  Self&& disabled(bool disabled = true) { return state(disabled ? ActionState::Disabled : state_); }

 protected:
  bool enabled() const { return state_ != ActionState::Disabled; }

  ActionState state_ = ActionState::Normal;
};

}  // namespace weft_kit
