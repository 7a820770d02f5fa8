#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft/runtime/parts.h"
#include "weft/runtime/scroll/recommit.h"

namespace weft::runtime {

class Measurement;
struct ScrollDraft;

struct CommitterNeeds {
  const Application& app_;
  Lifecycle& lifecycle_;
  const WindowEnv& env_;
  Invalidation& invalidation_;
  CommitLedger& ledger_;
  text::TextSystem& text_system_;
  NodeTree& tree_;
  const PaintRecords& records_;
  const MotionState& motion_;
  ScrollModel& scroll_;
  ScrollHolds& holds_;
  KeyboardState& keyboard_;
  const PointerState& pointer_;
  SelectionModel& selection_;
  Caret& caret_;
  InputClicks& input_clicks_;
  FocusController& focus_;
  LayoutReads& layout_reads_;
  MotionApplier& applier_;
  const Timeline& timeline_;
  StageHost& stage_;
};

/// Runs the view, lays its elements out, and hands the result to the motion apply.
///
/// A commit measures, by the cheapest route that will do; measures again for as long as the result
/// changes what the view would build; and then applies once.
class Committer : public Recommit, CommitterNeeds {
 public:
  explicit Committer(CommitterNeeds needs);
  ~Committer();

  /// Afterwards the tree matches the state, and every node index is stale.
  void commit(el::Tx& tx, CommitBudget::Ticket ticket);
  void recommit(CommitBudget::Ticket ticket, bool instant = false) override;

  /// The root's height in a measurement that is thrown away: it changes no offset and no list.
  std::optional<float> measure_root_height();

  /// While this holds a list, duplicate keys are reported there and not on standard error.
  std::optional<std::vector<std::string>>& duplicate_keys();

 private:
  struct State;

  /// Of the committed scrolling.
  Measurement measurement(const el::Tx& tx, bool trust_keys);
  Measurement measurement(const el::Tx& tx, bool trust_keys, ScrollDraft scroll);
  void drop_stale_caches();
  void note_drawn_rows();
  void measure(const el::Tx& tx);
  bool may_skip_view(const el::Tx& tx) const;
  void measure_again(const el::Tx& tx);
  void settle_layout_reads(const el::Tx& tx);
  bool move_focus(const std::optional<std::string>& asked_into);
  void release_edited_texts();
  void update_lists();
  void apply(const el::Tx& tx);
  void trim_caches(std::uint64_t memo_generation);
  void note_focused_rows();

  std::unique_ptr<State> state_;
};

}  // namespace weft::runtime
