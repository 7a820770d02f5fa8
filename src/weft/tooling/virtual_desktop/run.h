#pragma once

#include <cstddef>
#include <vector>

#include "weft/app/description.h"
#include "weft/tooling/args.h"
#include "weft/tooling/displays.h"

namespace weft::tooling::virtual_desktop {

/// Runs every window of the application at once on a virtual desktop behind `--desktop
/// BACKDROP.png`, on a virtual clock: the script drives them through one pointer and keyboard,
/// and each frame that an output wants is composed over the backdrop. `windows` are flattened,
/// the main one first; `selected` is the one that `--scene`, `--tree` and `--trace` describe.
/// Main thread only.
Outcome<> run(std::vector<app::Description> windows, std::size_t selected, const Args& args);

/// The displays of a headless run, as its script gives them; with `--desktop`, the default one
/// takes `--size`, else the backdrop's pixels at the run's scale.
Outcome<VirtualDesktop> desktop_of(const Args& args);

}  // namespace weft::tooling::virtual_desktop
