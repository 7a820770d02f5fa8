// The window's transient messages, in its corner.
#pragma once

#include <optional>

#include "quillet/views/shared/ui.h"
#include "weft/core/geometry.h"

namespace quillet::views {

/// Appended to the overlays, last, `right` points from the window's trailing edge. They keep to
/// their corner unless it would cover `avoid`, what the person works on (in window points), and
/// then lie above it where there is room.
void toasts(const App& app, Ui ui, float right, std::optional<weft::Rect> avoid);

}  // namespace quillet::views
