#pragma once

#include "weft/app/description.h"
#include "weft/tooling/args.h"

namespace weft::tooling {

/// Runs one window with no display, on a virtual clock, and writes what `args` asks for. The same
/// script gives the same frames on every machine. The GPU is opened only for pixels. A size given
/// in pixels is the run's scale's, or, for one of several windows, the primary display's.
Outcome<> run_headless(app::Description window, const Args& args, bool among_windows = false);

}  // namespace weft::tooling
