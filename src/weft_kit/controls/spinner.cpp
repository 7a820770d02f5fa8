/*
 * Lays dots on a four by four grid without its corners and gives each its own looping pulse.
 */
#include "weft_kit/controls/spinner.h"

#include <string>

#include "weft_motion/looping.h"

namespace weft_kit {
namespace {

/// Every cell has its own period and delay, so that no pattern shows.
weft_motion::LoopSpec pulse(int cell, bool inner) {
  using weft_motion::loop::Pulse;
  // The remainder is taken before the division: cell 5 gives 185 % 101 = 84, so a period of 1.84,
  // and 265 % 101 = 63, so a delay of 0.945.
  return {.motion = inner ? Pulse{0.4f, 1} : Pulse{0.15f, 0.35f},
          .period = 1 + 37 * cell % 101 / 100.0,
          .delay = 0.015 * (53 * cell % 101)};
}

}  // namespace

El Spinner::build(const Kit& kit) {
  // Four dots of 3 units and three gaps of 1 make 15, so at size 30 the dots are 6 wide and start
  // at 0, 8, 16 and 24.
  const float unit = size_ / 15;
  El spinner = el::row().role("progressbar").label("Loading").size(size_, size_);
  for (int cell = 0; cell < 16; ++cell) {
    const int column = cell % 4;
    const int row = cell / 4;
    // Counts the outer edges a cell touches: 2 is a corner, 0 one of the four inner dots.
    const int edges = (column % 3 == 0) + (row % 3 == 0);
    if (edges == 2) continue;
    spinner.child(
        el::row()
            .key("sq" + std::to_string(cell))
            .size(3 * unit, 3 * unit)
            .absolute(4 * unit * static_cast<float>(column), 4 * unit * static_cast<float>(row))
            .radius(unit)
            .fill(color_.value_or(kit.palette.std_text))
            .looping(pulse(cell, edges == 0)));
  }
  return spinner;
}

}  // namespace weft_kit
