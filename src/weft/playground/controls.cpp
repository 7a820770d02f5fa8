/*
 * Changes the two column widths within their limits and passes them to the saver when asked;
 * setting them does not save them.
 */
#include "weft/playground/controls.h"

#include <algorithm>
#include <cmath>

namespace weft::playground {
namespace {

void set_one(float& width, float value, float low, float high) {
  // A value that is not finite or not above zero leaves the old width in place.
  if (std::isfinite(value) && value > 0) width = std::round(std::clamp(value, low, high));
}

}  // namespace

void Controls::set_widths(float sidebar, float side) {
  set_one(sidebar_w, sidebar, widths::kSidebarMin, widths::kSidebarMax);
  set_one(side_w, side, widths::kSideMin, widths::kSideMax);
}

void Controls::save_widths() const {
  if (saver && *saver) (*saver)(sidebar_w, side_w);
}

}  // namespace weft::playground
