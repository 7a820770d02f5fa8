#pragma once

#include <optional>
#include <vector>

#include "weft/events/physical_key.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

struct FocusControllerNeeds {
  const Lifecycle& lifecycle_;
  const Application& app_;
  InvalidationMarks& invalidation_;
  HostOutbox& outbox_;
  const NodeTree& tree_;
  SelectionModel& selection_;
  InputClicks& clicks_;
  KeyboardState& keyboard_;
  PointerState& pointer_;
  Transactions& transactions_;
  StagedInput& stage_;
};

/// Moves the keyboard focus, and keeps the inputs' models true to it.
class FocusController final : public FocusClearer, FocusControllerNeeds {
 public:
  explicit FocusController(FocusControllerNeeds needs) : FocusControllerNeeds(needs) {}

  /// The empty path clears the focus. `visible` says whether rings show from now on. Answers
  /// whether the application's state changed, so that the view must run again.
  bool set_focus(KeyPath path, bool visible);
  /// The same within a commit, as the tree that it is making sees it: the inputs' copies of their
  /// models in `next` are brought up to date, so that nothing is applied with stale ones.
  bool set_focus_in(NodeTree& next, TreeKey key, KeyPath path, bool visible);
  /// Leaves rings as they are.
  bool set_focus(KeyPath path);
  void clear_focus() override { set_focus({}); }

  /// Offers a physical key to the focused element; answers whether it took it.
  bool offer_physical(const PhysicalInput& input, el::Tx& tx);

  /// After a commit has installed its tree: returns the focus from modals that closed, traps it
  /// in the open one, and lets it follow a group's selection.
  void repair_after_commit();

  /// While one lives, what the handlers offered a release of keys ask for waits until it ends: a
  /// commit moves the focus within the tree that it is making, which a request carried out at
  /// once (a blur, a change that the view shows) would change under it.
  class HeldRequests {
   public:
    HeldRequests(const HeldRequests&) = delete;
    HeldRequests& operator=(const HeldRequests&) = delete;
    ~HeldRequests() { focus_.release_held(); }

   private:
    friend class FocusController;
    explicit HeldRequests(FocusController& focus) : focus_(focus) { focus_.holding_ = true; }

    FocusController& focus_;
  };
  [[nodiscard]] HeldRequests hold_requests() { return HeldRequests(*this); }

 private:
  struct OpenModal {
    KeyPath root;
    KeyPath return_to;
  };

  /// `next` is null for the committed tree.
  bool place_focus(NodeTree* next, std::optional<TreeKey> key, KeyPath path, bool visible);
  /// Answers whether the handler took the keys, and leaves what it asked for in `released`.
  bool release_keys_of_focused(const NodeTree& tree, std::optional<el::Tx>& released);
  /// Once the focus has moved: a blur that the handler asked for is done already.
  void latch_released(el::Tx tx);
  void release_held();
  bool offer_physical(const NodeTree& tree, const PhysicalInput& input, el::Tx& tx);
  bool sync_inputs(NodeTree* next, std::optional<TreeKey> key, const KeyPath& focus);
  void return_from_closed_modals();
  KeyPath starting_place() const;
  void trap_in_modal();
  void follow_selection();
  void repair(KeyPath path);

  /// Innermost last.
  std::vector<OpenModal> modals_;
  bool releasing_keys_ = false;
  bool holding_ = false;
  std::vector<el::Tx> held_;
};

}  // namespace weft::runtime
