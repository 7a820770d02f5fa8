/*
 * Keeps a separate choice of families for each thread and raises its generation when the choice
 * changes.
 */
#include "weft/text/families.h"

namespace weft::text {
namespace {

thread_local ChosenFamilies chosen;

}  // namespace

const ChosenFamilies& chosen_families() {
  return chosen;
}

void choose_families(const Families& families) {
  // An unset optional equals no value, so the first choice counts even if it matches the defaults.
  if (chosen.families != families) chosen = {chosen.generation + 1, families};
}

}  // namespace weft::text
