#pragma once

#include <bitset>
#include <vector>

#include "weft/core/keys.h"
#include "weft/events/physical_key.h"
#include "weft/runtime/host/action.h"

namespace weft::runtime {

/// Tells the left modifier keys from the right ones, for applications that ask for it, and turns
/// each change into a key event.
class ModifierKeys {
 public:
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);

  /// Whether the input presses or releases a tracked key.
  bool pending(const PhysicalInput& input) const { return changes(input).any(); }
  /// Follows the input. One that an element has `handled` yields no events and holds no key.
  std::vector<KeyEvent> apply(const PhysicalInput& input, bool handled);

 private:
  /// By `Modifier`.
  using Keys = std::bitset<static_cast<std::size_t>(Modifier::Fn) + 1>;

  /// The keys that the input flips.
  Keys changes(const PhysicalInput& input) const;

  Keys held_;
  Modifiers last_flags_{};
  bool enabled_ = false;
};

}  // namespace weft::runtime
