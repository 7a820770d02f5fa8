#include "quillet/views/data/cell_editor.h"

#include <algorithm>

#include "quillet/ops/grid.h"
#include "quillet/views/data/grid_table.h"
#include "quillet/views/data/value_table.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/visible_sql.h"
#include "weft_kit/controls/button.h"

namespace quillet::views {
namespace {

constexpr float least_width = 300;
constexpr float long_text_width = 520;
constexpr std::size_t long_text_bytes = 38;
constexpr float most_lines = 10;

// The input takes line breaks whatever the value, so that neither opening nor pasting drops any.
El editor_input(const state::Grid& grid, const Kit& kit) {
  const auto style = value_table_style(kit);
  const float line = kit.mono.resolved_line_height();
  const float above = (style.row_height - line) / 2;

  El input = el::text_input(grid.cell_editor, kit.mono).key("input").wrap_anywhere();
  input.label("Value of " + grid.cursor_cell->column).w_full().px(style.cell_padding).py(above);
  input.color(kit.palette.text_base).selection_color(kit.selection());
  // The value as the database holds it, with what draws nothing or reorders its neighbours shown
  // as the grid shows it, so that the editor reads as the cell did.
  show_unseen_marks(input, kit, grid.cell_editor.text());
  // Text typed while the database reads the last would be lost when it closes the editor.
  if (!grid.saving) input.on_edit([](App& app) -> TextEdit& { return app.grid.cell_editor; });
  input.on_submit(ops::commit_edit);
  // The refusal was of the text before; once that changes it no longer applies.
  input.on_input_change([](App& app) { app.grid.edit_error.reset(); });
  El viewport = el::column(std::move(input)).key("value").w_full().shrink().min_h(0);
  return viewport.max_h(most_lines * line + 2 * above).scroll_y();
}

struct Placement {
  el::Align align;
  float width;
};

// From the cell's left edge, unless that would carry the editor past the grid's right edge over the
// pane beside it: then leftwards from the cell's right edge, and narrower where even that doesn't
// fit in the grid.
Placement placement(float width, weft::Rect cell, std::optional<weft::Rect> grid) {
  if (!grid || cell.x + width <= grid->right()) return {el::Align::Start, width};
  if (cell.right() <= grid->right())
    return {el::Align::End, std::min(width, cell.right() - grid->x)};
  return {el::Align::Start, std::max(grid->right() - cell.x, 0.0f)};
}

El key_hints(const state::Grid& grid, const Kit& kit) {
  const char* hint = grid.saving ? "Saving…" : "Enter saves · Shift+Enter new line · Esc cancels";
  El text = el::text(hint).font(kit.caption);
  El hints = el::row(text.color(kit.palette.text_muted).truncate()).key("hints");
  return hints.w_full().px(10).py(3).fill(kit.palette.layer_01);
}

}  // namespace

void cell_editor(const App& app, Ui ui) {
  const state::Grid& grid = app.grid;
  if (!grid.editing || !ops::cursor_value(grid)) return;
  const Kit& kit = ui.kit;
  const std::string cell = cursor_cell_selector(grid);
  // Until the grid has scrolled its cell into view, an editor would have nothing to sit over.
  const auto cell_box = ui.cx.layout_in_window(cell);
  if (!cell_box) return;
  const float cell_width = cell_box->width;
  const bool is_long = grid.text_before_edit.size() > long_text_bytes;

  const float width =
      std::clamp(cell_width, is_long ? long_text_width : least_width, long_text_width);
  const Placement place =
      placement(width, *cell_box, ui.cx.layout_in_window(grid.table_state.name));
  El editor = el::column(editor_input(grid, kit), key_hints(grid, kit)).key("editor").w_full();
  editor.radius(kit.radii.xs).clip_rounded(kit.radii.xs).fill(kit.palette.bg_base);
  editor.outline(kit.palette.border_focus, 1.5f);

  El panel = el::column(shadows(kit, std::move(editor), kit.elevation.floating)).key("cell-editor");
  // Beside the editor and not in it, where it would make the editor taller, and so move it off its
  // cell, and its text from under the pointer, where it no longer fits below the cell.
  if (grid.edit_error) {
    El error = error_banner(kit, "Couldn't save the cell", *grid.edit_error);
    El room = el::column(std::move(error)).key("edit-error").w(place.width);
    // The text stays in the editor, to be copied, until the rows are read as they are now.
    if (grid.edit_row_gone) {
      El reload = weft_kit::Button("Reload rows").on_press(ops::reload_rows).build(kit);
      room.child(el::row(reload.key("reload-rows"))
                     .key("edit-actions")
                     .w_full()
                     .px(8)
                     .pb(8)
                     .justify_end());
    }
    room.radius(kit.radii.lg).fill(kit.palette.bg_base);
    room.anchored("cell-editor/editor", el::Side::Below, el::Align::Start, 4);
    panel.child(shadows(kit, std::move(room), kit.elevation.floating));
  }
  // It opens over its cell at once, as typing into the cell would, and its hints follow the save.
  panel.role("dialog").label("Edit " + grid.cursor_cell->column).no_motion();
  panel.declare_motion(weft::el::declared::appear | weft::el::declared::jump);
  panel.w(place.width);
  panel.anchored(cell, el::Side::Below, place.align, -value_table_style(kit).row_height);
  // A stray click neither writes to the database nor throws away what was typed.
  panel.modal(ops::cancel_edit, grid.cell_editor.text() == grid.text_before_edit);
  panel.focus_return(grid.table_state.name);
  ui.overlays.push_back(std::move(panel));
}

}  // namespace quillet::views
