// The keys the window answers: its own shortcuts, and then those of the view that shows.
#pragma once

#include "quillet/state/app.h"
#include "weft/core/keys.h"
#include "weft/el/tx.h"

namespace quillet::ops {

/// Answers whether the key was taken.
bool on_key(App& app, const weft::KeyEvent& event, weft::el::Tx& tx);

/// Ctrl+Enter runs the SQL tab's script, in its editor as anywhere on the tab.
bool sql_keys(App& app, const weft::KeyEvent& event, weft::el::Tx& tx);

/// Shows one of the current connection's tabs.
void show_tab(App& app, state::View view);
/// Opens the connection sheet on its first step, which offers a URL found on the clipboard.
void open_new_sheet(App& app, weft::el::Tx& tx);
/// Ctrl+F outside the grid: to the table filter.
void focus_table_filter(App& app);
/// Puts `text` on the clipboard, and says so in a toast that reads `copied`.
void copy_and_tell(App& app, weft::el::Tx& tx, std::string_view text,
                   std::string copied = "Copied");

}  // namespace quillet::ops
