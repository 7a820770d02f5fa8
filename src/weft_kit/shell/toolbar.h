#pragma once

#include <optional>
#include <string>
#include <vector>

#include "weft_kit/builder.h"

namespace weft_kit::shell {

/// The bar above the main content. Its empty parts drag the window.
class Toolbar : public Builder<Toolbar> {
 public:
  static constexpr float kHeight = 48;

  /// The leading group shrinks when the bar is too narrow; the trailing one does not.
  Toolbar&& leading(El element) { return add(leading_, std::move(element)); }
  Toolbar&& trailing(El element) { return add(trailing_, std::move(element)); }
  /// Centred on the whole bar, beneath the two groups, which do not make room for it.
  Toolbar&& center(El element) { return set(center_, std::move(element)); }
  /// Shown when there is no `center`.
  Toolbar&& title(std::string title) { return set(title_, std::move(title)); }
  Toolbar&& leading_inset(float inset) { return set(leading_inset_, inset); }
  /// Makes the bar opaque.
  Toolbar&& surface(bool stands_out) { return set(surface_, stands_out); }

  El build(const Kit& kit);

 private:
  std::optional<El> center_;
  std::vector<El> leading_;
  std::vector<El> trailing_;
  std::optional<std::string> title_;
  float leading_inset_ = 12;
  std::optional<bool> surface_;
};

}  // namespace weft_kit::shell
