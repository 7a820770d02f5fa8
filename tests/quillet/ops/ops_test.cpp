#include <cmath>
#include <filesystem>

#include <fmt/core.h>
#include <gmock/gmock.h>

#include "quillet/backend/core_backend.h"
#include "quillet/backend/demo/demo_backend.h"
#include "quillet/backend/jobs.h"
#include "quillet/ops/access.h"
#include "quillet/ops/agents.h"
#include "quillet/ops/ages.h"
#include "quillet/ops/connections.h"
#include "quillet/ops/grid.h"
#include "quillet/ops/parse_value.h"
#include "quillet/ops/pump.h"
#include "quillet/ops/sheet.h"
#include "quillet/ops/snippets.h"
#include "quillet/ops/sql.h"
#include "quillet/ops/value_text.h"
#include "scratch_database/scratch_database.h"

namespace quillet::ops {
namespace {

using quillet_core::value::Bytes;
using quillet_policy::model::AgentAccess;
using testing::ElementsAre;

/// Holds every job until the test lets it run.
struct HeldJobs final : backend::Executor {
  void run(std::move_only_function<void()> job) override { waiting.push_back(std::move(job)); }

  bool release_newest() {
    if (waiting.empty()) return false;
    auto job = std::move(waiting.back());
    waiting.pop_back();
    job();
    return true;
  }

