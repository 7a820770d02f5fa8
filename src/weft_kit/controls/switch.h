#pragma once

#include <optional>
#include <string>

#include "weft_kit/builder.h"

namespace weft_kit {

/// An on/off switch. It never changes its value: the press handler does.
class Switch : public Control<Switch> {
 public:
  explicit Switch(bool on) : on_(on) {}

  Switch&& on_press(el::TxHandler handler) { return set(on_press_, std::move(handler)); }
  Switch&& label(std::string label) { return set(label_, std::move(label)); }
  /// The label stays the accessible name.
  Switch&& label_hidden(bool hidden = true) { return set(label_hidden_, hidden); }
  Switch&& description(std::string text) { return set(description_, std::move(text)); }
  Switch&& size(ControlSize size) { return set(size_, size); }
  /// A small outlined track, in one size, in place of the accent one.
  Switch&& std_form(bool std_form = true) { return set(std_form_, std_form); }

  El build(const Kit& kit);

 private:
  El accent_track(const Kit& kit) const;
  El outlined_track(const Kit& kit) const;

  bool on_;
  el::TxHandler on_press_;
  std::optional<std::string> label_;
  std::optional<std::string> description_;
  ControlSize size_ = ControlSize::XSmall;
  bool label_hidden_ = false;
  bool std_form_ = false;
};

}  // namespace weft_kit
