#pragma once

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// Whether the focused node keeps Return for itself instead of leaving it to the default button.
bool takes_return(const NodeTree& tree, const KeyboardState& keyboard, NodeIndex index);

/// Presses the last reachable default button, unless the key repeats. Answers whether there is one.
bool press_default_button(const NodeTree& tree, const Application& app, EventSink& log, el::Tx& tx);

}  // namespace weft::runtime
