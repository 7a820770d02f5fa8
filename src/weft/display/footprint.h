#pragma once

#include "weft/display/clip.h"
#include "weft/display/instance.h"

namespace weft::display {

/// The pixels that a record may change where it is drawn, whole and never too few: the quad that
/// the renderer spreads it over, within its clip. A record that begins a layer stands for the
/// layer's picture; one that ends it changes nothing. Unbounded for a record that cannot be
/// placed, such as one with an edge that is not a number.
Bounds footprint(const Instance& instance);

}  // namespace weft::display
