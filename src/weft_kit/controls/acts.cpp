#include "weft_kit/controls/acts.h"

namespace weft_kit {

Acts& Acts::adding(Act act) {
  acts_.push_back(std::move(act));
  return *this;
}

Acts& Acts::pressing(el::TxHandler handler) {
  return adding([handler = std::move(handler)](El element) mutable {
    return std::move(element).on_press(std::move(handler));
  });
}

El Acts::apply(El element, bool enabled) && {
  std::vector<Act> acts = std::exchange(acts_, {});
  if (!enabled) return element;
  for (Act& act : acts) element = act(std::move(element));
  return element;
}

}  // namespace weft_kit
