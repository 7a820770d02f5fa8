#pragma once

#include <memory>

#include "weft/platform/window.h"

class QScreen;

namespace weft::platform::qt {

class EventQueue;

Display display_of(const QScreen& screen);
bool on_wayland();

std::unique_ptr<Window> make_window(WindowId id, const WindowAttributes& attributes,
                                    EventQueue& queue);

}  // namespace weft::platform::qt
