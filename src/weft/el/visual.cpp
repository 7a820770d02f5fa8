#include "weft/el/visual.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "weft/core/floats_equal.h"

namespace weft::el {
namespace {

// A visual is floats from `fill` to `opacity`, then flags up to `ride_trailing`, then `cold`.
// A member added anywhere breaks one of these, and must be compared below.
constexpr std::size_t kFloats = offsetof(Visual, continuous_corners) / sizeof(float);
constexpr std::size_t kFlags = offsetof(Visual, cold) - offsetof(Visual, continuous_corners);
static_assert(offsetof(Visual, fill) == 0 && kFloats == 26);
static_assert(offsetof(Visual, continuous_corners) == offsetof(Visual, opacity) + sizeof(float));
static_assert(offsetof(Visual, cold) == offsetof(Visual, ride_trailing) + 1 && kFlags == 8);
static_assert(sizeof(Visual) == offsetof(Visual, cold) + sizeof(Cold<VisualCold>));

/// The first of the floats; a visual is laid out as an array of them up to its flags.
const float* floats_of(const Visual& visual) {
  return reinterpret_cast<const float*>(&visual);
}

std::uint64_t flags_of(const Visual& visual) {
  static_assert(kFlags == sizeof(std::uint64_t));
  std::uint64_t flags;
  std::memcpy(&flags, reinterpret_cast<const char*>(&visual) + offsetof(Visual, continuous_corners),
              sizeof flags);
  return flags;
}

}  // namespace

bool Visual::operator==(const Visual& other) const {
  return (floats_equal<kFloats>(floats_of(*this), floats_of(other)) &
          (flags_of(*this) == flags_of(other))) &&
         cold == other.cold;
}

}  // namespace weft::el
