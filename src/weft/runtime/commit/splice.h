#pragma once

#include <cstddef>
#include <map>

#include "weft/runtime/commit/flatten.h"
#include "weft/runtime/scroll/list_state.h"

namespace weft::runtime {

/// The rows that enter a window, by list and row.
using NewRows = std::map<KeyPath, std::map<std::size_t, el::El>>;

std::optional<NodeIndex> committed_row(const NodeTree& tree, const KeyPath& list,
                                       std::string_view key);

/// Copies the committed tree. Each of `lists`, none of which may lie in another, gets the rows of
/// its present window: the `entering` ones, and the others as they were mounted.
void splice(Flattener& flattener, const NodeTree& committed,
            const std::map<KeyPath, ListState>& lists, const NewRows& entering);

}  // namespace weft::runtime
