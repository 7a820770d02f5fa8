#pragma once

#include "weft/display/display_list.h"
#include "weft/el/visual.h"

namespace weft::runtime {

struct NodePaint;

/// Covers the node's box with one instance for each pair of neighbouring stops.
void push_gradient(display::DisplayList& list, const el::Gradient& gradient, const NodePaint& paint,
                   bool srgb);

}  // namespace weft::runtime
