#pragma once

#include <memory>

#include "weft/platform/window.h"

class QScreen;

namespace weft::platform::qt {

class EventQueue;
class X11FrameTicks;

Display display_of(const QScreen& screen);
/// `ticks`, where the X server has them, must outlive the window.
std::unique_ptr<Window> make_window(WindowId id, const WindowAttributes& attributes,
                                    EventQueue& queue, X11FrameTicks* ticks);

}  // namespace weft::platform::qt
