// The two halves of the connection sheet: its first step, and the fields of the others.
#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// A URL field, the clipboard's offer, a drop zone and the three engines.
El sheet_start(const App& app, const Kit& kit);

/// The connection's fields. Menus go to `menus`.
El sheet_fields(const App& app, const Kit& kit, weft_kit::Overlays& menus);
/// What the last test, save or delete said, under the fields and out of their scrolling, so that
/// a short window never hides it. Its room is kept for the tallest outcome, so that none changes
/// the sheet's height, which would centre it again and move Test and Save from under the pointer.
El sheet_status(const state::ConnForm& form, const Kit& kit);
/// Test, Save, and for a stored connection Delete.
El sheet_buttons(const App& app, const Kit& kit);

}  // namespace quillet::views
