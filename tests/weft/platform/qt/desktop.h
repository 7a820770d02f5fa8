// The display of the tests that run on the X server they share, as a test program reaches it,
// and the toolkit on no display at all for those that need none.
#pragma once

#include <functional>

#include "weft/platform/platform.h"

class QGuiApplication;

namespace test {

/// The one connection to the display that a process may have, made on first use under the test
/// program's name; a test program that can't connect stops.
weft::platform::Platform& desktop();

/// Turns the desktop's loop until `done`, for `seconds` at most, handing `seen` each event it
/// gives; answers `done()`.
bool turn_until(const std::function<bool()>& done, double seconds = 5,
                const std::function<void(const weft::platform::Event&)>& seen = {});

/// The toolkit's application on its offscreen platform, made on first use.
QGuiApplication& offscreen_application();

}  // namespace test
