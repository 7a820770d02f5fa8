#pragma once

#include "weft_kit/builder.h"

namespace weft_kit {

/// What a view returns: its content, filling the window, under its overlays.
El root(El content, Overlays overlays = {});

}  // namespace weft_kit
