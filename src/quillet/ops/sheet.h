// The connection sheet: adding, testing, editing and deleting a connection.
//
// The sheet tests by itself, but it never sends a password to an address that is still being
// typed: once the host or the port has been edited, a password goes out only on Test or Save.
#pragma once

#include <span>

#include "quillet/ops/tick.h"
#include "quillet/state/app.h"

namespace quillet::ops {

/// Each of these four opens a fresh sheet.
void new_connection(App& app);
void new_connection_from_url(App& app, std::string_view text);
/// Takes the first path for a SQLite database.
void drop_files(App& app, std::span<const std::string> paths);
/// Files that are not SQLite databases by their names were dropped.
void refuse_files(App& app, std::span<const std::string> paths);
void edit_connection(App& app, ConnectionId id);
/// Also forgets what was typed, and any test under way.
void close_sheet(App& app);
void choose_tls(App& app, SslMode mode);
/// Lets a MySQL server ask for the password in clear without TLS, or no longer.
void toggle_clear_text_password(App& app);
/// Picked by hand, so that the host no longer suggests one.
void choose_env(App& app, EnvTag env);
/// A file chosen in the dialog: the path of the connection being edited, or else a new one's.
void choose_database_file(App& app, std::string path);
/// Files are dragged over the drop zone, ones it takes or only ones it refuses.
void hover_drop(App& app, bool over);
void hover_refused_drop(App& app, bool over);

/// On the first step, offers the connection URL in `text` if it holds one.
void offer_clipboard(App& app, std::string_view text);
/// Call after the URL field changed. A pasted URL is taken at once.
void url_changed(App& app);
/// Goes on with the URL field's text, or says what is wrong with it.
void submit_url(App& app);
/// Goes on to empty fields for an engine.
void manual(App& app, Dialect driver);
void back_to_start(App& app);

/// What kind of setting the developer has changed.
enum class SheetChange : std::uint8_t {
  /// The host or the port.
  Address,
  /// Anything else that decides whether the connection works.
  Login,
};
/// Drops the test's result, and schedules another test where that is safe.
void sheet_changed(App& app, SheetChange change);
/// Runs the automatic test when it is due.
void tick_sheet(App& app, Tick& tick);

/// The name that the connection gets if its field stays empty: one that no other connection
/// has, since agents tell connections apart by name.
std::string suggested_name(const App& app);
/// Another connection than the sheet's has this name, in any case.
bool name_taken(const App& app, std::string_view name);

void test_connection(App& app);
void save_connection(App& app);
/// The first call only arms the button.
void delete_connection(App& app);

}  // namespace quillet::ops
