// The two halves of the connection sheet: its first step, and the fields of the others.
#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// A URL field, the clipboard's offer, a drop zone and the three engines.
El sheet_start(const App& app, const Kit& kit);

/// The connection's fields, with the outcome of the last test, save or delete under them. Menus go
/// to `menus`.
El sheet_fields(const App& app, const Kit& kit, weft_kit::Overlays& menus);
/// Test, Save, and for a stored connection Delete.
El sheet_buttons(const App& app, const Kit& kit);

}  // namespace quillet::views
