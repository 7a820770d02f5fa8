// The main window on a real SQLite database whose data and rules make editing go wrong.

#include <limits>

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/utf8.h"
#include "quillet/ops/column_shapes.h"
#include "quillet/ops/grid.h"
#include "quillet/ops/sheet.h"
#include "quillet/ops/value_text.h"
#include "quillet/views/data/value_text.h"
#include "quillet/views/shared/wording.h"
#include "quillet/views/support/app_window.h"
#include "scratch_database/scratch_database.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/text/cursor.h"

namespace test {
namespace {

using weft::Key;

class AwkwardData : public testing::Test {
 protected:
  /// Runs as the fixture's members are made, once the database and the store exist.
  AppWindow& fill_and_show() {
    database.run(
        "CREATE TABLE docs (id integer PRIMARY KEY, body text CHECK (json_valid(body)), n integer);"
        "INSERT INTO docs VALUES (1, '{\"a\": 1}', 30), (2, '[]', 10), (3, '{}', 20);"
        "CREATE TABLE keyless (v text); INSERT INTO keyless VALUES ('one'), ('two');"
        "CREATE VIEW totals AS SELECT count(*) AS n, sum(n) AS total FROM docs;"
        "CREATE TABLE notes (id integer PRIMARY KEY, doc integer REFERENCES docs (id), "
        "slug text UNIQUE, CHECK (length(slug) > 2)); CREATE INDEX notes_by_doc ON notes (doc);"
        "CREATE TABLE \"we\"\"ird.table\" (id integer PRIMARY KEY);"
        "CREATE TABLE texts (id integer PRIMARY KEY, body text);"
        "INSERT INTO texts VALUES (1, 'before'), (2, "
        "'Z\u0351\u0352\u0353\u0354\u0316\u0317\u0318A'),"
        "(3, 'after'), (4, 'مرحبا بالعالم'), (5, '«שלום» עולם'), (6, 'Hello مرحبا');");
    store.add(database);
    return shown.emplace(store.backend());
  }

  void open(const std::string& table) {
    window.update([&](quillet::App& app) { quillet::ops::open_table(app, database.table(table)); });
    window.wait_for_loads();
    window.run_for(0.2);
  }

