/*
 * Names commit and animation reasons by using each enumerator's value as an index into a fixed
 * table.
 */
#include "weft/runtime/host/reasons.h"

#include <array>

namespace weft::runtime {

std::string_view to_string(CommitReason reason) {
  // Entries must follow the enumerator order: `Input` is 1, so it reads "input". A value past the
  // end makes `at` throw.
  static constexpr std::array kNames{"poll",  "input",    "layout",   "read",
                                     "dirty", "relayout", "settle",   "virtual",
                                     "route", "instant",  "live-text"};
  return kNames.at(static_cast<std::size_t>(reason));
}

std::string_view to_string(AnimReason reason) {
  static constexpr std::array kNames{"tracks", "growth",       "scroll", "reveal",
                                     "loop",   "scale-settle", "video",  "text-flight",
                                     "live",   "virtual-fill"};
  return kNames.at(static_cast<std::size_t>(reason));
}

}  // namespace weft::runtime
