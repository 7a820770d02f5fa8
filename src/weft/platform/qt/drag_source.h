#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "weft/platform/window.h"

namespace weft::platform::qt {

class EventWindow;

/// Whether the left button is down now: on X11 over any client's window, as the server is asked;
/// on Wayland only over ours.
bool left_button_down();

/// Runs the desktop's drag of `item` out of `window` to its end, in a nested loop, and pushes
/// `DragEnded` on the window with how it ended. `image` is a PNG of `size` points with the pointer
/// at `hot_spot` in it; without one the first file's icon stands for the item.
void start_drag(EventWindow& window, const drag_out::DragItem& item,
                std::optional<std::vector<std::uint8_t>> image, Size size, Point hot_spot);

}  // namespace weft::platform::qt
