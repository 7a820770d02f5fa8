/*
 * Assembles the dialog that adds or edits a connection from the state in `app.form`. The form's
 * step picks the title, the description and the body: the start step has a body of its own, and
 * the others share fields, status and buttons. Closing the sheet goes to `ops`, and so does a file
 * chosen in the file dialog, in a callback that runs later.
 */
#include "quillet/views/sheet/connection_sheet.h"

#include <fmt/core.h>

#include "quillet/ops/sheet.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/shared/wording.h"
#include "quillet/views/sheet/sheet_parts.h"
#include "weft_kit/controls/dialog.h"
#include "weft_kit/controls/menu.h"

namespace quillet::views {
namespace {

using state::Step;

/// Seconds.
constexpr float kSheetGlide = 0.3f;

std::string title(const App& app) {
  const state::ConnForm& form = app.form;
  switch (form.step) {
    case Step::Start: return "Add a connection";
    case Step::Review: return "Check the connection";
    case Step::Manual: return fmt::format("Connect to {}", engine_name(form.driver));
    case Step::Edit: {
      // Null when nothing is being edited or the stored connection can't be found; the title then
      // does without a name.
      const ConnectionConfig* stored = form.editing_id ? app.connection(*form.editing_id) : nullptr;
      return stored ? "Edit " + ops::visible_text(stored->name) : "Edit the connection";
    }
  }
  std::unreachable();
}

std::string description(const state::ConnForm& form) {
  switch (form.step) {
    case Step::Start: return "Agents get no access to a new connection until you give it.";
    case Step::Review:
      return form.filled_from_url ? "Taken from the URL. Change anything that isn't right."
                                  : "Name it, and say which environment it belongs to.";
    case Step::Manual:
      return form.driver == Dialect::Sqlite
                 ? "The file is tested once you choose it."
                 : "It is tested as you type, until it holds a password: then Test tries it.";
    case Step::Edit:
      return form.driver == Dialect::Sqlite ? "Change its name, its file or its environment."
                                            : "Leave the password empty to keep the stored one.";
  }
  std::unreachable();
}

}  // namespace

void connection_sheet(const App& app, Ui ui) {
  const state::ConnForm& form = app.form;
  if (!form.open) return;
  const Kit& kit = ui.kit;
  weft_kit::Dialog dialog("sheet", title(app));
  dialog.open().compact().width(540).description(description(form));
  dialog.on_close(ops::close_sheet).click_outside(false);
  // Its steps differ in height by over 300 points, which the kit's glide would start with a jerk.
  dialog.spring(kit.overlay_spring.with_duration(kSheetGlide));
  // Above the sheet, not under it.
  weft_kit::Overlays menus;
  if (form.step == Step::Start) {
    dialog.child(sheet_start(app, kit));
  } else {
    // Just the fields scroll, so the status and the buttons stay in view below them. Building the
    // fields also fills `menus`, so it has to come before the loop at the end that hands the menus
    // on.
    dialog.child(weft_kit::fit_scroll(sheet_fields(app, kit, menus)));
    dialog.child(sheet_status(form, kit));
    dialog.child(sheet_buttons(app, kit));
  }
  dialog.build(kit, ui.overlays);
  for (El& menu : menus) ui.overlays.push_back(std::move(menu));
}

void choose_database_file(App&, Tx& tx) {
  weft::file_dialog::FileDialogOptions options{.title = "Choose a SQLite database"};
  options.filter("SQLite databases", {"sqlite", "sqlite3", "db", "db3"});
  tx.file_dialog(weft::file_dialog::FileDialogKind::Open, std::move(options),
                 [](App& app, const weft::file_dialog::FileDialogResult& chosen, Tx&) {
                   // Two checks come before the path is read: the result must hold an answer, and
                   // that answer a file. Otherwise the form stays as it was.
                   if (chosen && *chosen) ops::choose_database_file(app, **chosen);
                 });
}

}  // namespace quillet::views
