#pragma once

#include <vector>

#include "weft/el/tx.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

/// Lets a latch clear the focus, although moving the focus itself runs transactions.
class FocusClearer {
 public:
  virtual void clear_focus() = 0;

 protected:
  ~FocusClearer() = default;
};

struct TransactionsNeeds {
  const Lifecycle& lifecycle_;
  WindowEnv& env_;
  const Application& app_;
  weft::text::TextSystem& text_;
  InvalidationMarks& invalidation_;
  ActionSink& actions_;
  HostOutbox& outbox_;
  EventSink& log_;
  const NodeTree& tree_;
  const MotionState& motion_;
  const SelectionModel& selection_;
  KeyboardState& keyboard_;
  Inspector& inspector_;
  FocusClearer& focus_;
};

/// Application code never changes the runtime. It gets a fresh sink; what it asks for there is
/// either latched, which carries it out at once, or left for the next frame step.
class Transactions : TransactionsNeeds {
 public:
  explicit Transactions(TransactionsNeeds needs) : TransactionsNeeds(needs) {}

  /// A sink for one call of application code.
  el::Tx open() const;
  /// Carries out the immediate requests and takes them out of the sink.
  void latch(el::Tx& tx);
  /// Latches the sink and leaves the rest of it for the next frame step.
  void finish(el::Tx tx);

  /// Whether latching these requests would change something that the view shows.
  bool changes_settings(const el::Requests& requests) const;
  /// Hands the stage its requests, if there is a stage; their changes are not animated.
  void latch_stage_requests(el::Requests& requests);

  /// What the next frame step starts from.
  el::Tx pending;

 private:
  void latch_clipboard(el::Requests& requests);
  void latch_file_dialog(file_dialog::Request request);
  void latch_settings(el::Requests& requests);
  void latch_window(el::Requests& requests);
  Passkey<Transactions> key() const { return Passkey<Transactions>(lifecycle_); }
};

/// Whether the requests hold any that only a frame step carries out.
bool has_frame_work(const el::Requests& requests);

}  // namespace weft::runtime
