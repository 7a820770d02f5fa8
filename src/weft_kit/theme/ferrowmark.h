#pragma once

#include "weft_kit/tokens/kit.h"

// The built-in theme, read from assets/theme/ferrowmark.json. Any thread may call these.
namespace weft_kit::ferrowmark {

/// The kit for an appearance and the calling thread's blend mode. It lives as long as the process.
const Kit& kit(bool dark);

Color brand(bool dark);

}  // namespace weft_kit::ferrowmark
