#pragma once

#include <optional>
#include <string>
#include <vector>

#include "weft_kit/builder.h"

namespace weft_kit {

/// A notification card. Which toasts exist, and for how long, is up to the application.
class Toast : public Builder<Toast> {
 public:
  /// Every card is this wide.
  static constexpr float kWidth = 320;

  Toast(std::string key, std::string title) : key_(std::move(key)), title_(std::move(title)) {}

  /// Shown before the text; an icon of 16 points fits.
  Toast&& lead(El lead) { return set(lead_, std::move(lead)); }
  Toast&& description(std::string text) { return set(description_, std::move(text)); }
  Toast&& action(El button) { return add(actions_, std::move(button)); }
  /// Adds a close button.
  Toast&& on_close(el::TxHandler handler) { return set(on_close_, std::move(handler)); }

  El build(const Kit& kit);

 private:
  El top_row(const Kit& kit);

  std::string key_;
  std::string title_;
  std::optional<El> lead_;
  std::optional<std::string> description_;
  std::vector<El> actions_;
  el::TxHandler on_close_;
};

/// The stack of toasts in the window's corner; it belongs last among the overlays.
class ToastRegion : public Builder<ToastRegion> {
 public:
  ToastRegion&& toast(El toast) { return add(toasts_, std::move(toast)); }

  El build();

 private:
  std::vector<El> toasts_;
};

}  // namespace weft_kit
