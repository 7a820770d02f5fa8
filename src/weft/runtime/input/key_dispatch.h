#pragma once

#include <optional>

#include "weft/runtime/host/action.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct KeyDispatchNeeds {
  const Application& app_;
  const Lifecycle& lifecycle_;
  HostOutbox& outbox_;
  const NodeTree& tree_;
  const KeyboardState& keyboard_;
  ModifierKeys& modifier_keys_;
  Transactions& transactions_;
  FocusController& focus_;
  KeyUpRouter& key_ups_;
  KeyRouter& router_;
  StagedInput& stage_;
};

/// Runs key actions: keeps track of what is held down, and hands logical keys to the router.
///
/// While Enter, Space or Escape is held and the focus moves, its repeats are swallowed, so that the
/// key which opened a dialog cannot also confirm it.
class KeyDispatch : KeyDispatchNeeds {
 public:
  explicit KeyDispatch(KeyDispatchNeeds needs) : KeyDispatchNeeds(needs) {}

  // Each answers whether something took the key.
  bool run(const action::Key& key, el::Tx& tx);
  /// Several handlers may take one input; `tx` is paint-only when all of theirs were.
  bool run(const action::PhysicalKey& key, el::Tx& tx);

  void forget_held_key() { held_.reset(); }

 private:
  struct HeldKey {
    /// What had the focus at the press.
    KeyPath owner;
    std::optional<Key> key;
    PhysicalKey code = PhysicalKey::None;
  };

  /// Answers false for a repeat that must be swallowed.
  bool admit(const action::PhysicalKey& key);
  bool admit_press(PhysicalKey code, const Key* key, bool repeat);
  bool route_fallback(const PhysicalInput& input, const Fallback& fallback, el::Tx& tx);

  std::optional<HeldKey> held_;
};

}  // namespace weft::runtime
