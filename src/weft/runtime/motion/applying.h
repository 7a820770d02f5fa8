#pragma once

#include <span>

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"
#include "weft/runtime/tree/reused_span.h"

namespace weft_layout {
class LayoutStore;
}

namespace weft::runtime {

/// One commit's result.
struct Applying {
  /// Laid out and indexed. It becomes the committed tree, and is left with the old one's storage.
  NodeTree& next;
  const weft_layout::LayoutStore& layout;
  const el::Tx& tx;
  std::span<const ReusedSpan> reused{};
  /// The virtual rows that went only because they left their list's window.
  std::span<const KeyPath> unmounted_rows{};
  /// For each of them, the id that its path had, or `None`: found though the node is not.
  std::span<const NodeId> unmounted_row_ids{};
  /// What the view asked for.
  float speed = 1;
  bool reduced_motion = false;
};

}  // namespace weft::runtime
