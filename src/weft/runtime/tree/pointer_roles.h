#pragma once

#include "weft/runtime/tree/node.h"

// Which nodes the pointer meets. Paint enters each node with a hit area into the hit list; the
// pointer's target is the topmost of those that take presses, and the others are transparent to
// presses while they still lie under the pointer for the wheel, secondary presses, drops and help.
namespace weft::runtime {

/// Press, double press, hover, drag or a drag-out source.
bool handles_presses(const Node& node);
/// What a press or hover at the node acts on: those handlers, an input, a button, a text box, a
/// title-bar region, a focusable or modal element, or selectable text.
bool takes_presses(const Node& node);
/// Every node that takes presses, and those that only cover what lies below, have a handler of
/// any other kind, or hold selectable text of any sort.
bool has_hit_area(const Node& node);

}  // namespace weft::runtime
