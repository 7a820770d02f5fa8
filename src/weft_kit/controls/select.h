#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "weft_kit/controls/menu.h"

namespace weft_kit {

/// A trigger, keyed "<key>-trigger", and its menu of options, keyed "<key>-content". The
/// application owns whether the menu is open, and closes it in `on_choose` and `on_dismiss`.
class Select : public Control<Select> {
 public:
  /// Gets the option's value, which is also the text it shows.
  using ChooseHandler = el::Handler<void(const std::string&, Tx&)>;
  using Value = std::optional<std::string>;

  Select(std::string key, std::vector<std::string> options);

  /// Appends options under a heading.
  Select&& group(const std::string& heading, std::vector<std::string> options);
  Select&& current(Value value) { return set(current_, std::move(value)); }
  Select&& highlighted(Value value) { return set(highlighted_, std::move(value)); }
  Select&& placeholder(std::string text) { return set(placeholder_, std::move(text)); }
  Select&& open(bool open = true) { return set(open_, open); }
  Select&& invalid(bool invalid = true) { return set(invalid_, invalid); }
  Select&& placement(MenuPlacement placement) { return set(placement_, placement); }
  /// Looks like a text field, not like a ghost button.
  Select&& framed(bool framed = true) { return set(framed_, framed); }
  /// Of the framed look.
  Select&& width(float width) { return set(width_, width); }

  Select&& on_toggle(el::TxHandler handler) { return set(on_toggle_, std::move(handler)); }
  Select&& on_choose(ChooseHandler handler) { return set(on_choose_, std::move(handler)); }
  /// Escape, or a press outside the menu.
  Select&& on_dismiss(el::TxHandler handler) { return set(on_dismiss_, std::move(handler)); }

  /// The trigger alone.
  El field(const Kit& kit) const;
  /// Answers the trigger, whose key must be left as it is.
  El build(const Kit& kit, Overlays& overlays);

 private:
  struct Option {
    std::optional<std::string> group;
    std::string value;
  };

  El framed_trigger(const Kit& kit, El value, El chevron) const;
  El compact_trigger(const Kit& kit, El value, El chevron) const;
  El option_rows(const Kit& kit) const;
  El option_row(const Kit& kit, std::size_t index) const;

  std::string key_;
  std::vector<Option> options_;
  std::string placeholder_;
  Value current_;
  Value highlighted_;
  el::TxHandler on_toggle_;
  ChooseHandler on_choose_;
  el::TxHandler on_dismiss_;
  float width_ = 280;
  MenuPlacement placement_ = MenuPlacement::BelowEnd;
  bool open_ = false;
  bool invalid_ = false;
  bool framed_ = false;
};

}  // namespace weft_kit
