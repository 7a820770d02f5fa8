#pragma once

#include "weft/el/el.h"

namespace weft::runtime::test {

/// One of nearly everything that can be painted at rest, in 640 by 420 points.
el::El specimen();

}  // namespace weft::runtime::test
