#pragma once

#include <cstdint>
#include <vector>

#include "weft/runtime/tree/node.h"
#include "weft_motion/curve.h"

namespace weft::runtime {

struct ApplyPass;

/// What a node's turn in the walk tells its children.
struct NodeMarks {
  /// How far the content jumped up inside a growth row; set by the first child for all.
  float content_shift = 0;
  bool entered = false;
  bool moved = false;
};

/// What the walk keeps from one commit to the next, so that a commit allocates none of it.
struct NodeWalkMemory {
  /// By new node index.
  std::vector<NodeMarks> marks;
  /// By new node index: where the scene last had the node.
  std::vector<std::uint32_t> scene_slots;
};

/// Brings the presence, frame, properties and text of every new node up to date in the scene.
void apply_nodes(ApplyPass& pass, NodeWalkMemory& memory);

/// One node's turn in that walk.
struct NodeVisit {
  NodeIndex index = 0;
  const Node& node;
  /// Null for a root.
  const Node* parent = nullptr;
  /// The same element in the previous tree, or null.
  const Node* before = nullptr;

  /// The scene had the node before this commit, perhaps `leaving`.
  bool held = false;
  bool leaving = false;
  bool no_motion = false;
  /// Nobody can see it change.
  bool unseen = false;
  /// Colours, blur and text take their new look at once.
  bool snaps_paint = false;

  weft_motion::Spring spring{};
  weft_motion::Spring color_spring{};
  weft_motion::Anim layout_curve{};

  // What the frame's change leaves for the offset to make up, in points downwards.

  /// Applies when the offset is heading for something new.
  float jump = 0;
  /// Applies when it is not.
  float shift = 0;
  /// The node's place in the window changes, by its own doing or its parent's.
  bool moved = false;

  bool is_bound(live::Target target) const;
};

/// Radii, opacity, offset, scale, rotation, blur and all colours.
void apply_properties(ApplyPass& pass, NodeVisit& visit);
/// Lists the words that a text has gained, for paint to fade in.
void apply_text_reveal(ApplyPass& pass, const NodeVisit& visit);

}  // namespace weft::runtime
