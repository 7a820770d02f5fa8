#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "weft_kit/tokens/kit.h"

namespace weft_kit {

/// What a control attaches to its element once it knows it is enabled, such as the application's
/// press handlers, in the order they were given. A disabled control drops them unapplied, so no
/// handler of a disabled control can ever run.
class Acts {
 public:
  /// Takes the element and hands it back with something attached.
  using Act = std::move_only_function<El(El)>;

  Acts&& add(Act act) & { return std::move(adding(std::move(act))); }
  Acts&& add(Act act) && { return std::move(adding(std::move(act))); }
  /// Attaches `handler` with `El::on_press`.
  Acts&& press(el::TxHandler handler) & { return std::move(pressing(std::move(handler))); }
  Acts&& press(el::TxHandler handler) && { return std::move(pressing(std::move(handler))); }

  bool empty() const { return acts_.empty(); }
  /// Uses the list up either way.
  El apply(El element, bool enabled) &&;

 private:
  Acts& adding(Act act);
  Acts& pressing(el::TxHandler handler);

  std::vector<Act> acts_;
};

}  // namespace weft_kit
