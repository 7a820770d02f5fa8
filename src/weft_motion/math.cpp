/*
 * Computes e^x in single precision by splitting off a power of two and approximating the rest with
 * a polynomial. The range checks in exp keep that power within a float's normal exponents.
 */
#include "weft_motion/math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace weft_motion::math {

// Without the instruction `std::fma` is a library call, and this is the engine's innermost loop.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
[[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif
static float polynomial_exp(float x) {
  constexpr float log2_e = 1.442695f;
  constexpr float ln2_high = 0.69314575f;
  constexpr float ln2_low = 0.0000014286068f;

  const float k = std::round(x * log2_e);
  // Leaves x = k ln 2 + r with r near zero. For x = 1, k is 1 and r about 0.307, so the result is
  // 1.359 * 2.
  const float r = std::fma(-k, ln2_low, std::fma(-k, ln2_high, x));
  const float r2 = r * r;
  const float high_terms = std::fma(r2, 0.0013888889f, std::fma(r, 0.008333334f, 0.041666668f));
  const float middle_terms = std::fma(r2, high_terms, std::fma(r, 0.16666667f, 0.5f));
  const float two_to_k = std::bit_cast<float>((static_cast<std::int32_t>(k) + 127) << 23);
  return std::fma(r2, middle_terms, 1 + r) * two_to_k;
}

float exp(float x) {
  // NaN must not reach the integer conversion, which is undefined for it.
  if (std::isnan(x)) return x;
  if (x < -87) return 0;
  if (x > 88) return std::numeric_limits<float>::infinity();
  return polynomial_exp(x);
}

}  // namespace weft_motion::math
