#pragma once

#include "weft_kit/tokens/kit.h"

namespace weft_kit::ferrowmark {

/// Replaces the thin line icons by the theme's heavier, rounded ones.
void round_icons(Icons& icons);

}  // namespace weft_kit::ferrowmark
