#pragma once

#include <cstddef>

namespace test {

/// How often the calling thread has used operator new so far.
std::size_t allocation_count();

}  // namespace test
