#pragma once

namespace weft::tooling {

/// Whether as much wanted to run in the last minute as there are processors, so that a slow frame
/// may only have waited for one. Any thread; the answer is up to five seconds old.
bool machine_is_overloaded();

}  // namespace weft::tooling
