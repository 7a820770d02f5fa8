#pragma once

#include <optional>
#include <string_view>

#include "weft/runtime/host/action.h"
#include "weft/runtime/host/frame_observer.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct ActionDispatcherNeeds {
  const Application& app_;
  Lifecycle& lifecycle_;
  InvalidationMarks& invalidation_;
  CommitLedger& ledger_;
  HostOutbox& outbox_;
  EventSink& log_;
  const NodeTree& tree_;
  TextLinks& links_;
  KeyboardState& keyboard_;
  PointerState& pointer_;
  Transactions& transactions_;
  FocusController& focus_;
  InputClicks& clicks_;
  TextInputs& inputs_;
  KeyUpRouter& key_ups_;
  KeyDispatch& keys_;
  WheelRouter& wheel_;
  FileDrops& drops_;
  HostReplies& replies_;
  const WindowEnv& env_;
};

/// Runs each action's handler in a transaction of its own. An element's action reaches exactly the
/// element that its producer chose; nothing bubbles here.
class ActionDispatcher : ActionDispatcherNeeds {
 public:
  explicit ActionDispatcher(ActionDispatcherNeeds needs) : ActionDispatcherNeeds(needs) {}

  /// Merges what the handler asked for into `frame`; answers whether the view must run again.
  bool run(const Action& action, el::Tx& frame);

 private:
  /// One overload for each kind of action.
  class Call;

  /// How interaction timing names the action; none for kinds it doesn't time.
  std::optional<ActionNote> note_of(const Action& action) const;
  /// The nearest keyed element at or around `path` that covers half the window.
  std::optional<std::string_view> route_of(const KeyPath& path) const;

  /// What the last drag handler left in `Drag::carry`.
  float drag_carry_ = 0;
};

}  // namespace weft::runtime
