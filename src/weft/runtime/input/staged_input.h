#pragma once

#include <functional>

#include "weft/core/keys.h"

namespace weft::el {
class Tx;
}

namespace weft::runtime {

/// What the keyboard and the focus ask of a stage as they go. The stage's host answers, and
/// without a stage each call does nothing, or what the runtime would do alone.
class StagedInput {
 public:
  virtual bool take_key(const KeyEvent& event, el::Tx& tx) = 0;
  virtual bool take_escape(el::Tx& tx) = 0;
  virtual void focus_changed() = 0;
  /// Routes a key that the shown state pressed as though the stage had the keyboard; `route` is
  /// the runtime's own routing.
  virtual bool route_staged(const std::function<bool()>& route) = 0;

 protected:
  ~StagedInput() = default;
};

}  // namespace weft::runtime