  std::vector<std::move_only_function<void()>> waiting;
};

/// The application on the demo's backend, at a calendar time of whole seconds.
struct Demo {
  backend::JobRunner jobs{backend::make_demo_backend()};
  App app{jobs, true, state::Clock(base::UtcTime{1'800'000'000})};
};

/// The application on two SQLite databases that have the same tables with different rows.
class Ops : public testing::Test {
 protected:
  Ops() {
    const std::string tables =
        "CREATE TABLE a (id integer PRIMARY KEY, v); CREATE TABLE b (id integer PRIMARY KEY, v); "
        "CREATE TABLE keyless (v);";
    first.run(tables +
              "INSERT INTO a VALUES (1, 'NULL'), (2, x'00ff'), (3, 'c'); INSERT INTO b VALUES (1, "
              "'b'); INSERT INTO keyless VALUES (1)");
    second.run(tables + "INSERT INTO a VALUES (1, 'second')");
    test::must(store->save_connection(first.config(), std::nullopt));
    test::must(store->save_connection(second.config(), std::nullopt));
    jobs.use_executor(&held);
    load_all(app);
    settle();
  }

  // Always in the worst order: the newest job first.
  void settle() {
    while (held.release_newest() | pump(app)) continue;
  }

  void edit(std::size_t row, std::optional<std::string> text) {
    begin_edit(app, row, "v");
    if (text) app.grid.cell_editor.replace_text(*text);
    commit_edit(app);
  }

  std::vector<std::string> page() const { return test::row_texts(app.grid.page); }
  Policy stored_policy() const { return test::must(store->connection(first.config().id))->policy; }

  test::TempDir home;
  test::ScratchDatabase first{Dialect::Sqlite}, second{Dialect::Sqlite};
  std::shared_ptr<quillet_core::store::Store> store =
      test::must(quillet_core::store::Store::open(home.path(), test::memory_secret_store()));
  HeldJobs held;
  backend::JobRunner jobs{backend::open_core_backend(store, 0).value()};
  App app{jobs, false};
};

TEST_F(Ops, StartsOnTheFirstTableOfTheFirstConnection) {
  EXPECT_THAT(page(), ElementsAre("1|NULL", "2|\\x00ff", "3|c"));
  EXPECT_THAT(app.grid.row_keys, ElementsAre("r0", "r1", "r2"));
}

TEST_F(Ops, TheGridShowsItWaitsOnlyForAPageThatKeepsItWaiting) {
  // In time: the new page takes the old one's place with nothing in between.
  app.clock.advance(1);
  open_table(app, first.table("b"));
  Tick early;
  tick_grid(app, early);
  EXPECT_FALSE(early.changed);
  ASSERT_TRUE(early.next);
  EXPECT_GT(*early.next, app.clock.now());
  settle();
  EXPECT_THAT(page(), ElementsAre("1|b"));
  EXPECT_FALSE(app.grid.busy);

  // Late: busy from that moment on, whatever is asked for meanwhile, until the last page comes.
  open_table(app, first.table("a"));
  Tick waiting;
  tick_grid(app, waiting);
  ASSERT_TRUE(waiting.next);
  app.clock.advance(*waiting.next);
  browse(app);
  Tick due;
  tick_grid(app, due);
  EXPECT_TRUE(due.changed);
  EXPECT_TRUE(app.grid.busy);
  EXPECT_FALSE(due.next);
  settle();
  EXPECT_FALSE(app.grid.busy);
  EXPECT_FALSE(app.grid.loading);
  EXPECT_THAT(page(), ElementsAre("1|NULL", "2|\\x00ff", "3|c"));
}

TEST_F(Ops, OvertakenResultsAreNeverShown) {
  open_table(app, first.table("keyless"));
  open_table(app, first.table("b"));
  settle();
  EXPECT_THAT(page(), ElementsAre("1|b"));

  app.sql.editor.replace_text("SELECT v FROM b");
  run_sql(app);
  refresh(app);
  browse(app);
  open_connection(app, second.config().id);
  settle();
  EXPECT_THAT(page(), ElementsAre("1|second"));
  EXPECT_TRUE(app.sql.results.empty());
  EXPECT_FALSE(app.sql.running);
}

TEST_F(Ops, KeysOfOneTableAreNeverSentToAnother) {
  for (bool switches_connection : {false, true}) {
    open_connection(app, first.config().id);
    settle();
    open_table(app, first.table("a"));
    settle();
    app.grid.table_state.select("r0");
    app.delete_confirm = true;
    begin_edit(app, 0, "v");
    switches_connection ? open_connection(app, second.config().id)
                        : open_table(app, first.table("b"));
    EXPECT_FALSE(app.delete_confirm);

    app.grid.table_state.select("r0");
    edit(0, "lost");
    set_cell_null(app);
    delete_selected(app);
    settle();
    EXPECT_THAT(first.run("SELECT v FROM b"), ElementsAre("b"));
    EXPECT_THAT(second.run("SELECT v FROM a"), ElementsAre("second"));
  }
}

TEST_F(Ops, AnEditSurvivesAReloadOnlyWhileItsRowStays) {
  edit(2, "d");
  begin_edit(app, 1, "v");
  app.grid.table_state.select("r1");
  app.delete_confirm = true;
  settle();
  EXPECT_TRUE(app.grid.editing && app.delete_confirm);

  // The editor goes with its row, found by key; the selection, which goes by position, doesn't.
  edit(2, "e");
  begin_edit(app, 1, "v");
  first.run("DELETE FROM a WHERE id = 1");
  settle();
  EXPECT_TRUE(app.grid.editing);
  EXPECT_EQ(app.grid.cursor_cell->row, 0u);
  EXPECT_FALSE(app.delete_confirm);
  EXPECT_TRUE(selected_rows(app).empty());
}

TEST_F(Ops, UntouchedTextWritesNothingAndEditsKeepTheirOrder) {
  edit(0, std::nullopt);
  edit(1, std::nullopt);
  EXPECT_TRUE(held.waiting.empty());

  set_cell_null(app);
  edit(2, "earlier");
  edit(2, "later");
  settle();
  EXPECT_THAT(first.run("SELECT typeof(v), v FROM a"),
              ElementsAre("text|NULL", "null|NULL", "text|later"));

  first.run("UPDATE a SET v = x'00' WHERE id = 2");
  browse(app);
  settle();
  edit(1, "\\xAB01");
  settle();
  EXPECT_THAT(first.run("SELECT typeof(v), hex(v) FROM a WHERE id = 2"), ElementsAre("blob|AB01"));
  EXPECT_EQ(app.toasts.back().detail, "1 row affected");

  open_table(app, first.table("keyless"));
  settle();
  begin_edit(app, 0, "v");
  EXPECT_FALSE(app.grid.editing);
  EXPECT_EQ(app.toasts.back().text, "This table can't be edited here");

  // A view is refused as what it is.
  first.run("CREATE VIEW shown AS SELECT * FROM a");
  refresh(app);
  settle();
  open_table(app, first.table("shown"));
  settle();
  begin_edit(app, 0, "v");
  EXPECT_FALSE(app.grid.editing);
  EXPECT_EQ(app.toasts.back().text, "This view can't be edited here");
  EXPECT_EQ(app.toasts.back().detail, "A view's rows can't be edited here.");
}

// The database computes a generated column's cells, and refuses any value written to them: the
// grid offers no edit of one, while the row's other cells stay editable.
TEST_F(Ops, AGeneratedColumnIsNotOfferedForEditing) {
  first.run(
      "CREATE TABLE g (id integer PRIMARY KEY, v, w GENERATED ALWAYS AS (v || '!')); "
      "INSERT INTO g (id, v) VALUES (1, 'a')");
  refresh(app);
  settle();
  open_table(app, first.table("g"));
  settle();
  app.grid.cursor_cell = {0, "w"};
  EXPECT_FALSE(may_set_null(app));
  set_cell_null(app);
  begin_edit(app, 0, "w");
  EXPECT_FALSE(app.grid.editing);
  EXPECT_TRUE(held.waiting.empty());
  ASSERT_FALSE(app.toasts.empty());
  EXPECT_EQ(app.toasts.back().text, "This column can't be edited here");

  edit(0, "b");
  settle();
  EXPECT_THAT(first.run("SELECT v, w FROM g"), ElementsAre("b|b!"));
  app.grid.cursor_cell = {0, "v"};
  EXPECT_TRUE(may_set_null(app));
  // Nor a column whose numbers the engine counts whatever a write says, as PostgreSQL's identity
  // GENERATED ALWAYS: not in the grid, nor among the fields of a new row.
  using quillet_data::ColumnInfo;
  std::vector<quillet_data::TableInfo> tables = app.schema->tables();
  for (quillet_data::TableInfo& table : tables) {
    for (ColumnInfo& column : table.columns) {
      if (table.id == *app.grid.open_table && column.name == "id")
        column.made = ColumnInfo::Made::CountedAlways;
    }
  }
  app.schema = quillet_data::SchemaInfo(std::move(tables), app.schema->default_schema());
  begin_edit(app, 0, "id");
  EXPECT_FALSE(app.grid.editing);
  open_insert(app);
  std::vector<std::string> offered;
  for (const auto& field : app.insert.fields) offered.push_back(field.column);
  EXPECT_THAT(offered, ElementsAre("v"));
}

// A key shows its new value only once the database has taken it: until then, the row's other
// edits go by the key it still has there, and a change the database refuses, because another row
// holds that key, can't send them to that row.
TEST_F(Ops, AnEditAfterAKeyChangeGoesToTheRowTheDatabaseStillHas) {
  begin_edit(app, 0, "id");
  app.grid.cell_editor.replace_text("2");
  commit_edit(app);
  EXPECT_EQ(page().front(), "1|NULL");
  edit(0, "mine");
  settle();
  EXPECT_THAT(first.run("SELECT id FROM a WHERE v = 'mine'"), ElementsAre("1"));
  EXPECT_THAT(first.run("SELECT typeof(v) FROM a WHERE id = 2"), ElementsAre("blob"));
}

// A saved key may sort its row elsewhere: the cursor goes with it, so that the next edit is made
// where the person looks. A key the database refused leaves the cursor where it was.
TEST_F(Ops, TheCursorFollowsARowWhoseKeyItsSaveChanged) {
  const auto cursor = [&] {
    return std::pair(app.grid.cursor_cell->row, value_text(*cursor_value(app.grid)));
  };
  for (const auto& [typed, after] : {std::pair("2", std::pair(0uz, std::string("1"))),
                                     std::pair("10", std::pair(2uz, std::string("10")))}) {
    SCOPED_TRACE(typed);
    begin_edit(app, 0, "id");
    app.grid.cell_editor.replace_text(typed);
    commit_edit(app);
    settle();
    ASSERT_TRUE(app.grid.cursor_cell);
    EXPECT_EQ(cursor(), after);
    cancel_edit(app);
  }
  EXPECT_EQ(page(), (std::vector<std::string>{"2|\\x00ff", "3|c", "10|NULL"}));
  edit(2, "moved");
  settle();
  EXPECT_THAT(first.run("SELECT v FROM a WHERE id = 10"), ElementsAre("moved"));

  // A key that takes the row out of the page's rows takes the cursor with it.
  app.grid.filter_edit.replace_text("id < 5");
  apply_filter(app);
  settle();
  begin_edit(app, 0, "id");
  app.grid.cell_editor.replace_text("20");
  commit_edit(app);
  settle();
  EXPECT_EQ(page(), (std::vector<std::string>{"3|c"}));
  EXPECT_FALSE(app.grid.cursor_cell);
}

TEST_F(Ops, AFailedEditStaysInItsEditorOrSaysWhatCouldNotBeDone) {
  first.run("CREATE TRIGGER frozen BEFORE UPDATE ON a BEGIN SELECT RAISE(ABORT, 'frozen'); END");
  edit(2, "thawed");
  EXPECT_TRUE(app.grid.saving);
  settle();
  EXPECT_TRUE(app.grid.editing);
  EXPECT_EQ(app.grid.cell_editor.text(), "thawed");
  EXPECT_THAT(app.grid.edit_error.value_or(""), testing::HasSubstr("frozen"));
  EXPECT_TRUE(app.toasts.empty());

  // An editor closed before the answer came leaves the error to a toast.
  commit_edit(app);
  app.grid.editing = false;
  settle();
  ASSERT_FALSE(app.toasts.empty());
  EXPECT_EQ(app.toasts.back().text, "Couldn't save the cell");
  EXPECT_THAT(app.toasts.back().detail.value_or(""), testing::HasSubstr("frozen"));
  EXPECT_THAT(first.run("SELECT v FROM a WHERE id = 3"), ElementsAre("c"));
}

TEST_F(Ops, ARefusedRowComesBackToItsDialogOrElseToAToast) {
  first.run("CREATE TRIGGER full BEFORE INSERT ON a BEGIN SELECT RAISE(ABORT, 'full'); END");
  open_insert(app);
  app.insert.fields[1].editor.replace_text("new");
  commit_insert(app);
  settle();
  EXPECT_TRUE(app.insert.open);
  EXPECT_THAT(app.insert.error.value_or(""), testing::HasSubstr("full"));
  EXPECT_EQ(app.insert.fields[1].editor.text(), "new");
  EXPECT_TRUE(app.toasts.empty());

  // Where the dialog can't come back without interrupting, the error goes to a toast.
  commit_insert(app);
  app.view = state::View::Sql;
  settle();
  EXPECT_FALSE(app.insert.open);
  ASSERT_FALSE(app.toasts.empty());
  EXPECT_EQ(app.toasts.back().text, "Couldn't add the row");
  EXPECT_THAT(app.toasts.back().detail.value_or(""), testing::HasSubstr("full"));
}

// The row is read back by the key that the database counted for it, and told as a cell's save is
// when it holds another value than the one typed; as typed, it is added.
TEST_F(Ops, ARowAddedAsAnotherValueSaysSoInTheWordsOfASave) {
  first.run(
      "CREATE TRIGGER loud AFTER INSERT ON a BEGIN "
      "UPDATE a SET v = upper(v) WHERE id = NEW.id AND v <> 'kept'; END");
  for (const std::string typed : {"new", "kept"}) {
    open_insert(app);
    app.insert.fields[1].editor.replace_text(typed);
    commit_insert(app);
    settle();
    ASSERT_FALSE(app.toasts.empty());
    const auto& toast = app.toasts.back();
    EXPECT_EQ(toast.text + ": " + toast.detail.value_or(""),
              typed == "new" ? "Saved as another value: The database stored another value: a "
                               "trigger, rule or the column's type changed it."
                             : "Row added: 1 row affected");
  }
  EXPECT_THAT(page(), ElementsAre("1|NULL", "2|\\x00ff", "3|c", "4|NEW", "5|kept"));
}

TEST_F(Ops, InsertsLeaveEmptyFieldsToTheirDefaultsAndDeletesTakeTheSelection) {
  open_insert(app);
  app.insert.fields[1].editor.replace_text("new");
  commit_insert(app);
  app.grid.table_state.select("r1");
  delete_selected(app);
  settle();
  EXPECT_THAT(page(), ElementsAre("1|NULL", "3|c", "4|new"));
}

TEST_F(Ops, TheLastPolicyEditWinsOverOlderSavesAndLists) {
  set_agent_access(app, AgentAccess::ReadWrite);
  load_connections(app);
  set_agent_access(app, AgentAccess::Off);
  toggle_schema_changes(app);
  settle();
  EXPECT_TRUE(stored_policy() == Policy{.allow_ddl = true});
  EXPECT_TRUE(app.current_connection()->policy == stored_policy());
  EXPECT_TRUE(app.access.save_result.value());
}

TEST_F(Ops, TwoWindowsOnOneStoreChangeOnlyWhatEachChanged) {
  // Another window, on a store of its own over the same folder, opened before this one's edits.
  const auto other_store =
      test::must(quillet_core::store::Store::open(home.path(), test::memory_secret_store()));
  backend::JobRunner other_jobs{backend::open_core_backend(other_store, 0).value()};
  App other{other_jobs, false};
  HeldJobs other_held;
  other_jobs.use_executor(&other_held);
  const auto settle_other = [&] {
    while (other_held.release_newest() | pump(other)) continue;
  };
  load_all(other);
  settle_other();
  ASSERT_TRUE(other.current_connection());
  ASSERT_EQ(other.current_connection()->id, first.config().id);

  set_agent_access(app, AgentAccess::ReadOnly);
  set_table_access(app, first.table("b"), quillet_policy::model::TableAccess::Hidden);
  settle();
  toggle_schema_changes(other);
  set_column_access(
      other, first.table("a"), "v",
      quillet_policy::model::ColumnAccess::masked(quillet_policy::model::MaskStyle::Hash));
  settle_other();

  const Policy stored = stored_policy();
  EXPECT_EQ(stored.access, AgentAccess::ReadOnly) << "the other window undid read only";
  EXPECT_TRUE(stored.allow_ddl);
  EXPECT_EQ(stored.table_access(first.table("b")), quillet_policy::model::TableAccess::Hidden);
  EXPECT_EQ(stored.column_access(first.table("a"), "v"),
            quillet_policy::model::ColumnAccess::masked(quillet_policy::model::MaskStyle::Hash));
  // The window that saved last shows what the other one changed.
  EXPECT_TRUE(other.current_connection()->policy == stored);
}

TEST_F(Ops, AFailedSaveShowsThePolicyInForce) {
  set_agent_access(app, AgentAccess::ReadWrite);
  held.release_newest();
  set_agent_access(app, AgentAccess::Off);
  std::filesystem::remove_all(home.path());
  settle();
  EXPECT_EQ(app.current_connection()->policy.access, AgentAccess::ReadWrite);
  EXPECT_FALSE(app.access.save_result.value());
}

TEST_F(Ops, LimitsAreSavedOnBlurAndSayWhenTheyWereNot) {
  app.view = state::View::Access;
  auto type_limits = [&](const char* rows, const char* seconds) {
    app.access.max_rows_edit.replace_text(rows);
    app.access.timeout_edit.replace_text(seconds);
    for (bool focused : {true, false}) {
      app.access.timeout_edit.focused = focused;
      tick(app);
    }
    settle();
  };
  type_limits(" +7", "4294968");
  EXPECT_TRUE(stored_policy() == (Policy{.max_rows = 7, .statement_timeout_ms = UINT32_MAX}));
  EXPECT_EQ(tick(app).next, 1.5);

  // What can be read is saved, and the note says the save ran; the rest stays as it was.
  type_limits("many", "2");
  EXPECT_TRUE(stored_policy() == (Policy{.max_rows = 7, .statement_timeout_ms = 2000}));
  EXPECT_TRUE(app.access.saved_flash);
  EXPECT_TRUE(app.access.limits_error);
}

TEST_F(Ops, ColumnsWidenForLaterRowsAndARefreshFitsThemAfresh) {
  const auto width = [&] { return app.grid.shapes.at(1).characters; };
  const std::size_t before = width();
  first.run("UPDATE a SET v = 'a text much longer than any before it' WHERE id = 3");
  browse(app);
  settle();
  const std::size_t widened = width();
  EXPECT_GT(widened, before);
  first.run("UPDATE a SET v = 'c' WHERE id = 3");
  browse(app);
  settle();
  EXPECT_EQ(width(), widened);
  refresh(app);
  settle();
  EXPECT_EQ(width(), before);
}

TEST_F(Ops, ANewWindowStartsOnTheSampleQueryWithTheApprovalsPaneOpen) {
  const Demo demo;
  for (const App* each : {static_cast<const App*>(&app), &demo.app}) {
    EXPECT_EQ(each->sql.editor.text(), state::sample_sql);
    EXPECT_EQ(each->sql.editor.text().size(), 216u);
    EXPECT_TRUE(each->approvals_pane.shown);
    EXPECT_EQ(each->approvals_pane.width, 392);
    EXPECT_EQ(each->sidebar.width, 248);
    EXPECT_EQ(each->access.max_rows_edit.text(), "500");
    EXPECT_EQ(each->access.timeout_edit.text(), "15");
  }
}

// Pages 5 rows deep, walked from either end while another session deletes and adds rows: the
// pages meet without a row twice or none, the ends are one step away, and the readout's place is
// known from whichever end was reached first.
TEST_F(Ops, PagesReachBothEndsAndMeetAcrossChanges) {
  std::string rows;
  for (int id = 23; id > 0; --id)
    rows += fmt::format("{}({}, {})", id < 23 ? ", " : "", id, id % 3);
  first.run("CREATE TABLE big (id integer PRIMARY KEY, tie integer); INSERT INTO big VALUES " +
            rows +
            "; CREATE TABLE bag (n integer, tie integer); INSERT INTO bag SELECT * FROM big;" +
            "CREATE VIEW seen AS SELECT * FROM bag");
  refresh(app);
  settle();
  app.grid.page_size = 5;
  const auto ids = [&] {
    std::vector<std::string> ids;
    for (const std::string& row : page()) ids.push_back(row.substr(0, row.find('|')));
    return ids;
  };
  const auto count = [](std::vector<std::string> seen) {
    std::ranges::sort(seen);
    return std::ranges::adjacent_find(seen) == seen.end() ? seen.size() : 0;
  };

  for (const char* table : {"big", "bag"}) {
    open_table(app, first.table(table));
    sort_by(app, backend::Page::Sort{"tie", false});
    settle();
    std::vector<std::string> forward = ids();
    while (app.grid.rows_after) {
      next_page(app);
      settle();
      std::ranges::copy(ids(), std::back_inserter(forward));
    }
    EXPECT_EQ(app.grid.total, 23) << table;
    EXPECT_EQ(app.grid.page_offset, 20) << table;

    jump_to_end(app, true);
    settle();
    EXPECT_FALSE(app.grid.rows_after);
    EXPECT_EQ(app.grid.cursor_cell->row, 4);
    EXPECT_EQ(app.grid.table_state.cursor, app.grid.row_keys.back());
    std::vector<std::string> backward = ids();
    while (app.grid.rows_before) {
      previous_page(app);
      settle();
      const std::vector<std::string> read = ids();
      backward.insert(backward.begin(), read.begin(), read.end());
    }
    EXPECT_EQ(backward, forward) << table;
    EXPECT_EQ(count(forward), 23) << table;
  }

  // Rows in no order are counted before their last page is read, from the start.
  open_table(app, first.table("seen"));
  settle();
  jump_to_end(app, true);
  settle();
  EXPECT_THAT(ids(), ElementsAre("19", "20", "21", "22", "23"));
  EXPECT_EQ(app.grid.page_offset, 18);
  EXPECT_FALSE(app.grid.rows_after);
  previous_page(app);
  settle();
  EXPECT_THAT(ids(), ElementsAre("14", "15", "16", "17", "18"));

  // Counted from the end until the count comes.
  open_table(app, first.table("big"));
  settle();
  last_page(app);
  held.release_newest();  // The page, but not yet the count.
  pump(app);
  EXPECT_TRUE(app.grid.page_from_end);
  EXPECT_THAT(app.grid.row_keys, ElementsAre("e4", "e3", "e2", "e1", "e0"));
  settle();
  EXPECT_EQ(app.grid.total, 23);
  previous_page(app);
  settle();
  EXPECT_THAT(ids(), ElementsAre("14", "15", "16", "17", "18"));
  EXPECT_EQ(app.grid.page_offset, 5) << "five rows after it";

  first.run("DELETE FROM big WHERE id IN (13, 14, 18); INSERT INTO big VALUES (0, 0), (30, 0)");
  previous_page(app);
  settle();
  std::vector<std::string> walked = ids();
  while (app.grid.rows_after) {
    next_page(app);
    settle();
    std::ranges::copy(ids(), std::back_inserter(walked));
  }
  EXPECT_THAT(walked, ElementsAre("8", "9", "10", "11", "12", "15", "16", "17", "19", "20", "21",
                                  "22", "23", "30"));

  // A page that fails tells nothing of how many rows there are.
  open_table(app, first.table("bag"));
  open_table(app, first.table("big"));
  settle();
  ASSERT_FALSE(app.grid.total);
  first.run("ALTER TABLE big RENAME TO gone");
  browse(app);
  settle();
  ASSERT_TRUE(app.grid.page_error);
  first.run("ALTER TABLE gone RENAME TO big");
  browse(app);
  settle();
  EXPECT_TRUE(app.grid.rows_after);
  EXPECT_FALSE(app.grid.total);
}

TEST_F(Ops, ATableMadeInTheSqlTabShowsWithoutARefresh) {
  const auto has_table = [&](const char* name) {
    return app.schema && app.schema->table(first.table(name)) != nullptr;
  };
  app.sql.editor.replace_text("SELECT 1");
  run_sql(app);
  settle();
  ASSERT_FALSE(has_table("made"));
  app.sql.editor.replace_text("CREATE TABLE made (id integer PRIMARY KEY)");
  run_sql(app);
  settle();
  EXPECT_TRUE(has_table("made"));
}

// Its rules can be set at once: the Access tab lists what the sidebar does.
TEST_F(Ops, ATableAnAgentMadeShowsWithoutARefresh) {
  const auto has_table = [&](const char* name) {
    return app.schema && app.schema->table(first.table(name)) != nullptr;
  };
  const auto agent_ran = [&](std::string sql) {
    quillet::AuditEntry entry{.id = base::Uuid::random(),
                              .agent = "claude-code",
                              .connection = first.config().id,
                              .tool = "query",
                              .sql = std::move(sql)};
    std::vector<quillet::AuditEntry> entries = app.activity.entries;
    entries.insert(entries.begin(), std::move(entry));
    apply(app, backend::msg::Audit{std::move(entries)});
    settle();
  };
  first.run("CREATE TABLE made (id integer PRIMARY KEY)");
  const std::uint64_t generation = app.schema_generation;
  agent_ran("SELECT count(*) FROM b");
  EXPECT_EQ(app.schema_generation, generation) << "a read changes no table";
  EXPECT_FALSE(has_table("made"));
  agent_ran("/* for the report */ create table made (id integer primary key)");
  EXPECT_TRUE(has_table("made"));
}

// While a run goes on, the last one's results don't pass for its own; one the user stops says so,
// and a statement that counts no rows reports none.
TEST_F(Ops, ARunShowsOnlyItsOwnOutcome) {
  app.sql.editor.replace_text(
      "CREATE TABLE made (id integer PRIMARY KEY); INSERT INTO made VALUES (1)");
  run_sql(app);
  settle();
  ASSERT_EQ(app.sql.results.size(), 2u);
  EXPECT_EQ(app.sql.results[0].rows_affected, std::nullopt);
  EXPECT_EQ(app.sql.results[1].rows_affected, 1u);

  app.sql.editor.replace_text("SELECT id FROM made");
  run_sql(app);
  EXPECT_TRUE(app.sql.running);
  EXPECT_TRUE(app.sql.results.empty());
  stop_sql(app);
  settle();
  EXPECT_TRUE(app.sql.stopped);
  EXPECT_EQ(app.sql.sql_error, "You stopped it");
  run_sql(app);
  settle();
  EXPECT_FALSE(app.sql.stopped);
  EXPECT_FALSE(app.sql.sql_error);
}

TEST_F(Ops, ShowsTheLastResultThatHasColumns) {
  app.sql.editor.replace_text("SELECT 1; SELECT v FROM b; UPDATE b SET v = 1");
  run_sql(app);
  settle();
  EXPECT_THAT(app.sql.row_keys, ElementsAre("q1-0"));
}

// The keyring's own unlock prompt can't say who asks, so the window does, once for each asker.
TEST(KeyringAsks, EachNewAskerIsToldOnce) {
  Demo demo;
  const auto told = [&] {
    std::vector<std::string> texts;
    for (const auto& toast : demo.app.toasts) texts.push_back(toast.text);
    return texts;
  };
  note_keyring_asks(demo.app, {"an agent's call on shop"});
  note_keyring_asks(demo.app, {"an agent's call on shop", "an agent's call on billing"});
  note_keyring_asks(demo.app, {});
  note_keyring_asks(demo.app, {"an agent's call on shop"});
  EXPECT_THAT(told(), ElementsAre("The keyring asks to be unlocked for an agent's call on shop",
                                  "The keyring asks to be unlocked for an agent's call on billing",
                                  "The keyring asks to be unlocked for an agent's call on shop"));
  EXPECT_THAT(demo.app.agents.keyring_asks, ElementsAre("an agent's call on shop"));
}

TEST(DemoOps, ADecidedCardStaysGoneAndTheActivityFollows) {
  Demo demo;
  App& app = demo.app;
  load_all(app);
  while (pump(app)) continue;
  load_approvals(app);  // Still holds both.
  decide(app, app.approvals.requests[0].id, false);
  apply(app, std::get<backend::msg::Approvals>(app.jobs.take_messages()[0]));
  EXPECT_EQ(app.approvals.requests.size(), 1u);

  app.activity.outcome_filter = state::OutcomeFilter::Blocked;
  app.activity.agent_filter = "claude-code";
  load_audit(app);
  while (pump(app)) continue;
  EXPECT_THAT(app.activity.matches, ElementsAre(0, 3, 8, 12));
}

TEST(DemoOps, AllowSaysTheWriteRunsOnlyOnceTheServerHasTakenItUp) {
  Demo demo;
  App& app = demo.app;
  load_all(app);
  while (pump(app)) continue;
  app.toasts.clear();
  decide(app, app.approvals.requests[0].id, true);
  EXPECT_TRUE(app.toasts.empty());
  while (pump(app)) continue;
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_EQ(app.toasts[0].text, "Allowed. The agent's write is running");
  EXPECT_EQ(app.toasts[0].kind, state::Toast::Kind::Success);
}

// A denial is said to reach the agent only where the agent still waited for it.
TEST(DemoOps, DenySaysWhetherTheAgentWasStillWaiting) {
  Demo demo;
  App& app = demo.app;
  load_all(app);
  while (pump(app)) continue;
  ASSERT_GE(app.approvals.requests.size(), 2u);
  const base::Uuid waiting = app.approvals.requests[0].id;
  const base::Uuid stopped = app.approvals.requests[1].id;
  // The agent of the second stops waiting while its card is still shown.
  demo.jobs.backend().decide(stopped, model::Decision::deny("timed out"));
  app.toasts.clear();
  decide(app, stopped, false);
  while (pump(app)) continue;
  decide(app, waiting, false);
  while (pump(app)) continue;
  std::vector<std::string> told;
  for (const auto& toast : app.toasts) told.push_back(toast.text);
  EXPECT_THAT(told, ElementsAre("Denied. The agent had already stopped waiting",
                                "Denied. The agent was told no"));
}

TEST(DemoOps, ARecordSavedWithTheUsualPortForItsUnsetOneKeepsWhatItShows) {
  Demo demo;
  App& app = demo.app;
  load_all(app);
  while (pump(app)) continue;
  const ConnectionId id = app.connections[0].id;
  ASSERT_EQ(app.current, id);
  ASSERT_TRUE(app.grid.open_table);
  const TableId table = *app.grid.open_table;
  app.sql.editor.replace_text("SELECT id FROM users");
  run_sql(app);
  while (pump(app)) continue;
  ASSERT_FALSE(app.sql.results.empty());

  app.connections[0].port = 0;  // Stored so from a URL that named no port.
  edit_connection(app, id);
  app.form.name_edit.replace_text("Renamed");
  save_connection(app);
  while (pump(app)) continue;
  EXPECT_EQ(app.connections[0].name, "Renamed");
  EXPECT_EQ(app.grid.open_table, table);
  EXPECT_FALSE(app.sql.results.empty());
}

// Only a list that grows opens the pane; the first finds it as the developer left it.
TEST(DemoOps, TheApprovalsPaneOpensForAListThatGrows) {
  Demo demo;
  App& app = demo.app;
  app.approvals_pane.set_shown(false);
  load_all(app);
  while (pump(app)) continue;
  ASSERT_EQ(app.approvals.requests.size(), 2u);
  EXPECT_FALSE(app.approvals_pane.shown);

  const std::vector<ApprovalRequest> waiting = app.approvals.requests;
  const auto list_of = [&](std::size_t count) {
    return backend::msg::Approvals{{waiting.begin(), waiting.begin() + count}};
  };
  apply(app, list_of(1));
  apply(app, list_of(1));
  EXPECT_FALSE(app.approvals_pane.shown);
  apply(app, list_of(2));
  EXPECT_TRUE(app.approvals_pane.shown);
}

/// What a live text that a tick keeps says now; empty for none.
std::string told(const state::AgeTexts& ages, const base::Uuid& id) {
  const auto found = ages.find(id);
  std::optional<std::uint64_t> unseen;
  return found == ages.end() ? "" : *found->second.read(unseen);
}

// The ages change only their own texts, which need no new view.
TEST(DemoOps, ApprovalsWakeTheWindowOnlyWhenTheAgesTheyShowChange) {
  Demo demo;
  App& app = demo.app;
  load_all(app);
  while (pump(app)) continue;
  ASSERT_GE(app.approvals.requests.size(), 2u);
  app.approvals_pane.shown = true;
  app.approvals.settling.clear();
  app.toasts.clear();
  app.clock.advance(100);
  const std::int64_t wall = app.clock.wall().seconds;
  for (auto& request : app.approvals.requests) request.asked_at = {wall - 2 * 3600 - 30};
  const base::Uuid first_id = app.approvals.requests[0].id;
  const Tick first = tick(app);
  EXPECT_FALSE(first.changed);
  EXPECT_EQ(told(app.approvals.ages, first_id), "2h ago");
  EXPECT_GT(first.next.value(), 100 + 60);
  app.clock.advance(101);
  EXPECT_FALSE(tick(app).changed);

  app.approvals.requests[0].asked_at = {wall - 10};
  EXPECT_LE(tick(app).next.value(), 102);
  EXPECT_EQ(told(app.approvals.ages, first_id), "11s ago");
  // "just now" lasts five seconds.
  app.approvals.requests[0].asked_at = {wall};
  EXPECT_GT(tick(app).next.value(), 104);
  EXPECT_EQ(told(app.approvals.ages, first_id), "just now");

  // A hidden pane's ages wake nothing, but are as they would be once it shows again.
  app.approvals_pane.shown = false;
  app.clock.advance(112);
  EXPECT_FALSE(tick(app).next);
  EXPECT_EQ(told(app.approvals.ages, first_id), "12s ago");
  app.approvals.requests.erase(app.approvals.requests.begin());
  tick(app);
  EXPECT_EQ(app.approvals.ages.count(first_id), 0u);
  EXPECT_EQ(told(app.approvals.ages, app.approvals.requests[0].id), "2h ago");
}

TEST(Ages, ChangeExactlyWhenTheWaitIsOver) {
  const base::UtcTime then{1'000'000};
  for (const std::int64_t age : {-90, -1, 0, 4, 5, 6, 59, 60, 61, 119, 3599, 3600, 7199, 86399,
                                 86400, 90000, 86400 * 400 + 3}) {
    for (const std::uint32_t nanos : {0u, 1u, 500'000'000u, 999'999'999u}) {
      const base::UtcTime now{then.seconds + age, nanos};
      const double wait = seconds_until_shown_age_changes(then, now);
      ASSERT_GT(wait, 0);
      // The whole seconds the wait reaches, and the last one before it.
      const double end = static_cast<double>(now.seconds) + nanos / 1e9 + wait;
      const auto at = [&](double seconds) {
        const ShownAge shown = shown_age(then, {static_cast<std::int64_t>(std::floor(seconds))});
        return std::pair(shown.unit, shown.count);
      };
      const auto before = at(static_cast<double>(now.seconds));
      EXPECT_EQ(at(end - 0.5), before) << age << "+" << nanos;
      EXPECT_NE(at(end + 0.25), before) << age << "+" << nanos;
    }
  }
  EXPECT_EQ(shown_age(then, {then.seconds + 7199}).count, 1);
  EXPECT_EQ(shown_age(then, {then.seconds + 59}).unit, ShownAge::Unit::Seconds);
}

TEST(DemoOps, TheAgentsViewWakesOnlyWhenATokensAgeChanges) {
  Demo demo;
  App& app = demo.app;
  load_all(app);
  while (pump(app)) continue;
  ASSERT_FALSE(app.agents.tokens.empty());
  // Only the tokens' ages are left to wake the window.
  app.approvals.requests.clear();
  app.toasts.clear();
  app.clock.advance(100);
  const std::int64_t wall = app.clock.wall().seconds;
  for (auto& token : app.agents.tokens) token.created_at = {wall - 2 * 3600 - 30};
  EXPECT_FALSE(tick(app).next) << "nothing shows the ages";

  EXPECT_EQ(told(app.agents.ages, app.agents.tokens[0].id), "Created 2h ago");

  app.view = state::View::Agents;
  const Tick first = tick(app);
  EXPECT_FALSE(first.changed);
  EXPECT_GT(first.next.value(), 100 + 60);
  app.clock.advance(101);
  EXPECT_FALSE(tick(app).changed);

  app.agents.tokens[0].created_at = {wall - 10};
  EXPECT_LE(tick(app).next.value(), 102);
  EXPECT_EQ(told(app.agents.ages, app.agents.tokens[0].id), "Created 11s ago");
}

TEST(DemoOps, KeepsThreeToastsForTheirTime) {
  Demo demo;
  App& app = demo.app;
  using enum state::Toast::Kind;
  for (auto kind : {Neutral, Success, Error, Neutral}) app.toast(kind, "");
  app.clock.advance(10);
  EXPECT_EQ(tick(app).next, 13.5);
  EXPECT_EQ(app.toasts.size(), 3u);
  app.clock.advance(13.5);
  EXPECT_EQ(tick(app).next, 17);
  EXPECT_THAT(app.toasts, ElementsAre(testing::Field(&state::Toast::id, 3)));
}

TEST(Clock, CountsTheWindowsSecondsFromItsStartUntilTheCalendarIsTheSystems) {
  state::Clock clock(base::UtcTime{100, 600'000'000});
  EXPECT_EQ(clock.wall(), (base::UtcTime{100, 600'000'000}));
  clock.advance(2.5);
  EXPECT_EQ(clock.now(), 2.5);
  EXPECT_EQ(clock.wall(), (base::UtcTime{103, 100'000'000}));
  clock.advance(1.25);
  EXPECT_EQ(clock.wall(), (base::UtcTime{101, 850'000'000}));

  clock.follow_system_calendar();
  const base::UtcTime before = base::UtcTime::now();
  clock.advance(4);
  EXPECT_EQ(clock.now(), 4);
  EXPECT_GE(clock.wall(), before);
  EXPECT_LE(clock.wall(), base::UtcTime::now());
}

TEST(CopiedText, GivesNullAsNothingAndTheWordNullAsItself) {
  QueryResult result{.rows = {{Value(), Value(std::string("NULL")), Value(std::int64_t{7})}}};
  const std::size_t row = 0;
  EXPECT_EQ(rows_text(result, std::span(&row, 1)), "\tNULL\t7\n");
  EXPECT_EQ(copied_text(Value()), "");
  EXPECT_EQ(copied_text(Value(std::string("NULL"))), "NULL");
}

TEST(ParseValue, ReadsTextAsItsColumnsType) {
  const std::nullopt_t as_typed = std::nullopt;
  const std::tuple<std::string, const char*, std::optional<Value>> cases[] = {
      {"NULL", "text", Value()},
      {"null", "integer", as_typed},
      {" 12 ", "BIGINT", std::int64_t{12}},
      {"12.5", "integer", as_typed},
      {"9223372036854775808", "int8", as_typed},
      {"7", "smallserial", as_typed},
      {"1e3", "numeric", 1000.0},
      {"-0.25", "decimal(9,2)", -0.25},
      {"1.50", "numeric", 1.5},
      {"12345678901234567.89", "numeric", as_typed},
      {"9007199254740993", "decimal", as_typed},
      {"1e-400", "numeric", as_typed},
      // A number that no double names goes as typed, for the save to be told it was kept as
      // another.
      {"0.12345678901234567891", "double precision", as_typed},
      {"0.30000000000000004", "double precision", 0.30000000000000004},
      {"16777217", "real", 16777217.0},
      {"-", "real", as_typed},
      {"Yes", "boolean", true},
      {"y", "boolean", as_typed},
      {"\\x0aFF", "bytea", Bytes{"\n\xFF"}},
      {"\\x0", "blob", as_typed},
      {"\\x00", "text", as_typed},
      // A number would pick a label by its place: 1 is '2' here.
      {"1", "enum('2','1','print')", as_typed},
      {"1", "set('int','1')", as_typed},
  };
  for (const auto& [text, type, expected] : cases)
    EXPECT_EQ(parse_value(text, type), expected.value_or(text)) << text << " as " << type;
}

TEST(Snippets, HoldTheUrlAndTheToken) {
  EXPECT_EQ(mcp_json("http://h/mcp", "t"),
            R"({"mcpServers":{"quillet":{"headers":{"Authorization":"Bearer t"},)"
            R"("type":"http","url":"http://h/mcp"}}})");
  EXPECT_EQ(
      claude_code_command("http://h/mcp", "t"),
      R"(claude mcp add --transport http quillet http://h/mcp --header "Authorization: Bearer t")");
}

}  // namespace
}  // namespace quillet::ops
