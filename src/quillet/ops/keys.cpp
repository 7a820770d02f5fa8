#include "quillet/ops/keys.h"

#include "quillet/ops/agents.h"
#include "quillet/ops/connections.h"
#include "quillet/ops/sheet.h"
#include "quillet/ops/sql.h"

namespace quillet::ops {
namespace {

using state::View;
using weft::Key;
using weft::KeyEvent;
using weft::el::Tx;

bool escape_key(App& app, const KeyEvent& event) {
  if (event.key != Key::Escape || event.modifiers.any()) return false;
  if (app.open_select) return app.open_select.reset(), true;
  if (app.form.open) return close_sheet(app), true;
  return false;
}

/// A tab reached by its key hands the keyboard to the SQL editor there, as Ctrl+F hands it to a
/// filter: what is typed next is meant for it. A tab picked in the strip leaves the keyboard in
/// the strip, where the arrows go on to the next tab.
void show_tab_by_key(App& app, View view) {
  show_tab(app, view);
  if (app.view == View::Sql && view == View::Sql) app.sql.editor.focused = true;
}

bool window_keys(App& app, const KeyEvent& event, Tx& tx) {
  if (escape_key(app, event)) return true;
  const weft::Modifiers& held = event.modifiers;
  if (!held.cmd || held.alt || held.shift) return false;
  if (event.key.is_command('n')) return open_new_sheet(app, tx), true;
  if (event.key.is_command('r')) return refresh(app), true;
  constexpr View tabs[] = {View::Data, View::Structure, View::Sql, View::Access};
  for (char digit = '1'; digit <= '4'; ++digit) {
    if (event.key.is_command(digit)) return show_tab_by_key(app, tabs[digit - '1']), true;
  }
  if (event.key.is_command('f')) return focus_table_filter(app), true;
  return false;
}

/// Ctrl+F on the Data tab: to the grid's filter.
bool data_keys(App& app, const KeyEvent& event) {
  if (!event.key.is_command('f') || !app.open_table_info()) return false;
  TextEdit& filter = app.grid.filter_edit;
  filter.focused = true;
  filter.set_selection(0, filter.text().size());
  return true;
}

/// Ctrl+C on the Activity page: the selected call's SQL.
bool activity_keys(App& app, const KeyEvent& event, Tx& tx) {
  const AuditEntry* entry = selected_entry(app.activity);
  if (event.key != Key::command('c') || !entry || !entry->sql) return false;
  copy_and_tell(app, tx, *entry->sql);
  return true;
}

}  // namespace

bool on_key(App& app, const KeyEvent& event, Tx& tx) {
  // A sheet, a dialog, an open menu and the cell editor are modal: the window's keys would change
  // the screen behind them, opening a sheet over the editor or reading the rows again under it,
  // which closes it and loses what was typed, and Ctrl+F would take the keyboard out of them into
  // a field that they cover.
  const bool modal =
      app.form.open || app.insert.open || app.delete_confirm || app.grid.editing || app.open_select;
  if (modal) return escape_key(app, event);
  switch (app.view) {
    case View::Data:
      if (data_keys(app, event)) return true;
      break;
    case View::Sql:
      if (sql_keys(app, event, tx)) return true;
      break;
    case View::Activity:
      if (activity_keys(app, event, tx)) return true;
      break;
    default: break;
  }
  return window_keys(app, event, tx);
}

bool sql_keys(App& app, const KeyEvent& event, Tx& tx) {
  if (event.key != Key::Enter || !event.modifiers.cmd) return false;
  // A held key would run the script, writes and all, over and over.
  if (!tx.input.repeat) run_sql(app);
  return true;
}

void show_tab(App& app, View view) {
  if (!app.current_connection()) return;
  app.view = view;
}

void open_new_sheet(App& app, Tx& tx) {
  new_connection(app);
  tx.read_clipboard([](App& later, const weft::clipboard::ClipboardContent& content, Tx&) {
    offer_clipboard(later, content.text.view());
  });
}

void focus_table_filter(App& app) {
  // With no connection open there is no list to filter, nor a filter: asked for now, it would take
  // the keyboard from whatever the next connection opens on.
  if (!app.current) return;
  // A hidden sidebar would take what is typed out of sight.
  app.sidebar.set_shown(true);
  TextEdit& filter = app.table_filter;
  filter.focused = true;
  filter.set_selection(0, filter.text().size());
}

void copy_and_tell(App& app, Tx& tx, std::string_view text, std::string copied) {
  tx.copy(text);
  app.toast(state::Toast::Kind::Neutral, std::move(copied));
}

}  // namespace quillet::ops
