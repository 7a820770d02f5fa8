#pragma once

#include <optional>

#include "weft/runtime/host/action.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct KeyboardNeeds {
  const Lifecycle& lifecycle_;
  const Invalidation& invalidation_;
  InvalidationMarks& marks_;
  CommitLedger& ledger_;
  const ActionQueue& actions_;
  ActionSink& action_sink_;
  const NodeTree& tree_;
  KeyboardState& keyboard_;
  const ModifierKeys& modifier_keys_;
  HelpState& help_;
  Transactions& transactions_;
  KeyUpRouter& key_ups_;
  KeyDispatch& dispatch_;
  PointerRouter& pointer_;
};

/// The host's entry points for keys. Those that answer say whether the window needs a frame.
/// An Escape press that ends a drag goes no further.
class Keyboard : KeyboardNeeds {
 public:
  explicit Keyboard(KeyboardNeeds needs) : KeyboardNeeds(needs) {}

  /// A logical key, for which no physical one is known.
  void queue_key(KeyEvent event, bool repeat = false, bool staged = false);
  bool key_up(KeyEvent event);

  /// A physical key and the logical one that goes with it. Presses always wait for the frame step;
  /// a release without a fallback is only observed. It does not record the modifiers of a press.
  bool physical_then(const PhysicalInput& input, std::optional<Fallback> fallback);
  /// Records the modifiers and queues the input.
  void physical_input(const PhysicalInput& input);
  /// Records the modifiers and, when nothing is waiting, dispatches the input without a frame.
  bool physical_observation(const PhysicalInput& input);
  /// Only records the modifiers.
  void observe_mods(const PhysicalInput& input);

 private:
  bool ends_drag(const PhysicalInput& input);
  /// Whether input must queue to keep its place.
  bool busy() const;
};

}  // namespace weft::runtime
