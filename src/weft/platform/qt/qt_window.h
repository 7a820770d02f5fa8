#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "weft/platform/window.h"

class QScreen;

namespace weft::platform::qt {

class EventQueue;
class X11FrameTicks;

Display display_of(const QScreen& screen);
/// Whether a compositing manager runs for the screen on X11: only then are translucent pixels and
/// a window's opacity shown as such, and a window's pixels kept while nobody sees them.
bool composited(const QScreen* screen);
/// Whether the compositing manager on X11 blurs what lies behind the regions of a window that
/// ask for it: such a manager announces `_KDE_NET_WM_BLUR_BEHIND_REGION` on the root window.
bool blurs_behind();

/// In device pixels of a window, as X11 regions are given.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const PixelRect&) const = default;
};
/// `box` with its corners rounded to `radius` (within half its smaller side), as the rectangles of
/// its bands of rows that have the same width, from the top.
std::vector<PixelRect> rounded_rows(PixelRect box, std::int32_t radius);
/// Whether the left button is down now: on X11 over any client's window, as the server is asked;
/// on Wayland only over ours.
bool left_button_down();

/// `ticks`, where the X server has them, must outlive the window.
std::unique_ptr<Window> make_window(WindowId id, const WindowAttributes& attributes,
                                    EventQueue& queue, X11FrameTicks* ticks);

}  // namespace weft::platform::qt
