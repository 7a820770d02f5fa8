#pragma once

#include <memory>

#include "weft/platform/window.h"

class QScreen;

namespace weft::platform::qt {

class EventQueue;
class X11FrameTicks;

Display display_of(const QScreen& screen);
bool on_wayland();
/// Whether a compositing manager runs for the screen on X11: only then are translucent pixels and
/// a window's opacity shown as such, and a window's pixels kept while nobody sees them.
bool composited(const QScreen* screen);
/// Whether the left button is down now: on X11 over any client's window, as the server is asked;
/// on Wayland only over ours.
bool left_button_down();

/// `ticks`, where the X server has them, must outlive the window.
std::unique_ptr<Window> make_window(WindowId id, const WindowAttributes& attributes,
                                    EventQueue& queue, X11FrameTicks* ticks);

}  // namespace weft::platform::qt
