#pragma once

#include <functional>

#include "weft/core/keys.h"
#include "weft/runtime/host/stage.h"
#include "weft/runtime/input/staged_input.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

class StageLook;

struct StageHostNeeds {
  const Lifecycle& lifecycle_;
  const Application& app_;
  const StageLook& look_;
  const NodeTree& tree_;
  KeyboardState& keyboard_;
  InvalidationMarks& invalidation_;
  MotionState& motion_;
  Timeline& timeline_;
  weft_motion::Scene& scene_;
  EventSink& log_;
  FocusController& focus_;
  PointerRouter& pointer_;
  Keyboard& keys_;
};

/// The runtime's side of a stage: it calls the stage with what it may see, and carries out what
/// the stage asks as soon as each call returns, so that the stage writes nothing of the runtime.
/// Without a stage each call does nothing, or what the runtime would do alone.
class StageHost final : public StageCommandRunner, public StagedInput, StageHostNeeds {
 public:
  explicit StageHost(StageHostNeeds needs) : StageHostNeeds(needs) {}

  void run(StageCommands& commands) override;

  /// After the application's poll. Queues the keys that the shown state pressed.
  bool poll(el::Tx& tx, double clock);
  void before_commit(double clock);
  bool take_key(const KeyEvent& event, el::Tx& tx) override;
  bool take_escape(el::Tx& tx) override;
  void focus_changed() override;
  bool route_staged(const std::function<bool()>& route) override;

 private:
  /// Unmounts what is leaving the old stage and forgets what the pointer was doing there.
  void leave_stage();
};

}  // namespace weft::runtime
