#pragma once

#include "weft/runtime/host/window_env.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_layout/store.h"

namespace weft::runtime {

/// Gives the root the window's size, or only its width when the window follows its content.
void size_to_window(weft_layout::CompactStyle& root, const WindowEnv& env);

/// Lays out a flattened and indexed tree: afterwards each node has its boxes and its laid-out text.
void solve(NodeTree& tree, TreeKey key, weft_layout::LayoutStore& store,
           text::TextSystem& text_system, const NodeMap<ScrollState>& scrolls,
           const WindowEnv& env);

}  // namespace weft::runtime
