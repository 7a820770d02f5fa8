#pragma once

#include "weft/app/description.h"

namespace weft {

/// An application's `main`: reads the developer options, runs in a window or headless as they say,
/// and gives the exit status.
int launch(app::Description application, int argc, char** argv);

}  // namespace weft
