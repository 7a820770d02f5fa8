#pragma once

class QScreen;

namespace weft::platform::qt {

/// Whether a compositing manager runs for the screen on X11: only then are translucent pixels and
/// a window's opacity shown as such, and a window's pixels kept while nobody sees them.
bool composited(const QScreen* screen);

}  // namespace weft::platform::qt
