#pragma once

#include <cstddef>

#include <experimental/simd>

namespace weft {

/// Whether two runs of `N` floats are equal element by element, as `==` has it: 0 equals -0 and a
/// NaN equals nothing. Compares several at once and without branches, for the records that every
/// commit checks by the thousand.
template <std::size_t N>
[[gnu::always_inline]] inline bool floats_equal(const float* a, const float* b) {
  namespace stdx = std::experimental;
  const stdx::fixed_size_simd<float, N> left(a, stdx::element_aligned);
  const stdx::fixed_size_simd<float, N> right(b, stdx::element_aligned);
  return stdx::all_of(left == right);
}

}  // namespace weft