  ScratchDatabase database{Dialect::Sqlite};
  ScratchStore store;
  std::optional<AppWindow> shown;
  AppWindow& window = fill_and_show();
};

TEST_F(AwkwardData, ARefusedCellKeepsItsEditorWithTheTextAndTheDatabasesWords) {
  open("docs");
  window.click("rows/r0/c1");
  window.key(Key::Enter);
  ASSERT_TRUE(window.app.grid.editing);
  window.key(Key::command('a'), kCmd);
  window.paste("{\"a\": 1,\n \"b\": ");
  window.key(Key::Enter);
  window.wait_until([&] { return !window.app.grid.saving; });
  window.wait_for_loads();
  window.run_for(0.2);

  ASSERT_TRUE(window.app.grid.editing);
  EXPECT_EQ(window.app.grid.cell_editor.text(), "{\"a\": 1,\n \"b\": ");
  EXPECT_TRUE(window.shows("CHECK constraint failed", "cell-editor/edit-error")) << window.text();
  EXPECT_TRUE(window.app.toasts.empty()) << window.app.toasts.front().text;
  EXPECT_EQ(database.run("SELECT body FROM docs WHERE id = 1"),
            std::vector<std::string>{"{\"a\": 1}"});
  // The refusal lies outside the editor's box but within the editor, whose text a press on it
  // keeps.
  window.click("cell-editor/edit-error/error/copy-error");
  const auto& copied =
      weft::runtime::part<weft::runtime::HostOutbox>(window.runtime).clipboard().write;
  ASSERT_TRUE(copied);
  EXPECT_THAT(std::string(copied->content.text.view()), testing::HasSubstr("CHECK constraint"));
  ASSERT_TRUE(window.app.grid.editing);
  EXPECT_EQ(window.app.grid.cell_editor.text(), "{\"a\": 1,\n \"b\": ");
  window.focus("cell-editor/editor/value");

  // Mended, it saves and the editor closes; the refusal goes as the text changes.
  window.type("2");
  EXPECT_FALSE(window.app.grid.edit_error);
  window.run_for(0.1);
  EXPECT_FALSE(window.has("cell-editor/edit-error"));
  window.type("}");
  window.key(Key::Enter);
  window.wait_until([&] { return !window.app.grid.editing; });
  EXPECT_EQ(database.run("SELECT body FROM docs WHERE id = 1"),
            std::vector<std::string>{"{\"a\": 1,\n \"b\": 2}"});
  EXPECT_FALSE(window.has("cell-editor"));
}

// In a narrow window a table's long name gives way to what the bar says of it, at any width.
TEST(LongNames, TheStructuresFactsKeepTheirWidthBesideALongName) {
  ScratchDatabase database{Dialect::Sqlite};
  database.run("CREATE TABLE customer_loyalty_programme_enrolment_history_archive (id integer)");
  ScratchStore store;
  store.add(database);
  std::optional<float> width;
  for (const weft::Size size : {weft::Size{1320, 820}, weft::Size{900, 600}}) {
    AppWindow window(store.backend(), size);
    window.update([&](quillet::App& app) {
      quillet::ops::open_table(
          app, database.table("customer_loyalty_programme_enrolment_history_archive"));
      app.view = quillet::state::View::Structure;
    });
    window.wait_for_loads();
    window.run_for(0.5);
    const weft::Rect facts = window.box("structure-summary/facts");
    EXPECT_EQ(facts.width, width.value_or(facts.width)) << size.width;
    EXPECT_LE(facts.right(), window.box("structure-summary").right()) << size.width;
    width = facts.width;
  }
}

// A column's type and name read whole, however long the engine spells them, at the window's
// first size and in a narrow one; the other columns give way, or the table scrolls sideways.
TEST(LongNames, TheStructureShowsEachColumnsNameAndTypeWhole) {
  ScratchDatabase database{Dialect::Sqlite};
  database.run(
      "CREATE TABLE events (id integer PRIMARY KEY, happened_at_the_origin_server "
      "timestamp with time zone DEFAULT CURRENT_TIMESTAMP, label character varying(40), "
      "price numeric(12,2))");
  ScratchStore store;
  store.add(database);
  for (const weft::Size size : {weft::Size{1320, 820}, weft::Size{900, 600}}) {
    AppWindow window(store.backend(), size);
    window.update([&](quillet::App& app) {
      quillet::ops::open_table(app, database.table("events"));
      app.view = quillet::state::View::Structure;
    });
    window.wait_for_loads();
    window.run_for(0.5);
    const auto& live = weft::runtime::part<weft::runtime::LiveValues>(window.runtime);
    const float scale = weft::runtime::part<weft::runtime::WindowEnv>(window.runtime).scale();
    for (int row = 0; row < 4; ++row) {
      for (const char* field : {"name", "type"}) {
        const std::string cell = "column" + std::to_string(row) + "/" + field;
        EXPECT_FALSE(weft::runtime::text_is_cut(live, window.node(cell), scale))
            << cell << " at " << size.width << " shows " << window.text(cell);
      }
    }
  }
}

// The sidebar says a filter matches nothing only where there is something it could match.
TEST(EmptySidebar, SaysWhetherTheDatabaseOrTheFilterHasNoTables) {
  ScratchDatabase empty{Dialect::Sqlite};
  ScratchStore store;
  store.add(empty);
  AppWindow window(store.backend());
  EXPECT_TRUE(window.shows("No tables or views.", "sidebar")) << window.text("sidebar");
  EXPECT_FALSE(window.shows("match", "sidebar"));

  empty.run("CREATE TABLE items (id integer PRIMARY KEY)");
  window.key(Key::command('r'), kCmd);
  window.wait_for_loads();
  window.fill("table-filter", "nothing like it");
  window.run_for(0.2);
  EXPECT_TRUE(window.shows("No tables match.", "sidebar")) << window.text("sidebar");
}

TEST_F(AwkwardData, TheCellCursorStaysOnItsRowThroughASort) {
  open("docs");
  window.click("rows/r0/c2");
  window.click("head/header/c2");
  window.wait_for_loads();
  window.run_for(0.2);
  ASSERT_TRUE(window.app.grid.sort);
  // The row whose id is 1 holds the largest n, and is now the last.
  ASSERT_TRUE(window.app.grid.cursor_cell);
  EXPECT_EQ(window.app.grid.cursor_cell->row, 2u);
  EXPECT_EQ(window.app.grid.page.rows[2][0].display(), "1");
  EXPECT_EQ(window.app.grid.table_state.cursor, "r2");

  // Without a key to follow, a sort leaves no cursor on some other row.
  open("keyless");
  window.click("rows/r1/c0");
  window.click("head/header/c0");
  window.wait_for_loads();
  EXPECT_FALSE(window.app.grid.cursor_cell);
}

TEST_F(AwkwardData, WithoutAPrimaryKeyNothingOffersAnEditThatMustFail) {
  open("keyless");
  window.click("rows/r0/c0");
  ASSERT_TRUE(window.app.grid.cursor_cell);
  EXPECT_TRUE(window.has("read-only"));
  for (const char* button : {"edit-cell", "set-null", "delete-rows"}) {
    window.click(button);
    window.run_for(0.2);
    EXPECT_FALSE(window.app.grid.editing) << button;
    EXPECT_FALSE(window.app.delete_confirm) << button;
    EXPECT_TRUE(window.app.toasts.empty()) << button;
  }
  EXPECT_EQ(database.run("SELECT count(*) FROM keyless WHERE v IS NULL"),
            std::vector<std::string>{"0"});
}

TEST_F(AwkwardData, AViewTakesNoNewRowsWhileATableWithoutAKeyDoes) {
  for (const char* table : {"keyless", "totals"}) {
    open(table);
    window.click("insert-row");
    window.run_for(0.2);
    EXPECT_EQ(window.app.insert.open, table == std::string_view("keyless")) << table;
    EXPECT_TRUE(window.has("read-only")) << table;
    window.update(quillet::ops::close_insert);
  }
}

TEST_F(AwkwardData, TheStructureShowsIndexesAndConstraints) {
  open("notes");
  window.update([](quillet::App& app) { app.view = quillet::state::View::Structure; });
  window.run_for(0.3);
  const std::string shown = window.text("indexes");
  for (const char* words : {"Foreign key", "docs (id), ON DELETE NO ACTION", "Unique", "slug",
                            "Check", "length(slug) > 2", "Index", "notes_by_doc", "doc"}) {
    EXPECT_TRUE(shown.contains(words)) << words << "\n" << shown;
  }
  EXPECT_FALSE(shown.contains("#0")) << "a foreign key that has no name shows none";
  // A column of its own unique index is marked as the key's are.
  EXPECT_TRUE(window.shows("Unique", "structure"));
  // Below the columns, within the view, with room for its rows.
  const weft::Rect indexes = window.box("indexes");
  EXPECT_GE(indexes.y, window.box("structure").bottom());
  EXPECT_LE(indexes.bottom(), window.box("structure-of-notes").bottom() + 0.5f);
  EXPECT_GT(indexes.height, 4 * 30.0f);
  // The primary key's own index reads as the key, not as one more unique index.
  database.run("CREATE TABLE pairs (a integer, b integer, PRIMARY KEY (a, b))");
  window.key(weft::Key::command('r'), kCmd);
  window.wait_for_loads();
  open("pairs");
  window.update([](quillet::App& app) { app.view = quillet::state::View::Structure; });
  window.run_for(0.3);
  EXPECT_TRUE(window.shows("Primary key", "indexes")) << window.text("indexes");
  EXPECT_FALSE(window.shows("Unique", "indexes"));
  // A table without any shows none.
  open("keyless");
  window.update([](quillet::App& app) { app.view = quillet::state::View::Structure; });
  window.run_for(0.3);
  EXPECT_FALSE(window.has("indexes"));
}

TEST_F(AwkwardData, AFileThatCanOnlyBeReadSaysSoAndOffersNoEdit) {
  open("docs");
  const std::string path = *database.config().path;
  const std::string folder = path.substr(0, path.rfind('/'));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // The superuser may write any file, so the schema is read again as somebody else, who may read
  // the database and look at the store's files.
  const bool superuser = ::geteuid() == 0;
  for (const std::string& each : {folder, store.folder.path()}) {
    ASSERT_EQ(::chmod(each.c_str(), 0755), 0);
  }
  if (superuser) {
    ASSERT_EQ(::seteuid(65534), 0);
  }
  window.key(Key::command('r'), kCmd);
  window.wait_for_loads();
  // The sheet's test says so too.
  window.update(
      [&](quillet::App& app) { quillet::ops::edit_connection(app, database.config().id); });
  window.wait_for_loads();
  if (superuser) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  ASSERT_TRUE(window.app.form.test_result && *window.app.form.test_result);
  EXPECT_THAT(**window.app.form.test_result, testing::EndsWith(" · read-only file"));
  window.update(quillet::ops::close_sheet);
  ASSERT_TRUE(window.app.read_only);
  window.run_for(0.2);
  EXPECT_TRUE(window.shows("Read-only file", "read-only"));

  window.click("rows/r0/c2");
  ASSERT_TRUE(window.app.grid.cursor_cell);
  for (const char* button : {"edit-cell", "set-null", "delete-rows", "insert-row"}) {
    window.click(button);
    window.run_for(0.2);
    EXPECT_FALSE(window.app.grid.editing) << button;
    EXPECT_FALSE(window.app.delete_confirm) << button;
    EXPECT_FALSE(window.app.insert.open) << button;
  }
  window.key(Key::Enter);
  EXPECT_FALSE(window.app.grid.editing);

  // Nor is it offered to agents for writing.
  window.update([](quillet::App& app) { app.view = quillet::state::View::Access; });
  window.run_for(0.3);
  EXPECT_TRUE(
      window.shows("This file can only be read, so no agent can write to it.", "access-level"));
  for (const char* level : {"access-level/segment2", "access-level/segment3"}) {
    window.click(level);
    window.wait_for_loads();
    EXPECT_LE(window.app.connection(database.config().id)->policy.access,
              quillet_policy::model::AgentAccess::ReadOnly)
        << level;
  }
  window.click("access-level/segment1");
  window.wait_for_loads();
  EXPECT_EQ(window.app.connection(database.config().id)->policy.access,
            quillet_policy::model::AgentAccess::ReadOnly);
}

TEST(TableNames, NoNameReadsAsAnother) {
  const quillet::SchemaInfo schema({}, "public");
  const struct {
    quillet::TableId id;
    const char* shown;
  } cases[] = {
      {{"public", "orders"}, "orders"},
      {{"billing", "orders"}, "billing.orders"},
      {{"odd.schema", "we\"ird.table"}, R"("odd.schema"."we""ird.table")"},
      {{"odd", "schema.we\"ird.table"}, R"(odd."schema.we""ird.table")"},
      {{"public", "v1.2"}, R"("v1.2")"},
  };
  for (const auto& [id, shown] : cases) EXPECT_EQ(quillet::views::table_name(schema, id), shown);
}

TEST(TableNames, KeysNeitherReadAsPathsNorMeetEachOther) {
  using quillet::views::data_key;
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"orders", "orders"}, {"a/b", "a%2Fb"}, {"a%2Fb", "a%252Fb"},
      {"#x", "%23x"},       {"", "%"},        {"%", "%25"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(data_key(name), key) << name;
}

TEST_F(AwkwardData, ATableWhoseNameHoldsADotReadsAsOneName) {
  EXPECT_TRUE(window.shows(R"("we""ird.table")", "sidebar")) << window.text("sidebar");
  EXPECT_FALSE(window.shows("we\"ird.table\n", "sidebar"));
}

// Marks stacked high above or below a letter must not draw over the rows next to it.
TEST_F(AwkwardData, CellsDrawOnlyInsideTheirRowAndTheGrid) {
  open("texts");
  for (const char* row : {"rows/r0", "rows/r1", "rows/r2"}) {
    const auto& look = window.node(row).visual.cold;
    EXPECT_TRUE(look->clip_rounded.has_value()) << row;
  }
  // And a cell cut at the grid's edge, which has no ellipsis, fades where the columns go on.
  const auto* sideways = window.node("grid/sideways").scroll();
  ASSERT_TRUE(sideways && sideways->scrolls_x());
  EXPECT_GT(sideways->edge_fade, 0);
}

/// That the input draws the three-byte character at `mark` of its text as a mark in its place,
/// with what follows it in order.
void expect_drawn_as_mark(AppWindow& window, std::string_view input, std::string_view text,
                          std::size_t mark) {
  const weft::text::LayoutRef& layout = window.node(input).layout;
  ASSERT_TRUE(layout) << input;
  ASSERT_LT(mark + 4, text.size() + 1) << input;
  const auto x = [&](std::size_t at) {
    return weft::text::cursor_geometry(*layout, {at, weft::text::Affinity::Downstream}, 1).x;
  };
  EXPECT_GT(x(mark + 3) - x(mark), 20) << input << ": the mark takes the room of its letters";
  EXPECT_LT(x(mark + 3), x(mark + 4)) << input << ": what follows reads on to the right";
}

// What draws nothing or reorders its neighbours shows as a mark wherever the window shows a name,
// a cell, SQL or an error that came from a database or a paste, as in the agents' views; the SQL
// that runs is the text as it was pasted.
TEST(UnseenCharacters, ShowAsMarksInNamesCellsSqlAndErrors) {
  ScratchDatabase database{Dialect::Sqlite};
  database.run(
      "CREATE TABLE users (id integer PRIMARY KEY);"
      "CREATE TABLE \"us\u200Bers\" (id integer PRIMARY KEY, \"fi\u2066le\" text);"
      "INSERT INTO \"us\u200Bers\" VALUES (1, 'abc\u202Efdp.exe');");
  ScratchStore store;
  store.add(database);
  AppWindow window(store.backend());
  EXPECT_THAT(window.text("sidebar"), testing::AllOf(testing::HasSubstr("\nusers\n"),
                                                     testing::HasSubstr("\nus<U+200B>ers\n")));

  window.update(
      [&](quillet::App& app) { quillet::ops::open_table(app, database.table("us\u200Bers")); });
  window.wait_for_loads();
  window.run_for(0.2);
  EXPECT_THAT(window.text("rows"), testing::HasSubstr("abc<U+202E>fdp.exe"));
  EXPECT_THAT(window.text("grid"), testing::HasSubstr("fi<U+2066>le"));
  // The cell's editor reads as the cell does, and keeps the character that it marks.
  window.click("rows/r0/c1");
  window.key(Key::Enter);
  window.run_for(0.2);
  ASSERT_TRUE(window.app.grid.editing);
  const std::string stored = "abc\u202Efdp.exe";
  EXPECT_EQ(window.app.grid.cell_editor.text(), stored);
  expect_drawn_as_mark(window, "cell-editor/editor/value/input", stored, stored.find("\u202E"));
  window.key(Key::Escape);
  window.key(Key::command('2'), kCmd);
  window.run_for(0.2);
  EXPECT_THAT(window.text("structure"), testing::HasSubstr("fi<U+2066>le"));

  window.key(Key::command('3'), kCmd);
  const std::string pasted = "SELECT * FROM \"nowhere\u202Egnp.\"";
  window.fill("sql-editor", pasted);
  window.run_for(0.2);
  EXPECT_THAT(window.text("sql-marks"), testing::HasSubstr("nowhere<U+202E>gnp."));
  // The editor keeps the character, and draws its mark in its place, with what follows in order.
  expect_drawn_as_mark(window, "sql-editor", pasted, pasted.find("\u202E"));
  window.key(Key::Enter, kCmd);
  window.wait_until([&] { return !window.app.sql.running; });
  EXPECT_EQ(window.app.sql.editor.text(), pasted);
  ASSERT_TRUE(window.app.sql.sql_error);
  EXPECT_THAT(*window.app.sql.sql_error, testing::HasSubstr("nowhere\u202Egnp."));
  EXPECT_THAT(window.text("sql-error"), testing::AllOf(testing::HasSubstr("nowhere<U+202E>gnp."),
                                                       testing::Not(testing::HasSubstr("\u202E"))));

  // The Access tab's rules for each column.
  window.update([&](quillet::App& app) {
    app.access.expanded_tables.insert(database.table("us\u200Bers").display());
  });
  window.key(Key::command('4'), kCmd);
  window.run_for(0.5);
  EXPECT_THAT(window.text("table-rules"),
              testing::AllOf(testing::HasSubstr("fi<U+2066>le"),
                             testing::Not(testing::HasSubstr("\u2066"))));

  // The connection sheet's words about a URL on the clipboard, and about a file dropped on it.
  window.update([](quillet::App& app) {
    quillet::ops::new_connection(app);
    quillet::ops::offer_clipboard(app, "postgres://u@db.local/shop\u202Etxt.");
    const std::string dropped[] = {"/home/u/notes\u202Etxt.sqlite"};
    quillet::ops::refuse_files(app, dropped);
  });
  window.run_for(0.5);
  for (const char* key : {"clipboard-offer", "drop-error"}) {
    EXPECT_THAT(window.text(key), testing::AllOf(testing::HasSubstr("<U+202E>txt."),
                                                 testing::Not(testing::HasSubstr("\u202E"))))
        << key;
  }
}

TEST(Direction, AParagraphReadsTheWayOfItsFirstLetterThatHasOne) {
  const struct {
    const char* text;
    bool right_to_left;
  } cases[] = {
      {"مرحبا بالعالم", true}, {"  «שלום»", true},     {"123 مرحبا", true},
      {"١٢٣ abc", false},      {"Hello مرحبا", false}, {"é ä Z\u0351A", false},
      {"日本語", false},       {"👍 שלום", true},      {"", false},
  };
  for (const auto& [text, right_to_left] : cases)
    EXPECT_EQ(quillet::views::reads_right_to_left(text), right_to_left) << text;
}

TEST_F(AwkwardData, RightToLeftCellsStartAtTheRight) {
  open("texts");
  const auto align = [&](const char* cell) { return window.node(cell).text->align; };
  EXPECT_EQ(align("rows/r3/c1"), weft::el::Align::End);
  EXPECT_EQ(align("rows/r4/c1"), weft::el::Align::End);
  EXPECT_EQ(align("rows/r5/c1"), weft::el::Align::Start);
  EXPECT_EQ(align("rows/r0/c1"), weft::el::Align::Start);
}

// The pane is where requests will arrive, so it is open from the start, empty or not.
TEST_F(AwkwardData, TheApprovalsPaneStartsOpenAlsoWhileNothingWaits) {
  EXPECT_TRUE(window.app.approvals.requests.empty());
  EXPECT_TRUE(window.app.approvals_pane.shown);
  AppWindow demo;
  ASSERT_FALSE(demo.app.approvals.requests.empty());
  EXPECT_TRUE(demo.app.approvals_pane.shown);
}

TEST(Blobs, ABlobShowsItsSizeBeforeItsBytes) {
  using quillet::views::size_text;
  using quillet_core::value::Bytes;
  EXPECT_EQ(size_text(1), "1 byte");
  EXPECT_EQ(size_text(1023), "1,023 bytes");
  EXPECT_EQ(size_text(1536), "1.5 KB");
  EXPECT_EQ(size_text(640 * 1024), "640 KB");
  EXPECT_EQ(size_text(4404019), "4.2 MB");
  EXPECT_EQ(size_text(1000 * 1024), "1.0 MB");
  EXPECT_EQ(quillet::views::value_preview(quillet::Value(Bytes{std::string("\x00\xff", 2)})),
            "2 bytes · \\x00ff");
  const std::string preview =
      quillet::views::value_preview(quillet::Value(Bytes{std::string(327680, 'a')}));
  EXPECT_TRUE(preview.starts_with("320 KB · \\x6161")) << preview;
  EXPECT_TRUE(preview.ends_with("…"));
}

// A column is made as wide as the short values in it show, whatever their kind: a byte's cell
// says its size before its hex.
TEST(Columns, AreAsWideAsTheirCellsShowTheirValues) {
  using quillet_core::value::Bytes;
  const quillet::Value values[] = {
      Bytes{std::string("5")}, Bytes{std::string(20, 'b')}, 1.0 / 3,
      std::int64_t{-12345678}, std::string("a few words"),  std::string("\u202Eturned"),
      quillet::Value(),
  };
  for (const quillet::Value& value : values) {
    const std::string shown = quillet::views::value_preview(value);
    SCOPED_TRACE(shown);
    quillet::QueryResult page;
    page.columns.push_back({.name = "v"});
    page.rows.push_back({value});
    std::vector<quillet::state::ColumnShape> shapes;
    quillet::ops::update_shapes(shapes, page);
    EXPECT_GE(shapes.at(0).characters, base::utf8::count(shown));
  }
}

// A connection's name is the developer's own, but may be pasted from anywhere: every screen that
// names it shows what reorders its neighbours as a mark.
TEST(UnseenCharacters, ShowAsMarksInAConnectionsNameOnEveryScreen) {
  for (const char* screen :
       {"data", "access", "sql", "insert", "agent-nudge", "approvals", "edit-connection"}) {
    SCOPED_TRACE(screen);
    AppWindow window{screen};
    window.update([](quillet::App& app) {
      for (quillet::ConnectionConfig& connection : app.connections) connection.name += "\u202Egnp";
    });
    window.run_for(0.2);
    const std::string shown = window.text();
    EXPECT_FALSE(shown.contains("\u202E")) << shown;
    EXPECT_TRUE(shown.contains("<U+202E>gnp"));
  }
}

// A cell too narrow for 0.000…0001 would show "0.000…", which reads as zero.
TEST(Floats, LongDecimalsShowInExponentFormButCopyWhole) {
  const struct {
    double value;
    const char* shown;
  } cases[] = {
      {3.14, "3.14"},
      {1e6, "1000000"},
      {-0.000125, "-0.000125"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e19, "10000000000000000000"},
      {1e-300, "1e-300"},
      {-2.5e-300, "-2.5e-300"},
      {1.5e300, "1.5e+300"},
      {1e21, "1e+21"},
      // As SQLite writes the infinities that it alone hands over as numbers.
      {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& [value, shown] : cases) {
    EXPECT_EQ(quillet::views::value_preview(quillet::Value(value)), shown);
    const std::string whole = quillet::ops::value_text(quillet::Value(value));
    EXPECT_EQ(std::stod(whole), value) << whole;
  }
  EXPECT_EQ(quillet::ops::value_text(quillet::Value(1e-300)).size(), 302);
}

}  // namespace
}  // namespace test
