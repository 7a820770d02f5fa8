// A server that is down, slow, or loses the query on the way must leave the window answering, and
// say what happened in the database's own words.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "quillet/backend/core_backend.h"
#include "quillet/ops/access.h"
#include "quillet/ops/connections.h"
#include "quillet/ops/grid.h"
#include "quillet/views/support/app_window.h"
#include "quillet_core/db/connection.h"
#include "quillet_mcp/support/test_agent_server.h"
#include "scratch_database/private_server.h"
#include "scratch_database/scratch_database.h"

namespace test {
namespace {

using namespace std::chrono_literals;
using quillet::state::View;

/// Keys typed into the table filter until `busy` ends; the filter must have every key.
void types_until_done(AppWindow& window, const std::function<bool()>& busy) {
  // The shortcut must move the focus to the filter before anything is typed, or the keys would
  // land in whatever control held it and the comparison at the end would say nothing about dropped
  // keys.
  window.key(weft::Key::command('f'), kCmd);
  ASSERT_TRUE(window.app.table_filter.focused);
  std::string typed;
  // This suits work whose length the test doesn't control. If the work is over before the first
  // check, nothing is typed and an empty string is compared with a filter still empty, which
  // passes.
  while (busy()) {
    window.type("x");
    typed += "x";
    // The pause keeps it to at most 50 keys a second, so a long wait doesn't fill the filter with
    // thousands of letters.
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(window.app.table_filter.text(), typed);
  window.key(weft::Key::Escape);
  // The filter is emptied directly, without counting on Escape to do it, so that what a caller
  // checks next isn't narrowed by a run of x.
  window.update([](quillet::App& app) { app.table_filter.replace_text(""); });
}

/// Keys typed into the table filter while the server holds the work until the test lets it go.
/// Each must be taken with the work still running: a frame that waited for the server would not
/// come back before the work ended.
void answers_while_held(AppWindow& window, const std::function<bool()>& busy) {
  window.key(weft::Key::command('f'), kCmd);
  // A fatal assertion in a helper returns from the helper alone. The calling test goes on, so a
  // caller that holds a lock still reaches its release, but the filter keeps what was typed.
  ASSERT_TRUE(window.app.table_filter.focused);
  // The count is fixed because the work can't end by itself here: a loop that typed until it was
  // done would never finish, as the caller lets go only after this returns.
  for (int key = 0; key < 5; ++key) {
    window.type("x");
    ASSERT_TRUE(busy()) << "a frame waited for the server";
  }
  EXPECT_EQ(window.app.table_filter.text(), "xxxxx");
  window.key(weft::Key::Escape);
  window.update([](quillet::App& app) { app.table_filter.replace_text(""); });
}

/// A lock taken in a session of the test's own, for a statement of the window's to wait on.
class HeldLock {
 public:
  // The name is built as a quoted SQL literal, so a database called abc gives 'abc_held'. MySQL's
  // named locks are shared by the whole server, and the database's name keeps two tests from
  // meeting on one lock. Postgres keeps advisory locks apart by database, so there a constant key
  // is enough.
  explicit HeldLock(const ScratchDatabase& database)
      : postgres_(database.dialect() == Dialect::Postgres),
        name_(fmt::format("'{}_held'", database.config().database)) {
    using namespace quillet_core::db;
    const Endpoint endpoint{quillet_core::store::Coordinates::of(database.config()),
                            database.password(), quillet_core::store::SslMode::Disable};
    // The lock belongs to the server session that takes it, so this connection must stay open for
    // as long as the statement is to wait.
    session_ = must(db_result(postgres_ ? connect_postgres(endpoint) : connect_mysql(endpoint)));
    // By the time the constructor returns the lock is taken, so a statement sent afterwards has to
    // wait. The 600 on MySQL is how many seconds to try for the lock, not how long it is kept.
    must(db_result(session_->run(postgres_ ? "SELECT pg_advisory_lock(4242)"
                                           : "SELECT GET_LOCK(" + name_ + ", 600)")));
  }

  /// A statement that waits for the lock and then answers one row.
  std::string waiter() const {
    // Both forms give one row once the lock is free. In Postgres the session's lock and the
    // transaction's share one set of keys, so 4242 blocks here too, and the waiter's hold ends
    // with its transaction. In MySQL the waiter's session takes the lock over and keeps it.
    return postgres_ ? "SELECT 1 AS slept FROM pg_advisory_xact_lock(4242)"
                     : "SELECT GET_LOCK(" + name_ + ", 600) AS slept";
  }

  void release() {
    // This has to run in the session that took the lock, since neither server lets another session
    // give it up.
    must(db_result(session_->run(postgres_ ? "SELECT pg_advisory_unlock(4242)"
                                           : "SELECT RELEASE_LOCK(" + name_ + ")")));
  }

 private:
  bool postgres_;
  // Used for MySQL alone. It carries its own quotes, so it is joined into the SQL as it stands and
  // must not be quoted again.
  std::string name_;
  std::unique_ptr<quillet_core::db::Connection> session_;
};

// Tests of this suite run once for Postgres and once for MySql. Those that need SQLite, a single
// server or a table of cases of their own are plain tests in other suites.
class Failures : public testing::TestWithParam<Dialect> {};

TEST_P(Failures, AServerThatIsDownIsNamedAndCanBeTriedAgain) {
  ScratchDatabase database(GetParam());
  ScratchStore store;
  // The scratch database supplies a complete configuration, of which just the host and port are
  // changed. The server itself is up; it is the address saved for the window that leads nowhere.
  quillet::ConnectionConfig config = database.config();
  config.host = "127.0.0.1";
  config.port = 9;  // discard: nothing listens there
  must(store.store->save_connection(config, database.password()));
  AppWindow window(store.backend());
  window.wait_until([&] { return window.app.schema_error.has_value(); });
  EXPECT_TRUE(window.shows("Couldn't read the tables")) << window.text();
  // This also gives the comparison below its meaning: the first and last places of a text are
  // equal when it occurs once, but also when it doesn't occur at all, and this check rules out the
  // second.
  EXPECT_TRUE(window.shows(*window.app.schema_error, "connection-view"));
  // Once is enough: the sidebar only says that the tables are missing.
  EXPECT_EQ(window.text().find(*window.app.schema_error),
            window.text().rfind(*window.app.schema_error));
  EXPECT_TRUE(window.shows("The tables couldn't be read.", "sidebar"));
  EXPECT_TRUE(window.has("retry-schema"));
  window.click("retry-schema");
  // A refused connection can fail at once, so this uses the helper that accepts work already over.
  // The error must then be set again, as nothing has begun to listen in between.
  types_until_done(window, [&] { return window.app.schema_loading; });
  EXPECT_TRUE(window.app.schema_error);
}

TEST_P(Failures, ASlowQueryLeavesTheWindowAnswering) {
  ScratchDatabase database(GetParam());
  ScratchStore store;
  store.add(database);
  AppWindow window(store.backend());
  // The lock is taken before the statement is sent. The other way round, the statement could take
  // the free lock and end before a key was typed.
  HeldLock lock(database);
  window.key(weft::Key::command('3'), kCmd);
  window.fill("sql-editor", lock.waiter());
  window.key(weft::Key::Enter, kCmd);
  // Checked right after the key, with no wait: the run must already be marked as going when Enter
  // has been handled. Were it over by now, the keys below would prove nothing.
  ASSERT_TRUE(window.app.sql.running);
  EXPECT_TRUE(window.has("sql-bar/busy"));
  answers_while_held(window, [&] { return window.app.sql.running; });
  // The release comes after the typing, as nothing else ends the statement before its long wait
  // runs out.
  lock.release();
  window.wait_until([&] { return !window.app.sql.running; });
  // The streamed message is evaluated only when the check fails, which is just when the optional
  // holds an error, so reading it there is sound. The same form is used further down.
  EXPECT_FALSE(window.app.sql.sql_error) << *window.app.sql.sql_error;
  EXPECT_TRUE(window.shows("1 row", "result-tabs"));
}

TEST_P(Failures, EscapeStopsARunKeepingTheEditorAndWhatRanBefore) {
  ScratchDatabase database(GetParam());
  ScratchStore store;
  store.add(database);
  AppWindow window(store.backend());
  window.key(weft::Key::command('3'), kCmd);
  // Two statements, so that there is a finished result to keep and a running one to stop. The
  // sleep of 600 seconds is far longer than the test, so it ends by being stopped and not by
  // itself.
  window.fill("sql-editor", GetParam() == Dialect::Postgres ? "SELECT 41; SELECT pg_sleep(600)"
                                                            : "SELECT 41; SELECT SLEEP(600)");
  window.key(weft::Key::Enter, kCmd);
  ASSERT_TRUE(window.app.sql.running);
  EXPECT_TRUE(window.has("stop-sql"));
  // Once the first statement is done and the second sleeps.
  const std::string sleeping =
      GetParam() == Dialect::Postgres
          ? "SELECT 1 FROM pg_stat_activity WHERE datname = current_database() AND "
            "query = 'SELECT pg_sleep(600)'"
          : "SELECT 1 FROM information_schema.processlist WHERE db = DATABASE() AND "
            "info = 'SELECT SLEEP(600)'";
  // Seeing the sleep on the server proves that statement 1 has ended; an Escape pressed sooner
  // could stop the run before there was a result of 41 to keep. The lookup compares the whole text
  // with =, so it doesn't find itself, though it contains the words it looks for.
  window.wait_until([&] { return !database.run(sleeping).empty(); });
  window.key(weft::Key::Escape);
  window.wait_until([&] { return !window.app.sql.running; });
  window.run_for(0.2);
  // Escape is spent on stopping the run: it must not also take the focus from the editor. The
  // space typed at the end shows that the keys still arrive there.
  EXPECT_TRUE(window.app.sql.editor.focused);
  // The user stopped it: no failure of the statement's.
  EXPECT_TRUE(window.shows("Stopped", "sql-error")) << window.text();
  // The place is counted from 1 and the count is of those that finished: with SELECT 41 done and
  // the sleep cut off, that is statement 2 and the 1 before it.
  EXPECT_TRUE(window.shows("You stopped it (statement 2; the 1 before it ran)", "sql-error"))
      << window.text();
  EXPECT_FALSE(window.shows("database error", "sql-error"));
  EXPECT_TRUE(window.shows("41", "last-run")) << window.text();
  window.type(" ");
  EXPECT_TRUE(window.app.sql.editor.text().ends_with(" "));
}

// Another session re-keys or deletes a row under the grid: a write by its old key reaches nothing,
// and must not be taken for one that was saved.
TEST_P(Failures, AWriteToARowThatAnotherSessionTookAwayIsNotSaidToBeSaved) {
  ScratchDatabase database(GetParam());
  const char* quote = GetParam() == Dialect::Postgres ? "\"" : "`";
  // The names hold spaces, so SQL that leaves out the quotes fails. With the quote character of
  // the dialect, my id becomes "my id" for Postgres and `my id` for MySQL.
  const auto named = [&](std::string_view name) { return fmt::format("{0}{1}{0}", quote, name); };
  database.run(
      fmt::format("CREATE TABLE {} ({} INTEGER PRIMARY KEY, {} VARCHAR(20));"
                  "INSERT INTO {} VALUES (1, 'one'), (2, 'two'), (3, 'three')",
                  named("my table"), named("my id"), named("my name"), named("my table")));
  ScratchStore store;
  store.add(database);
  AppWindow window(store.backend());
  window.update(
      [&](quillet::App& app) { quillet::ops::open_table(app, database.table("my table")); });
  window.wait_for_loads();
  // Gives the place of the row on the loaded page, as the order of rows isn't assumed. An id that
  // isn't there gives the number of rows, 3 for this table, so callers compare the result with 3
  // before using it as an index.
  const auto row_of = [&](std::string_view id) {
    const auto& rows = window.app.grid.page.rows;
    const auto found =
        std::ranges::find_if(rows, [&](const auto& row) { return row[0].display() == id; });
    return static_cast<std::size_t>(found - rows.begin());
  };
  const auto toasted = [&](std::string_view text) {
    return std::ranges::any_of(window.app.toasts,
                               [&](const auto& toast) { return toast.text == text; });
  };

  const std::size_t third = row_of("3");
  ASSERT_LT(third, 3u);
  // The edit begins while the row still has key 3. The other session then makes it 33, so the
  // save, which goes by the key the grid loaded, matches no row.
  window.update([&](quillet::App& app) { quillet::ops::begin_edit(app, third, "my name"); });
  window.type("kept");
  database.run(fmt::format("UPDATE {} SET {} = 33 WHERE {} = 3", named("my table"), named("my id"),
                           named("my id")));
  window.key(weft::Key::Enter);
  window.wait_until([&] { return !window.app.grid.saving; });
  window.run_for(0.2);
  // The typed text waits in the editor, over the row it was typed for, which still shows its value.
  EXPECT_TRUE(window.app.grid.editing);
  // What was typed must outlive the refusal, or the user would have to type it again.
  EXPECT_EQ(window.app.grid.cell_editor.text(), "kept");
  EXPECT_THAT(window.app.grid.edit_error.value_or(""), testing::HasSubstr("no longer there"));
  EXPECT_FALSE(toasted("Cell saved"));
  EXPECT_EQ(window.app.grid.page.rows[third][1].display(), "three");
  // Pressing Enter again writes to the same row, which is still gone.
  window.key(weft::Key::Enter);
  window.wait_until([&] { return !window.app.grid.saving; });
  EXPECT_TRUE(window.app.grid.editing);
  // Asked of the database itself: neither press of Enter may have written the text to any row, and
  // the row now keyed 33 must not have received it either.
  EXPECT_EQ(database.run(fmt::format("SELECT count(*) FROM {} WHERE {} = 'kept'", named("my table"),
                                     named("my name"))),
            std::vector<std::string>{"0"});
  // Reloading is what ends the failed edit. The page then holds the new key, so 33 is found at a
  // place below 3, and the place of row 2 has to be looked up afresh below.
  window.click("reload-rows");
  window.wait_for_loads();
  EXPECT_FALSE(window.app.grid.editing);
  EXPECT_LT(row_of("33"), 3u);

  // A delete of a row that is no longer there deletes nothing, and says so.
  const std::size_t second = row_of("2");
  ASSERT_LT(second, 3u);
  database.run(fmt::format("DELETE FROM {} WHERE {} = 2", named("my table"), named("my id")));
  // The selection is made of row keys, not places on the page, and the delete works from that
  // selection. Key 2 is still in the grid here, although its row has just been deleted by the
  // other session.
  window.update([&](quillet::App& app) {
    app.grid.table_state.clear_selection();
    app.grid.table_state.select(app.grid.row_keys[second]);
    quillet::ops::delete_selected(app);
  });
  window.wait_until([&] { return toasted("Couldn't delete the rows"); });
  EXPECT_FALSE(toasted("Rows deleted"));
}

// A trigger that skips the change leaves the row where it was: a save or a delete is refused in
// words that say so, not as a row that another session took away, which the same table still gets
// once it is. A delete that reached only some of its rows says which were left and which gone.
TEST(Triggers, AnEditThatATriggerSkippedIsToldApartFromARowThatIsGone) {
  // Returning NULL from a BEFORE trigger makes Postgres skip the row, and RAISE(IGNORE) does so in
  // SQLite, both without an error. The delete trigger holds back id 1 alone, so one delete can
  // meet different fates. The statement that drops it differs by case because Postgres wants the
  // table named and SQLite doesn't.
  const struct {
    Dialect dialect;
    std::string_view skipping, dropping_delete;
  } cases[] = {
      {Dialect::Postgres,
       "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NULL; END$$;"
       "CREATE TRIGGER refusing BEFORE UPDATE ON kept FOR EACH ROW EXECUTE FUNCTION refuse();"
       "CREATE TRIGGER refusing_delete BEFORE DELETE ON kept FOR EACH ROW WHEN (OLD.id = 1) "
       "EXECUTE FUNCTION refuse()",
       "DROP TRIGGER refusing_delete ON kept"},
      {Dialect::Sqlite,
       "CREATE TRIGGER refusing BEFORE UPDATE ON kept BEGIN SELECT RAISE(IGNORE); END;"
       "CREATE TRIGGER refusing_delete BEFORE DELETE ON kept WHEN OLD.id = 1 "
       "BEGIN SELECT RAISE(IGNORE); END",
       "DROP TRIGGER refusing_delete"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::PrintToString(each.dialect));
    ScratchDatabase database(each.dialect);
    database.run(
        "CREATE TABLE kept (id INTEGER PRIMARY KEY, name VARCHAR(20));"
        "INSERT INTO kept VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    database.run(each.skipping);
    ScratchStore store;
    store.add(database);
    AppWindow window(store.backend());
    window.update(
        [&](quillet::App& app) { quillet::ops::open_table(app, database.table("kept")); });
    window.wait_for_loads();
    // For saves that are expected to be refused: it asserts that the editor is still open with the
    // typed text, then gives the error shown. The editor is left open, so callers press Escape
    // before going on.
    const auto save = [&](std::string_view typed) {
      window.update([](quillet::App& app) { quillet::ops::begin_edit(app, 0, "name"); });
      window.type(typed);
      window.key(weft::Key::Enter);
      window.wait_until([&] { return !window.app.grid.saving; });
      EXPECT_TRUE(window.app.grid.editing);
      EXPECT_EQ(window.app.grid.cell_editor.text(), typed);
      return window.app.grid.edit_error.value_or("");
    };
    // Deletes the rows at these places of the page, and gives the toast that answers.
    const auto remove = [&](std::vector<std::size_t> rows) {
      // Toasts of earlier deletes may still be listed, so the answer is known by the list growing
      // past the length it had before the delete.
      const std::size_t toasts = window.app.toasts.size();
      window.update([&](quillet::App& app) {
        app.grid.table_state.clear_selection();
        for (const std::size_t row : rows)
          app.grid.table_state.selected.insert(app.grid.row_keys[row]);
        quillet::ops::delete_selected(app);
      });
      window.wait_until([&] { return window.app.toasts.size() > toasts; });
      const auto& toast = window.app.toasts.back();
      window.wait_for_loads();
      return toast.text + ": " + toast.detail.value_or("");
    };

    EXPECT_EQ(save("skipped"),
              "The database left the row as it was: a trigger or rule of the table skipped the "
              "change.");
    // The flag tells the two refusals apart: here the row exists and was skipped, so it stays
    // false. At the end of the loop the row is missing and it must be true.
    EXPECT_FALSE(window.app.grid.edit_row_gone);
    EXPECT_EQ(database.run("SELECT name FROM kept WHERE id = 1"), std::vector<std::string>{"one"});
    window.key(weft::Key::Escape);
    window.wait_for_loads();

    EXPECT_EQ(remove({0}),
              "Couldn't delete the rows: The database deleted no row: a trigger or rule of the "
              "table skipped the delete.");
    // Deleted behind the grid's back, so the page still lists three rows. Of those selected next,
    // id 1 is held by the trigger, id 2 is deleted and id 3 is already gone: one of each, which is
    // what the message counts.
    database.run("DELETE FROM kept WHERE id = 3");
    EXPECT_EQ(remove({0, 1, 2}),
              "Not every row was deleted: 1 row of 3 deleted. The database left 1 row as it was: a "
              "trigger or rule of the table skipped it. 1 row is no longer there: changed or "
              "deleted since it was loaded.");
    EXPECT_EQ(database.run("SELECT id FROM kept"), std::vector<std::string>{"1"});

    // The delete trigger has to go first, or the statement after it would leave row 1 in place.
    // The update trigger stays, so the next save shows that a missing row is reported as missing
    // even on a table whose trigger skips updates.
    database.run(each.dropping_delete);
    database.run("DELETE FROM kept");
    EXPECT_THAT(save("gone"), testing::HasSubstr("no longer there"));
    EXPECT_TRUE(window.app.grid.edit_row_gone);
    window.key(weft::Key::Escape);
  }
}

// A save that the database stored as another value closes the editor, as it is saved, but says so,
// and the cell shows what the row holds.
TEST(Triggers, ASaveStoredAsAnotherValueSaysSoAndShowsWhatTheRowHolds) {
  // The trigger puts the old name back into the new row: typing uno over one stores one. The
  // update does reach its row and no error is raised, so the difference shows only by comparing
  // the stored value with the typed one.
  ScratchDatabase database(Dialect::MySql);
  database.run(
      "CREATE TABLE kept (id INTEGER PRIMARY KEY, name VARCHAR(20));"
      "INSERT INTO kept VALUES (1, 'one');"
      "CREATE TRIGGER keeping BEFORE UPDATE ON kept FOR EACH ROW SET NEW.name = OLD.name");
  ScratchStore store;
  store.add(database);
  AppWindow window(store.backend());
  window.update([&](quillet::App& app) { quillet::ops::open_table(app, database.table("kept")); });
  window.wait_for_loads();
  window.update([](quillet::App& app) { quillet::ops::begin_edit(app, 0, "name"); });
  window.type("uno");
  window.key(weft::Key::Enter);
  // Both conditions are needed: the end of the save alone doesn't show that its toast has been put
  // up. The loads are then waited for, so that the cell is read after the row was fetched again.
  window.wait_until([&] { return !window.app.grid.saving && !window.app.toasts.empty(); });
  window.wait_for_loads();
  EXPECT_FALSE(window.app.grid.editing);
  const auto& toast = window.app.toasts.back();
  EXPECT_EQ(toast.text + ": " + toast.detail.value_or(""),
            "Saved as another value: The database stored another value: a trigger, rule or the "
            "column's type changed it.");
  EXPECT_EQ(window.app.grid.page.rows.at(0).at(1).display(), std::optional<std::string>("one"));
}

// A single-precision number shows, edits and saves as its server writes it, not as the double that
// it widens to.
TEST(Triggers, ASinglePrecisionNumberShowsAndSavesAsTheServerWritesIt) {
  // The single-precision number nearest to 1.1 widens to about 1.10000002384 as a double. A path
  // through a double would put those digits in the cell and in the editor, where the next save
  // could send them back.
  for (const auto& [dialect, type] :
       {std::pair{Dialect::MySql, "FLOAT"}, std::pair{Dialect::Postgres, "real"}}) {
    SCOPED_TRACE(type);
    ScratchDatabase database(dialect);
    database.run(fmt::format(
        "CREATE TABLE measured (id INTEGER PRIMARY KEY, ratio {}); INSERT INTO measured VALUES "
        "(1, 1.1)",
        type));
    ScratchStore store;
    store.add(database);
    AppWindow window(store.backend());
    window.update(
        [&](quillet::App& app) { quillet::ops::open_table(app, database.table("measured")); });
    window.wait_for_loads();
    EXPECT_EQ(window.app.grid.page.rows.at(0).at(1).display(), std::optional<std::string>("1.1"));
    window.update([](quillet::App& app) { quillet::ops::begin_edit(app, 0, "ratio"); });
    EXPECT_EQ(window.app.grid.cell_editor.text(), "1.1");
    // Typing replaces the text that the edit opened with: the row must end up with 2.2, not with
    // the new digits added to the old.
    window.type("2.2");
    window.key(weft::Key::Enter);
    window.wait_until([&] { return !window.app.grid.saving && !window.app.toasts.empty(); });
    EXPECT_EQ(window.app.toasts.back().text, "Cell saved");
    EXPECT_EQ(database.run("SELECT ratio FROM measured"), std::vector<std::string>{"2.2"});
  }
}

// Columns that the database fills: the insert sheet offers none that takes no value and asks for
// none that fills itself, and the structure says what each is.
TEST(Structure, SaysWhatFillsEachColumnAndTheSheetAsksOnlyForWhatTheRowNeeds) {
  // The check column holds the rule as each server reports it. Postgres adds a cast and
  // parentheses, MySQL's dialect quotes the column, and SQLite keeps the text as written. The
  // SQLite rule has a closing parenthesis in a comment and one in a string, so its end can't be
  // found by taking the first.
  const struct {
    Dialect dialect;
    std::string_view create, counted, check;
    /// An identity GENERATED ALWAYS takes no value, where the others take one or count.
    std::vector<std::string> offered;
  } cases[] = {
      {Dialect::Postgres,
       "CREATE TABLE made (id INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY, price NUMERIC "
       "NOT NULL, doubled NUMERIC GENERATED ALWAYS AS (price * 2) STORED, "
       "CONSTRAINT positive CHECK (price > 0))",
       "identity",
       "(price > (0)::numeric)",
       {"price"}},
      {Dialect::MySql,
       "CREATE TABLE made (id INTEGER AUTO_INCREMENT PRIMARY KEY, price NUMERIC NOT NULL, "
       "doubled NUMERIC AS (price * 2) STORED, CONSTRAINT positive CHECK (price > 0))",
       "auto_increment",
       "`price` > 0",
       {"id", "price"}},
      {Dialect::Sqlite,
       "CREATE TABLE made (id INTEGER PRIMARY KEY, price NUMERIC NOT NULL, "
       "CONSTRAINT positive CHECK (price > 0 /* ) */ AND 'a)' <> ''))",
       "rowid",
       "price > 0 /* ) */ AND 'a)' <> ''",
       {"id", "price"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.counted));
    ScratchDatabase database(each.dialect);
    database.run(each.create);
    ScratchStore store;
    store.add(database);
    AppWindow window(store.backend());
    window.update([&](quillet::App& app) {
      quillet::ops::open_table(app, database.table("made"));
      app.view = View::Structure;
    });
    window.wait_for_loads();
    window.run_for(0.3);
    const std::string columns = window.text("structure");
    EXPECT_THAT(columns, testing::HasSubstr(std::string(each.counted)));
    // The SQLite table has no generated column, so there is nothing of the kind to look for. In
    // the other two, doubled is computed from price, and it must be missing from the fields
    // offered below.
    if (each.dialect != Dialect::Sqlite) {
      EXPECT_THAT(columns, testing::HasSubstr("generated: "));
      EXPECT_THAT(columns, testing::HasSubstr("price"));
    }
    EXPECT_THAT(window.text("indexes"), testing::HasSubstr(std::string(each.check)));

    window.update([](quillet::App& app) {
      app.view = View::Data;
      quillet::ops::open_insert(app);
    });
    window.run_for(0.3);
    std::vector<std::string> offered;
    for (const auto& field : window.app.insert.fields) offered.push_back(field.column);
    // Fatal on purpose: the index taken from the size below would wrap round on an empty list.
    ASSERT_EQ(offered, each.offered);
    // The focus goes to the price, which the row needs; a key offered counts up by itself.
    const std::size_t price = offered.size() - 1;
    EXPECT_TRUE(window.app.insert.fields[price].editor.focused);
    // Price is the last field: place 0 in Postgres, where the identity isn't offered, and 1 in the
    // others. With place 1, field0 is the id, which may be left empty as the database counts it
    // up.
    if (price > 0) {
      EXPECT_FALSE(window.shows("required", "insert-fields/field0"));
    }
    window.fill(fmt::format("insert-fields/field{}", price), "7");
    window.click("confirm-insert");
    window.wait_until([&] { return !window.app.insert.submitted; });
    // The id was never filled in, so a single row with price 7 shows that the sheet left the key
    // to the database instead of sending an empty value.
    EXPECT_EQ(database.run("SELECT count(*) FROM made WHERE price = 7"),
              std::vector<std::string>{"1"});
  }
}

// Not a failure, but the servers are here: the structure view reads what each of them reports.
TEST_P(Failures, TheStructureShowsTheServersIndexesAndConstraints) {
  ScratchDatabase database(GetParam());
  database.run(
      "CREATE TABLE a_parent (id INTEGER PRIMARY KEY);"
      "CREATE TABLE a_child (id INTEGER PRIMARY KEY, parent INTEGER, slug VARCHAR(9),"
      " CONSTRAINT child_parent FOREIGN KEY (parent) REFERENCES a_parent (id),"
      " CONSTRAINT child_slug UNIQUE (slug), CONSTRAINT child_long CHECK (parent > 0));"
      "CREATE INDEX child_by_parent_slug ON a_child (parent, slug)");
  ScratchStore store;
  store.add(database);
  AppWindow window(store.backend());
  window.update([&](quillet::App& app) {
    quillet::ops::open_table(app, database.table("a_child"));
    app.view = View::Structure;
  });
  window.wait_for_loads();
  window.run_for(0.3);
  // The sidebar names the server as it named itself.
  EXPECT_TRUE(
      window.shows(GetParam() == Dialect::Postgres ? "PostgreSQL ·" : "MariaDB ·", "sidebar"))
      << window.text("sidebar");
  const std::string shown = window.text("indexes");
  // The words cover the kinds, the names and the columns. "a_parent (id)" checks that a foreign
  // key tells where it points, and "parent, slug" that an index over two columns lists them in the
  // order it was made with.
  for (const char* words : {"Foreign key", "child_parent", "a_parent (id)", "Unique", "child_slug",
                            "Check", "Index", "child_by_parent_slug", "parent, slug"}) {
    EXPECT_TRUE(shown.contains(words)) << words << "\n" << shown;
  }
}

TEST_P(Failures, AQueryKilledOnTheServerEndsInTheServersWords) {
  ScratchDatabase database(GetParam());
  ScratchStore store;
  store.add(database);
  AppWindow window(store.backend());
  window.key(weft::Key::command('3'), kCmd);
  const bool postgres = GetParam() == Dialect::Postgres;
  // The alias marks this statement, so that the lookup below can tell it from other sleeps on the
  // server.
  window.fill("sql-editor",
              postgres ? "SELECT pg_sleep(600) AS doomed" : "SELECT SLEEP(600) AS doomed");
  window.key(weft::Key::Enter, kCmd);
  ASSERT_TRUE(window.app.sql.running);
  // The lookup contains the very pattern it searches for, so it would match itself. Leaving out
  // its own session is what makes one result mean the window's statement.
  const std::string running =
      postgres ? "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
                 "query LIKE '%pg_sleep(600) AS doomed%' AND pid <> pg_backend_pid()"
               : "SELECT id FROM information_schema.processlist WHERE db = DATABASE() AND "
                 "info LIKE '%SLEEP(600) AS doomed%' AND id <> CONNECTION_ID()";
  window.wait_until([&] { return !database.run(running).empty(); });
  answers_while_held(window, [&] { return window.app.sql.running; });
  const auto ids = database.run(running);
  ASSERT_EQ(ids.size(), 1u);
  // Both commands end the whole session and not just the statement, so the statement that follows
  // can't succeed on the old connection.
  database.run(postgres ? "SELECT pg_terminate_backend(" + ids[0] + ")" : "KILL " + ids[0]);
  window.wait_until([&] { return !window.app.sql.running; });
  ASSERT_TRUE(window.app.sql.sql_error);
  EXPECT_TRUE(window.has("sql-error")) << window.text();
  EXPECT_TRUE(window.shows(*window.app.sql.sql_error));

  // The connection is still there for the next statement.
  window.fill("sql-editor", "SELECT 7 AS seven");
  window.key(weft::Key::Enter, kCmd);
  window.wait_for_loads();
  EXPECT_FALSE(window.app.sql.sql_error) << *window.app.sql.sql_error;
  EXPECT_TRUE(window.shows("7", "sql-grid"));
}

TEST_P(Failures, AServerKilledMidQueryIsReportedAndTheNextStatementReconnects) {
  const bool postgres = GetParam() == Dialect::Postgres;
  // The server is about to be crashed, so it has to be one of the test's own: the other tests
  // share theirs.
  const PrivateServer server(postgres ? "postgres" : "mariadb");
  ScratchStore store;
  const quillet::ConnectionConfig config{.id = quillet::ConnectionId::random(),
                                         .name = "doomed",
                                         .dialect = GetParam(),
                                         .host = "127.0.0.1",
                                         .port = server.port(),
                                         .user = "quillet",
                                         .database = postgres ? "postgres" : ""};
  must(store.store->save_connection(config, std::string("secret")));
  AppWindow window(store.backend());
  window.key(weft::Key::command('3'), kCmd);
  window.fill("sql-editor", postgres ? "SELECT pg_sleep(600)" : "SELECT SLEEP(600)");
  window.key(weft::Key::Enter, kCmd);
  ASSERT_TRUE(window.app.sql.running);
  {
    using namespace quillet_core::db;
    // The server is new and no scratch database stands for it, so the test opens its own
    // connection to see the sleep begin. The block ends that connection's use before the crash.
    const Endpoint endpoint{quillet_core::store::Coordinates::of(config), std::string("secret"),
                            quillet_core::store::SslMode::Disable};
    const auto watcher =
        must(db_result(postgres ? connect_postgres(endpoint) : connect_mysql(endpoint)));
    const char* sleeping = postgres ? "SELECT count(*) FROM pg_stat_activity WHERE query = "
                                      "'SELECT pg_sleep(600)'"
                                    : "SELECT count(*) FROM information_schema.processlist "
                                      "WHERE info = 'SELECT SLEEP(600)'";
    window.wait_until([&] {
      return row_texts(must(db_result(watcher->run(sleeping)))) == std::vector<std::string>{"1"};
    });
  }
  answers_while_held(window, [&] { return window.app.sql.running; });
  // The crash comes after the server was seen to run the sleep and the window to answer keys, so
  // it hits a statement under way and not one still being sent.
  server.control("crash");
  window.wait_until([&] { return !window.app.sql.running; });
  ASSERT_TRUE(window.app.sql.sql_error);
  EXPECT_TRUE(window.shows(*window.app.sql.sql_error, "sql-error"));

  // The same window is used, with no step to reconnect: an answer of 8 means that running a
  // statement opened a new session by itself.
  window.fill("sql-editor", "SELECT 8 AS eight");
  window.key(weft::Key::Enter, kCmd);
  window.wait_for_loads();
  EXPECT_FALSE(window.app.sql.sql_error) << *window.app.sql.sql_error;
  EXPECT_TRUE(window.shows("8", "sql-grid"));
}

/// An agent's call over a socket of its own, and its answer.
std::string agent_call(std::uint16_t port, const std::string& token, std::string_view call) {
  RawClient client(port);
  const std::string authorization = "Authorization: Bearer " + token + "\r\n";
  const std::string opened = client.post(
      authorization,
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  // The server names the session in a header of its first answer, and later requests must carry
  // it. The whole line is copied, from the header's name through its line end, so it can be joined
  // to the request's headers as it is. If the header is missing, substr throws and the call fails.
  const std::size_t session = opened.find("Mcp-Session-Id");
  return client.post(
      authorization + opened.substr(session, opened.find('\n', session) + 1 - session), call);
}

TEST(AuditLog, WhileItCantBeWrittenAgentsCallsDontRunAndTheWindowSaysWhy) {
  ScratchStore store;
  AppWindow window(store.backend());
  const std::string url = window.app.agents.mcp_status.url.value();
  // The port is what follows the last colon: from an address that ends in :5123/path, stoi reads
  // 5123 and stops at the slash.
  const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  const std::string token = must(store.store->create_agent_token("agent")).secret;
  const std::string log = store.folder / "audit.jsonl";
  std::filesystem::remove(log);
  // A folder with the log's name can't be opened for writing, whoever runs the test. Taking away
  // the write permission would not stop a process that runs as root.
  std::filesystem::create_directory(log);

  constexpr std::string_view list =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_connections"}})";
  EXPECT_TRUE(agent_call(port, token, list).contains("not run: Quillet can't write its activity"));
  // The agent has its answer before the window need know: the state reaches the window on its own
  // time, so it is waited for before the view is opened.
  window.wait_until([&] { return window.app.activity.unwritable.has_value(); });
  window.update([](quillet::App& app) { app.view = View::Activity; });
  EXPECT_TRUE(window.shows("Agents' calls aren't running: the activity log can't be written",
                           "log-unwritable"))
      << window.text();
  EXPECT_TRUE(window.shows("audit.jsonl", "log-unwritable"));
  EXPECT_EQ(window.app.toasts.size(), 1);

  std::filesystem::remove(log);
  // The tool's result is JSON carried as text inside the JSON answer, so the quotes in it arrive
  // with backslashes and the raw string must have them. This call is also what lets the window
  // learn that the log can be written again.
  EXPECT_TRUE(agent_call(port, token, list).contains(R"({\"connections\":[]})"));
  window.wait_until([&] { return !window.app.activity.unwritable.has_value(); });
  EXPECT_FALSE(window.has("log-unwritable"));
}

// The card of a write that the developer's new rules refuse leaves Approvals without an answer,
// and its agent hears why.
TEST(Approvals, AWriteThatTheNewRulesRefuseStopsWaiting) {
  ScratchDatabase database(Dialect::Sqlite);
  database.run("CREATE TABLE notes (id INTEGER PRIMARY KEY)");
  ScratchStore store;
  quillet::ConnectionConfig config = database.config();
  config.policy.access = quillet_policy::model::AgentAccess::AskForWrites;
  must(store.store->save_connection(config, database.password()));
  AppWindow window(store.backend());
  const std::string url = window.app.agents.mcp_status.url.value();
  const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  const std::string token = must(store.store->create_agent_token("agent")).secret;

  // Doubled braces come out of the format as single ones, and the lone pair takes the connection's
  // id. The raw string has a delimiter because the SQL ends in a parenthesis followed by a quote,
  // which would close a plain one.
  const std::string write = fmt::format(
      R"j({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"query","arguments":)j"
      R"j({{"connection":"{}","sql":"INSERT INTO notes (id) VALUES (1)"}}}}}})j",
      config.id.text());
  // The agent's call doesn't return until its write is settled, so it waits on another thread
  // while this one keeps the window running. The lambda refers to locals declared before the
  // future, which therefore outlive it.
  auto answer = std::async(std::launch::async, [&] { return agent_call(port, token, write); });
  window.wait_until([&] { return window.app.approvals.requests.size() == 1; });
  window.update([](quillet::App& app) {
    quillet::ops::set_agent_access(app, quillet_policy::model::AgentAccess::ReadOnly);
  });
  // Nothing in the test approves or declines the request: the change of rule alone must take it
  // off the list. Getting the answer afterwards waits for the agent's thread to finish.
  window.wait_until([&] { return window.app.approvals.requests.empty(); });
  EXPECT_THAT(answer.get(), testing::HasSubstr("not run: the developer's rules changed while this "
                                               "write waited for approval, and now refuse it"));
  EXPECT_TRUE(database.run("SELECT id FROM notes").empty());
}

// Quillet opens no connection at start but the first, so what a server said it is when it was
// opened is kept with the connection, for the next run to name it so before opening it.
TEST(Restart, AConnectionIsNamedAsItsServerSaidBeforeItIsOpenedAgain) {
  ScratchDatabase first(Dialect::Sqlite);
  ScratchDatabase mariadb(Dialect::MySql);
  ScratchStore store;
  // The order matters: the first connection saved is the one opened at start, so the MariaDB one
  // is still unopened when the window comes up and can be named by its dialect alone.
  store.add(first);
  store.add(mariadb);
  const quillet::ConnectionId id = mariadb.config().id;
  {
    // The block closes this window before the file is read and the next one is opened, so nothing
    // can pass between the two runs except what was stored.
    AppWindow window(store.backend());
    EXPECT_TRUE(window.shows("MySQL ·", id.text())) << "not opened yet";
    window.update([&](quillet::App& app) { quillet::ops::open_connection(app, id); });
    window.wait_for_loads();
    EXPECT_TRUE(window.shows("MariaDB ·", id.text())) << window.text("sidebar");
  }
  // Noted only once known, so that the file is otherwise as readers that know no such key wrote
  // it.
  const auto stored = nlohmann::json::parse(*base::read_file(store.folder / "connections.json"));
  ASSERT_EQ(stored.size(), 2U);
  EXPECT_FALSE(stored[0].contains("server_kind")) << stored;
  EXPECT_EQ(stored[1]["server_kind"], "mariadb") << stored;

  // The next run, on the files alone.
  auto next = quillet::backend::open_core_backend(
      must(quillet_core::store::Store::open(store.folder.path(), memory_secret_store())), 0);
  ASSERT_TRUE(next) << next.error();
  AppWindow window(*std::move(next));
  // This rules out the other explanation for the name below: the connection opened at start is the
  // SQLite one, so MariaDB's name has to come from the file.
  EXPECT_EQ(window.app.current, first.config().id);
  EXPECT_TRUE(window.shows("MariaDB ·", id.text())) << window.text("sidebar");
}

INSTANTIATE_TEST_SUITE_P(Servers, Failures, testing::Values(Dialect::Postgres, Dialect::MySql),
                         testing::PrintToStringParamName());

// Quitting the window gives an agent's running read its grace before anything is cut off, and
// one that runs on is stopped on the server and answered why, never with the driver's words.
TEST(Quitting, StopsAnAgentsLongReadWithAnAnswerOfItsOwn) {
  ScratchDatabase database(Dialect::Postgres);
  // The agent's query joins this table with itself four times: 600 to the fourth power is about
  // 130 billion combinations, far more than the server can add up while the test runs.
  database.run(
      "CREATE TABLE numbers (n INTEGER PRIMARY KEY);"
      "INSERT INTO numbers SELECT generate_series(1, 600)");
  ScratchStore store;
  quillet::ConnectionConfig config = database.config();
  config.policy.access = quillet_policy::model::AgentAccess::ReadOnly;
  // Ten minutes, so that the statement's own time limit doesn't end the read before the window is
  // closed and give a different answer.
  config.policy.statement_timeout_ms = 600'000;
  must(store.store->save_connection(config, database.password()));
  // Held by pointer so that the test can destroy the window while the agent's socket is still
  // open, and then read what arrives on it.
  auto window = std::make_unique<AppWindow>(store.backend());
  const std::string url = window->app.agents.mcp_status.url.value();
  const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  const std::string token = must(store.store->create_agent_token("agent")).secret;

  RawClient client(port);
  const std::string session = client.open_session(token);
  // Sends the call and doesn't read the answer, which leaves this thread free to watch the server
  // and close the window.
  client.send_post(session,
                   fmt::format(R"j({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":)j"
                               R"j({{"name":"query","arguments":{{"connection":"{}","sql":)j"
                               R"j("SELECT sum(a.n + b.n + c.n) FROM numbers a, numbers b, )j"
                               R"j(numbers c, numbers d"}}}}}})j",
                               config.id.text()));
  // A session that has gone idle still lists its last query, so the state is checked as well. LIKE
  // minds case in Postgres, so the wait relies on the function's name reaching the server in
  // capitals, although the call has it in small letters.
  const std::string running =
      "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
      "state = 'active' AND query LIKE '%SUM(%' AND pid <> pg_backend_pid()";
  while (database.run(running) != std::vector<std::string>{"1"}) std::this_thread::sleep_for(10ms);
  // Closing begins only when the server has been seen working on the read; otherwise the call
  // might be turned away before it started, which is another case.
  window.reset();
  EXPECT_THAT(client.read_to_end().bytes,
              testing::HasSubstr("stopped before it ended: Quillet was closed. Send it again once "
                                 "Quillet is running."));
  // Nor does the server go on with it.
  for (int tries = 0; tries < 500 && database.run(running) != std::vector<std::string>{"0"};
       ++tries)
    std::this_thread::sleep_for(10ms);
  // The server may need a moment to give up a cancelled statement, so the loop above allows 500
  // tries with 10 ms between them, at least 5 seconds, before this check decides.
  EXPECT_EQ(database.run(running), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace test
