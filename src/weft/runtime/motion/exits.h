#pragma once

#include <vector>

#include "weft/runtime/tree/node_index.h"

namespace weft::text {
class TextSystem;
}

namespace weft::runtime {

struct ApplyPass;

/// Starts the exits of the previous nodes that the new tree lacks, and appends to it those that
/// are still to be drawn, with their secrets masked. Answers the others, which are gone for good.
std::vector<NodeIndex> apply_exits(ApplyPass& pass, text::TextSystem& text_system);

}  // namespace weft::runtime
