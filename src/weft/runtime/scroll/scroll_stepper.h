#pragma once

namespace weft::runtime {

/// Lets the holds move the scrolling on before they correct it, without knowing its tracks, which
/// follow the holds in turn.
class ScrollStepper {
 public:
  /// Moves every scroll track on by `seconds`; answers whether any still moves.
  virtual bool step_scroll(float seconds) = 0;

 protected:
  ~ScrollStepper() = default;
};

}  // namespace weft::runtime
