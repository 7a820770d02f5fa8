/*
 * Builds the two dialogs that change rows: one with a field for each entry of the insert form, and
 * one that confirms a delete. Both are rebuilt from the app's state, return early while they have
 * nothing to show, and otherwise end by building themselves into the overlays. Their buttons only
 * call operations, which own the form, the selection and the open flags. Text typed into a field
 * goes straight to that field's editor in the app, so the dialogs keep no state of their own.
 */
#include "quillet/views/data/row_dialogs.h"

#include <algorithm>

#include <fmt/core.h>

#include "quillet/ops/grid.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/data/value_text.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/visible_sql.h"
#include "quillet/views/shared/wording.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/dialog.h"
#include "weft_kit/controls/menu.h"
#include "weft_kit/controls/text_input.h"

namespace quillet::views {
namespace {

using weft_kit::Button;
using weft_kit::ButtonVariant;
using weft_kit::ControlSize;
using weft_kit::Dialog;

/// A refusal of more lines scrolls; a server's message with its detail line fits.
constexpr int kErrorLines = 5;
constexpr float kErrorPadding = 12;

// Dereferences both the schema and the open table, so the dialogs call it only after their early
// returns.
std::string open_table_name(const App& app) {
  return table_name(*app.schema, *app.grid.open_table);
}

/// Return confirms, as it does in the connection sheet, wherever the focus is in the dialog; Space
/// presses the focused button and Escape cancels.
El dialog_buttons(const Kit& kit, el::TxHandler cancel, El confirm) {
  El back = Button("Cancel").size(ControlSize::Large).on_press(std::move(cancel)).build(kit);
  El buttons = el::row(back.key("cancel"), confirm.default_button()).key("buttons");
  return buttons.w_full().padding(16).gap(8).justify_end();
}

/// What leaving the field empty means.
std::string placeholder_for(const ColumnInfo* column) {
  // The order matters: a default wins over the rest, and a counted column is asked about before
  // nullability, since it would otherwise read "required" although it can be left empty. A column
  // that wasn't found gets no hint.
  if (!column) return {};
  if (column->default_value) return value_preview(*column->default_value);
  if (column->is_counted()) return "the next number";
  return column->nullable ? "NULL" : "required";
}

// Not a single-line field, which would drop the line breaks of pasted text.
El field_input(const Kit& kit, const App& app, std::size_t index) {
  const state::InsertForm::Field& field = app.insert.fields[index];
  // The lookup by name may find no column, which `placeholder_for` accepts, but the table info
  // itself must be there.
  const std::string hint = placeholder_for(app.open_table_info()->column(field.column));

  El input = el::text_input(field.editor, kit.mono).key("input").label(field.column);
  input.wrap_anywhere().w_full().px(8).py(5).color(kit.palette.text_base);
  input.selection_color(kit.selection()).placeholder(hint, kit.palette.text_faint);
  show_unseen_marks(input, kit, field.editor.text());
  // Holds the index instead of a pointer to the editor, because the form may have been closed or
  // rebuilt with fewer fields by the time an edit arrives. An index past the end then yields no
  // editor.
  input.on_submit(ops::commit_insert).on_edit([index](App& later) -> TextEdit* {
    return index < later.insert.fields.size() ? &later.insert.fields[index].editor : nullptr;
  });
  // The field grows with its text up to this height and then scrolls inside its own frame, so one
  // long value can't push the other fields out of the dialog.
  El viewport = el::column(std::move(input)).key("value").w_full().max_h(118).scroll_y();
  El box = el::column(std::move(viewport)).key("field").w(0).grow();
  return weft_kit::field_shell(kit, std::move(box), {.focused = field.editor.focused});
}

// Lays out the column's name over its type, with the input to the right. The 150 of the label
// column is also the width at which either line is cut short, and the full text is then in its
// help.
El field_row(const Kit& kit, const App& app, std::size_t index) {
  const state::InsertForm::Field& field = app.insert.fields[index];
  const auto line = [](const std::string& text) {
    return el::text(value_preview(text)).truncate().help(text).help_if_elided().max_w(150);
  };
  El name = line(field.column).font(weft_kit::with_line_height(kit.small_strong, 15));
  El type = line(field.type).font(weft_kit::with_line_height(kit.caption, 14));
  El label = el::column(name.color(kit.palette.text_base), type.color(kit.palette.text_muted));
  El row = el::row(label.key("label").w(150).items_start(), field_input(kit, app, index));
  // Keyed by position, so the first row is "field0".
  return row.key(fmt::format("field{}", index)).w_full().gap(12).items_start();
}

El production_warning(const Kit& kit, const ConnectionConfig& connection) {
  const Tone& tone = kit.palette.danger;
  El text = el::text(ops::visible_text(connection.name) + " is a production connection.")
                .font(kit.small_strong);
  // The text may shrink and break anywhere, so a long connection name without spaces wraps beside
  // the icon.
  El warning = el::row(el::icon(icons::kAlert, 16).color(tone.text).mt(1),
                       text.color(tone.text).wrap_anywhere().shrink());
  warning.key("production-warning").role("alert").w_full().gap(8).px(10).py(8).items_start();
  return warning.radius(kit.radii.md).fill(tone.soft).border(tone.border);
}

}  // namespace

void insert_dialog(const App& app, Ui ui) {
  if (!app.insert.open) return;
  const Kit& kit = ui.kit;
  const auto close = ops::close_insert;
  // A click outside closes the dialog only while every field is empty, so that typed values aren't
  // lost to a stray click. The text isn't trimmed: a single space already counts as typed.
  const bool untouched = std::ranges::all_of(
      app.insert.fields, [](const auto& field) { return field.editor.text().empty(); });

  El fields = el::column().key("insert-fields").w_full().px(16).py(2).gap(8);
  for (std::size_t index = 0; index < app.insert.fields.size(); ++index)
    fields.child(field_row(kit, app, index));

  Dialog dialog("insert", "Insert a row into " + open_table_name(app));
  dialog.open().compact().width(560).on_close(close).click_outside(untouched);
  dialog.description("An empty field gets its default. Type NULL for a null.");
  dialog.child(weft_kit::fit_scroll(std::move(fields)));
  if (app.insert.error) {
    // The dialog comes back with the error when the database refused the row. It grows upwards
    // by the error's room, so that Insert row is where it was pressed, and no other button is.
    const float room = kErrorPadding + error_banner_height(kit, kErrorLines);
    El banner = error_banner(kit, "The row wasn't added", *app.insert.error, kErrorLines);
    dialog.child(el::column(std::move(banner))
                     .key("insert-error")
                     .w_full()
                     .h(room)
                     .px(16)
                     .pt(kErrorPadding));
    dialog.rise(room);
  }
  Button insert("Insert row");
  insert.variant(ButtonVariant::Submit).size(ControlSize::Large).on_press(ops::commit_insert);
  dialog.child(dialog_buttons(kit, close, insert.build(kit).key("confirm-insert")));
  dialog.build(kit, ui.overlays);
}

// Needs a current connection as well as the pending confirmation, since the connection's
// environment decides whether the warning is shown.
void delete_dialog(const App& app, Ui ui) {
  const ConnectionConfig* connection = app.current_connection();
  if (!app.delete_confirm || !connection) return;
  const Kit& kit = ui.kit;
  const auto close = ops::cancel_delete;
  // Used in both the title and the button, so the two can't name different counts. With three rows
  // selected, they ask about and offer to delete 3 rows.
  const std::string rows = count_text(ops::selected_rows(app).size(), "row");

  Dialog dialog("delete", fmt::format("Delete {} from {}?", rows, open_table_name(app)));
  dialog.open().compact().width(420).on_close(close).description("This can't be undone.");
  if (connection->env == EnvTag::Production)
    dialog.child(el::column(production_warning(kit, *connection)).w_full().px(16));
  Button confirm("Delete " + rows);
  confirm.variant(ButtonVariant::Danger).size(ControlSize::Large).on_press(ops::delete_selected);
  dialog.child(dialog_buttons(kit, close, confirm.build(kit).key("confirm-delete")));
  dialog.build(kit, ui.overlays);
}

}  // namespace quillet::views
