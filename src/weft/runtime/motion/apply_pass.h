#pragma once

#include <optional>
#include <span>
#include <vector>

#include "weft/el/tx.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/motion/motion_applier.h"
#include "weft/runtime/motion/node_walk.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/input_copies.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {

/// What the phases of one apply share.
struct ApplyPass {
  /// Still the committed tree, and the one that `records` describe if they are current.
  const NodeTree& previous;
  NodeTree& next;
  /// For finishing `next`, and nothing else.
  TreeKey key;
  const Applying& commit;
  const el::Tx& tx;

  const WindowEnv& env;
  const Invalidation& invalidation;
  const PaintRecords& records;
  /// Stand in for the inputs of `previous`.
  const InputCopies& input_copies;
  /// What the nodes of `previous`, and those of `next` that keep their texts, show of live values.
  const LiveValues& live;
  weft_motion::Scene& scene;
  MotionState& motion;
  ScrollModel& scroll;
  ScrollHolds& holds;
  FoldHolds& folds;
  Flights& flights;
  NodeWalkMemory& memory;

  /// The window's first commit.
  bool first = false;
  /// Nothing starts to animate.
  bool instant = false;
  /// Even nodes that look unchanged must be brought up to date.
  bool visits_every_node = false;
  /// By new index: secrets that were just hidden again, and their ancestors. Empty without any.
  std::vector<bool> concealed{};
  /// What become `MotionState::scaling` and `groups_to_rest` on install; until then those describe
  /// the previous tree.
  NodeSet scaling{};
  NodeSet groups_to_rest{};

  /// The window is settling, and whatever is on its way lands.
  bool settling() const { return tx.requests.settle; }
  bool reduced_motion() const { return motion.reduced_motion; }

  /// The virtual list that the node is, or null.
  ListState* list_of(const Node& node) const;
  /// Whether a node of the previous tree showed nothing in the last paint.
  bool drew_nothing(NodeIndex previous_index);
  /// Whether a new node was out of sight in the last paint and still is.
  bool unseen(NodeIndex index);

  // Worked out on first use.
  std::optional<std::vector<bool>> undrawn_nodes{};
  std::optional<std::vector<bool>> unseen_nodes{};
};

/// Whether the list's keys were just replaced by ones that share no row in view with them.
inline bool was_refilled(const ListState* list) {
  return list && list->rows.keys_changed && !list->rows.rows_kept;
}

}  // namespace weft::runtime
