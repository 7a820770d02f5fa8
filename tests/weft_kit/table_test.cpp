/*
 * Tests the table control from its state upwards: TableState driven by keys and clicks over
 * generated rows, the ColumnWindow arithmetic, and whole tables built in a Harness, which are
 * clicked, typed at and wheeled, then read back through names such as rows/3/5 or header/5. The
 * views' handlers log what they receive in the model's events, so one comparison covers both what
 * happened and in which order. Scrolling tests first call take_view_calls to clear its count and
 * later expect zero, which shows that the table moved its rows and columns without the view
 * running again.
 */
#include "weft_kit/table/table.h"

#include <map>
#include <set>

#include "support.h"
#include "weft/el/text_spec.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft_kit/controls/text_input.h"

namespace weft_kit::table {
namespace {

using Keys = std::set<std::string>;
using Events = std::vector<std::string>;

// Copies the selected keys into an ordered set, so that expectations hold whatever order the state
// keeps them in.
Keys selection(const TableState& state) {
  return {state.selected.begin(), state.selected.end()};
}

// Each key is the row's own number, so a key in an expectation also tells the position: key 11 is
// row 11.
Rows numbered(std::size_t count) {
  return {count, [](std::size_t row) { return std::to_string(row); }};
}

TEST(TableState, KeysMoveTheCursorAndTheSelection) {
  struct Case {
    const char* cursor;
    weft::KeyEvent event;
    KeyOutcome outcome;
    Keys selected;
  };
  using enum KeyOutcome::Kind;
  // A cursor whose row is missing enters at an end: Up lands on the last row, Down and PageDown on
  // the first, and Shift has no range to extend. At the first and last row a key that cannot move
  // on is Handled, not Ignored. A page is nine rows, one less than the ten rows of 28 points that
  // fit in 280: 2 goes to 11, while 12 would reach 21 and stops at 19. Shift with Home selects
  // from 2 back to 0.
  const Case cases[] = {
      {"gone", {Key::Up}, {Moved}, {"19"}},
      {"gone", {Key::PageDown}, {Moved}, {"0"}},
      {"gone", {Key::Down, kShift}, {Moved}, {"0"}},
      {"gone", {Key::Enter}, {Ignored}, {"gone"}},
      {"0", {Key::Up}, {Handled}, {"0"}},
      {"19", {Key::Down}, {Handled}, {"19"}},
      {"2", {Key::PageDown}, {Moved}, {"11"}},
      {"12", {Key::PageDown}, {Moved}, {"19"}},
      {"5", {Key::PageUp}, {Moved}, {"0"}},
      {"2", {Key::Home, kShift}, {Moved}, {"0", "1", "2"}},
      {"2", {Key::Enter}, {Open, 2}, {"2"}},
      {"2", {Key::Escape}, {Ignored}, {"2"}},
      {"2", {Key::Down, kCmd}, {Ignored}, {"2"}},
      {"2", {Key::Down, {.alt = true}}, {Ignored}, {"2"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.cursor + to_string(test.event.key));
    TableState state;
    state.multi_select = true;
    state.viewport_height = 280;
    state.select(test.cursor);
    Tx tx;
    // Without rows each key gives the default outcome. It must also leave the state alone, because
    // the next call starts from the same cursor and selection.
    EXPECT_EQ(state.handle_key(test.event, numbered(0), tx), KeyOutcome());
    EXPECT_EQ(state.handle_key(test.event, numbered(20), tx), test.outcome);
    EXPECT_EQ(selection(state), test.selected);
  }
}

TEST(TableState, SelectsSeveralRowsOnlyWhenAllowed) {
  TableState state;
  Tx tx;
  const Rows rows = numbered(6);
  // While multi_select is off, Shift replaces the selection instead of extending it, and Cmd with
  // A is left Ignored.
  state.click(1, {}, rows);
  state.click(3, kShift, rows);
  EXPECT_EQ(state.handle_key({Key::command('a'), kCmd}, rows, tx).kind, KeyOutcome::Ignored);
  EXPECT_EQ(selection(state), Keys{"3"});

  state.multi_select = true;
  // A range runs from the anchor, which is row 3 by now: the Shift click selects 1 to 3, then the
  // Cmd click takes 2 out and moves the anchor there.
  state.click(1, kShift, rows);
  state.click(2, kCmd, rows);
  EXPECT_EQ(selection(state), (Keys{"1", "3"}));
  // From anchor 2 to row 4. The new range replaces the old selection, so 1 is dropped.
  state.click(4, kShift, rows);
  EXPECT_EQ(selection(state), (Keys{"2", "3", "4"}));
  // Selecting everything leaves the cursor on row 4, the one row that Escape then falls back to.
  state.handle_key({Key::command('a'), kCmd}, rows, tx);
  EXPECT_EQ(state.selected.size(), 6u);
  state.handle_key({Key::Escape}, rows, tx);
  EXPECT_EQ(selection(state), Keys{"4"});

  // Reversed, key 4 sits in row 5 - 4 = 1: the cursor follows its key, not its old position.
  const Rows reversed{6, [](std::size_t row) { return std::to_string(5 - row); }};
  EXPECT_EQ(state.cursor_row(reversed), 1u);
  // With staged input, Enter is taken as Handled instead of opening the row.
  tx.input.staged = true;
  EXPECT_EQ(state.handle_key({Key::Enter}, reversed, tx).kind, KeyOutcome::Handled);
}

TEST(ColumnWindow, FollowsTheViewWithAMarginAndKeepsWhatStillFits) {
  // Ten columns of 100 points; a quarter of the view's width is the margin.
  const std::vector<float> rights{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
  // The view starts at left, step is its latest movement with positive to the right, and kept is
  // the window built before. A window holds its first column, the column after its last, and the
  // left edge of the first.
  struct Case {
    const char* what;
    float left, width, step;
    ColumnWindow kept, window;
  };
  // A view from 250 to 650 reaches from 150 to 750 with its margin of 100. Column 1 (100 to 200)
  // is the first touched and column 7 (700 to 800) the last, hence {1, 8, 100}. That window ends
  // at 800, so a view ending at 730 keeps it, while one ending at 760 gets a new one. A step of
  // 120 stretches the reach on the right past 900 and leaves the left margin at 100; a negative
  // step does the reverse.
  const Case cases[] = {
      {"before the first layout", 0, 0, 0, {}, ColumnWindow::all(10)},
      {"at the start", 0, 400, 0, {}, {0, 5, 0}},
      {"scrolled", 250, 400, 0, {}, {1, 8, 100}},
      {"scrolled to the end", 600, 400, 0, {}, {5, 10, 500}},
      {"wider than the columns", 0, 1200, 0, {}, ColumnWindow::all(10)},
      {"kept while it reaches far enough", 330, 400, 0, {1, 8, 100}, {1, 8, 100}},
      {"not once the view nears its end", 360, 400, 0, {1, 8, 100}, {2, 9, 200}},
      {"nor when it reaches too far", 0, 400, 0, ColumnWindow::all(10), {0, 5, 0}},
      {"nor for other columns", 0, 400, 0, {0, 12, 0}, {0, 5, 0}},
      {"further on the side it moves to", 250, 400, 120, {}, {1, 10, 100}},
      {"and to the left", 500, 400, -120, {}, {1, 10, 100}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(ColumnWindow::around(rights, test.left, test.width, test.step, test.kept),
              test.window);
  }
  // Without columns the answer is an empty window, not a look into the empty list.
  EXPECT_EQ(ColumnWindow::around({}, 0, 400, 0, {}), ColumnWindow::all(0));
}

/// Rows and columns are both keyed by number, as a grid of query results has them.
struct Grid {
  std::size_t rows = 100'000;
  std::size_t columns = 3;
  // The table takes the focus under this name, and the cell editor gives it back to the same name.
  TableState state{"grid"};
  Events events{};
  /// The cell cursor's column, for a grid that has one, and the editor in that cell.
  std::optional<std::size_t> column{};
  // Holds a value just while a cell is edited: on_open creates it, on_submit resets it, and cell
  // builds the input from it.
  std::optional<weft::edit::TextEdit> editor{};
};

// Gives plain text for each cell, except that the cell under the cursor becomes a text input while
// an editor is open. The cursor needs both the column and the row's key to match, so a grid
// without a column marks no cell.
Cell cell(const Grid& grid, std::size_t row, std::size_t column) {
  const bool cursor = grid.column == column && grid.state.cursor == std::to_string(row);
  if (!cursor || !grid.editor) return {.text = "text", .cursor = cursor};
  // The handlers look the editor up in the grid they are handed, not in the one seen here, and
  // on_edit answers null once a submit has reset it.
  El editor = TextInput(*grid.editor)
                  .on_edit([](Grid& now) { return now.editor ? &*now.editor : nullptr; })
                  .on_submit([](Grid& now) {
                    // The text belongs to the editor, so it is copied before the reset destroys
                    // it.
                    now.events.push_back("saved " + std::string(now.editor->text()));
                    now.editor.reset();
                  })
                  .width(std::nullopt)
                  .build(kit());
  // When the input goes away the focus returns to the table, so the arrow keys work again after
  // saving.
  return {.element = editor.focus_return("grid"), .flush = true};
}

// Turns the row table into one with a cell cursor. It runs after view has set its own on_open and
// replaces it: opening then starts an editor, and no open event is logged. The key handler
// dereferences column, which is why view calls this only when column holds a value.
void add_cell_cursor(Table& table) {
  table.on_cell_press([](Grid& grid, std::size_t, std::size_t column) { grid.column = column; });
  table.on_open([](Grid& grid) { grid.editor.emplace().focused = true; });
  table.on_key([](Grid& grid, const weft::KeyEvent& event, Tx& tx) {
    // Returning true claims the key. For any other key the answer is false and the table handles
    // it, so Down still changes the row and Enter still opens.
    if (event.key == Key::Right) grid.state.reveal_column(std::to_string(++*grid.column), tx);
    return event.key == Key::Right;
  });
}

El view(const Grid& grid) {
  std::vector<TableColumn> columns;
  for (std::size_t column = 0; column < grid.columns; ++column) {
    // Column 0 takes what the fixed columns leave, 400 - 2 * 100 = 200 with three columns. Column
    // 2 cannot be sorted, so a click on its header has nothing to log.
    columns.push_back({.key = std::to_string(column),
                       .title = "Column",
                       .width = column == 0 ? Width::grow() : Width::fixed(100),
                       .sortable = column != 2});
  }
  Table table(grid, &Grid::state, &Grid::rows,
              [](const Grid&, std::size_t row) { return std::to_string(row); });
  // Row n has key n throughout, so the version can stay constant.
  table.columns(std::move(columns)).cell(cell).rows_version(0);
  table.on_select([](Grid& now, const std::string& key) { now.events.push_back("select " + key); });
  table.on_open([](Grid& now, const std::string& key) { now.events.push_back("open " + key); });
  table.on_sort([](Grid& now, const std::string& key, SortDir direction) {
    now.events.push_back((direction == SortDir::Asc ? "up " : "down ") + key);
  });
  if (grid.column) add_cell_cursor(table);
  return root(table.build(kit()));
}

TEST(Table, MountsOnlyAWindowThatFollowsKeysAndTheWheel) {
  Harness<Grid> window(view);
  EXPECT_EQ(window.rect("viewport"), (weft::Rect{0, 30, 400, 270}));
  EXPECT_EQ(window.rect("header/0").width, 200);
  window.click("rows/1");
  window.key(Key::End);
  window.settle();
  EXPECT_EQ(window.state.events, (Events{"select 1", "select 99999"}));
  // The last row ends where the viewport does, at 30 + 270 = 300, and fewer than 120 nodes stand
  // in for 100,000 rows.
  EXPECT_NEAR(window.box("rows/99999").bottom(), 300, 0.5f);
  EXPECT_LT(window.tree().size(), 120u);

  window.key(Key::Home);
  window.settle();
  EXPECT_EQ(window.box("rows/0").y, 30);

  window.take_view_calls();
  // A turn of 140 points is five rows of 28, so row 5 * step lands right under the header. The
  // ninth row after it starts at 30 + 9 * 28 = 282, still in view, and must be mounted in that
  // same frame.
  for (int step = 1; step <= 20; ++step) {
    wheel(window, {200, 200}, {0, -140});
    window.frame();
    EXPECT_EQ(window.box("rows/" + std::to_string(5 * step)).y, 30);
    EXPECT_TRUE(window.has("rows/" + std::to_string(5 * step + 9)));
  }
  EXPECT_EQ(window.take_view_calls(), 0);
}

/// The keys of a row's cells.
std::vector<std::string> cells_of(Window& window, std::string_view row) {
  std::vector<std::string> keys;
  for (auto cell : window.tree().children(window.index(row))) {
    keys.emplace_back(*window.tree()[cell].key());
  }
  return keys;
}

TEST(Table, BuildsTheCellsOfTheColumnsInViewUnderTheirHeaders) {
  Harness<Grid> window(view, {.columns = 40});
  window.settle();
  // Column 0 grows, but a table wider than its view leaves it at its least width.
  EXPECT_EQ(cells_of(window, "rows/0"), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));

  window.take_view_calls();
  // Gathers the distinct sets of columns seen, to prove further down that the window moved several
  // times.
  std::set<std::vector<std::string>> windows;
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE(step);
    wheel(window, {200, 200}, {-40, 0});
    window.frame();
    windows.insert(cells_of(window, "rows/9"));
    for (std::size_t column = 0; column < 40; ++column) {
      const std::string header = "header/" + std::to_string(column);
      const weft::Rect box = window.box(header);
      // Headers outside the view may be bare boxes and need no cells, so only those in view are
      // checked.
      if (box.right() <= 0 || box.x >= 400) continue;
      EXPECT_TRUE(window.has(header + "/inner/title")) << header;
      for (const char* row : {"rows/0/", "rows/9/"}) {
        const weft::Rect cell = window.box(row + std::to_string(column));
        EXPECT_EQ(std::pair(cell.x, cell.width), std::pair(box.x, box.width)) << row << column;
      }
    }
  }
  EXPECT_GT(window.scroll("grid/sideways").x.offset, 2000);
  EXPECT_LT(cells_of(window, "rows/0").size(), 10u);
  // The rows and the header are built again for other columns now and then, without the view.
  EXPECT_GT(windows.size(), 5u);
  EXPECT_EQ(window.take_view_calls(), 0);
  for (int step = 0; step < 10; ++step) {
    wheel(window, {200, 200}, {0, -100});
    window.frame();
  }
  EXPECT_EQ(window.take_view_calls(), 0);
  // Rows brought in by the scroll down must be built for the same columns as one another.
  EXPECT_EQ(cells_of(window, "rows/38"), cells_of(window, "rows/42"));

  // A column far off is revealed with its cells in place, on the frame that scrolls to it.
  for (const char* column : {"39", "1"}) {
    window.update([column](Grid& grid, Tx& tx) { grid.state.reveal_column(column, tx); });
    EXPECT_EQ(window.box(std::string("rows/40/") + column).x,
              window.box(std::string("header/") + column).x);
  }

  // Header cells out of sight are bare boxes, which the keys still reach.
  EXPECT_FALSE(window.has("header/30/inner"));
  EXPECT_EQ(window.node("header/30").extras->label, "Column");
  window.focus("header/1");
  // 29 steps from column 1 arrive at column 30, whose header had no inner part until now. Moving
  // the focus there has to scroll it into view and build it.
  for (int step = 0; step < 29; ++step) window.key(Key::Right);
  window.settle();
  EXPECT_EQ(window.focused(), "30");
  EXPECT_TRUE(window.has("header/30/inner/title"));
  EXPECT_EQ(window.box("header/30").x, window.box("rows/40/30").x);
  EXPECT_LE(window.box("header/30").right(), 400);
}

/// A wide sheet whose texts, widths, order and cell cursor can all change under a moving window of
/// columns.
struct Sheet {
  TableState state{"grid"};
  // Replacement texts under row key and column, such as 3/5. A cell without one shows that place
  // itself.
  std::map<std::string, std::string> edited{};
  bool reversed = false;
  std::optional<std::size_t> column{};
  Events events{};

  // In reversed order row 2 has key 7. Texts, the cursor and the logged presses all go through
  // here, so they speak of keys and not of positions.
  std::string key(std::size_t row) const { return std::to_string(reversed ? 9 - row : row); }
};

El sheet_view(const Sheet& sheet) {
  std::vector<TableColumn> columns;
  for (std::size_t column = 0; column < 40; ++column) {
    columns.push_back({.key = std::to_string(column), .width = Width::fixed(100)});
  }
  Table table(
      sheet, &Sheet::state, [](const Sheet&) { return std::size_t{10}; },
      [](const Sheet& now, std::size_t row) { return now.key(row); });
  // The bool becomes version 0 or 1, so turning the order round tells the table that its rows have
  // changed.
  table.columns(std::move(columns)).rows_version(sheet.reversed);
  table.cell([](const Sheet& now, std::size_t row, std::size_t column) {
    const std::string place = now.key(row) + "/" + std::to_string(column);
    const auto edited = now.edited.find(place);
    return Cell{.text = edited == now.edited.end() ? place : edited->second,
                .cursor = now.column == column && now.state.cursor == now.key(row)};
  });
  table.on_cell_press([](Sheet& now, std::size_t row, std::size_t column) {
    now.column = column;
    now.events.push_back("press " + now.key(row) + "/" + std::to_string(column));
  });
  return root(table.build(kit()));
}

TEST(Table, CellsKeptWhileTheColumnsMoveShowWhatTheyShowNow) {
  Harness<Sheet> window(sheet_view);
  window.settle();
  // Scrolls on until the window of columns moves, and answers the columns wholly in view.
  const auto move_columns = [&] {
    window.take_view_calls();
    const std::uint64_t before = window.state.state.columns_version;
    // The version changes when the window of columns moves. The cap of 40 turns ends the loop if
    // it does not, and the check below then fails.
    for (int step = 0; step < 40 && window.state.state.columns_version == before; ++step) {
      wheel(window, {200, 200}, {-30, 0});
      window.frame();
    }
    EXPECT_NE(window.state.state.columns_version, before);
    EXPECT_EQ(window.take_view_calls(), 0);
    std::vector<std::string> in_view;
    for (const std::string& column : cells_of(window, "rows/3")) {
      const weft::Rect box = window.box("rows/3/" + column);
      if (box.x >= 0 && box.right() <= 400) in_view.push_back(column);
    }
    return in_view;
  };
  const auto text = [&](std::string_view name) { return window.node(name).text->content; };
  const auto outlined = [&](std::string_view name) {
    // The pointer can be empty, so it is tested before the outline is read.
    return window.node(name).visual.cold && window.node(name).visual.cold->outline;
  };

  // Once without the view and once more, the cells of columns that stay are kept.
  std::string column = move_columns().back();
  const std::string cell = "rows/3/" + column;
  window.update([&](Sheet& sheet) { sheet.edited["3/" + column] = "changed"; });
  EXPECT_EQ(text(cell), "changed");
  for (int move = 0; move < 2; ++move) {
    column = move_columns().front();
    EXPECT_EQ(text("rows/3/" + column), "3/" + column);
    ASSERT_TRUE(window.has(cell));
    EXPECT_EQ(text(cell), "changed");
  }

  // A wider column moves the cells after it; kept ones must follow their headers.
  window.update([&](Sheet& sheet) { sheet.state.widths[column] = 160; });
  for (int move = 0; move < 2; ++move) {
    move_columns();
    for (const std::string& built : cells_of(window, "rows/3")) {
      const weft::Rect box = window.box("rows/3/" + built);
      const weft::Rect header = window.box("header/" + built);
      EXPECT_EQ(std::pair(box.x, box.width), std::pair(header.x, header.width)) << built;
    }
  }

  // The cursor and the selection go with the cell pressed last, not the one built with them.
  const auto in_view = move_columns();
  // The two rightmost columns in view, because both have to be built still after two more moves.
  column = in_view[in_view.size() - 2];
  const std::string next = in_view.back();
  window.click("rows/4/" + column);
  EXPECT_TRUE(outlined("rows/4/" + column));
  // This press must take the outline and the selection away from row 4, even where its cell is
  // kept across the moves.
  window.click("rows/5/" + next);
  for (int move = 0; move < 2; ++move) {
    move_columns();
    ASSERT_TRUE(window.has("rows/4/" + column) && window.has("rows/5/" + next));
    EXPECT_FALSE(outlined("rows/4/" + column));
    EXPECT_TRUE(outlined("rows/5/" + next));
    EXPECT_TRUE(window.node("rows/5").focus->selected);
    EXPECT_FALSE(window.node("rows/4").focus->selected);
  }

  // After the rows change places, a kept cell still answers for its own row.
  window.update([](Sheet& sheet) { sheet.reversed = true; });
  move_columns();
  column = move_columns().front();
  window.settle();
  // Key 7 now sits in row 2. A kept cell that still answered for row 7 would log key 9 - 7 = 2
  // instead.
  window.click("rows/7/" + column);
  EXPECT_EQ(window.state.events.back(), "press 7/" + column);
  EXPECT_EQ(selection(window.state.state), (Keys{"7"}));
  EXPECT_EQ(text("rows/2/" + column), "2/" + column);
}

/// A wide table whose cells say where they are, and which counts the cells it builds.
struct Wide {
  TableState state{"grid"};
  // Mutable because cells are built from a const model. The test sets it back to zero before each
  // frame.
  mutable std::size_t cells_built = 0;
};

El wide_view(const Wide& wide) {
  std::vector<TableColumn> columns;
  for (std::size_t column = 0; column < 30; ++column) {
    // Widths of 90, 110 and 130 in turn, so a cell placed by counting equal columns would miss its
    // header.
    const float width = 90 + static_cast<float>(column % 3) * 20;
    columns.push_back({.key = std::to_string(column), .width = Width::fixed(width)});
  }
  Table table(
      wide, &Wide::state, [](const Wide&) { return std::size_t{200}; },
      [](const Wide&, std::size_t row) { return std::to_string(row); });
  table.columns(std::move(columns)).rows_version(0);
  table.cell([](const Wide& now, std::size_t row, std::size_t column) {
    ++now.cells_built;
    return Cell{.text = std::to_string(row) + "/" + std::to_string(column)};
  });
  return root(table.build(kit()));
}

TEST(Table, ShowsEveryCellInViewInEveryFrameWhileTheRowsMoveToOtherColumns) {
  // Wide enough that the columns built beyond the view last a few frames after they move.
  // The columns are 3,300 points wide in all.
  Harness<Wide> window(wide_view, {}, {.viewport = {1200, 300}});
  window.settle();
  window.take_view_calls();

  // Every cell in view is built, says where it is and stands under its header. Answers how many
  // cells the mounted rows hold.
  const auto check_view = [&] {
    std::size_t rows_in_view = 0;
    std::size_t cells = 0;
    for (auto row : window.tree().children(window.index("rows"))) {
      const std::string key(*window.tree()[row].key());
      // Counts the cells of rows out of view too, since the limit on rebuilding is a share of all
      // mounted cells.
      for ([[maybe_unused]] auto cell : window.tree().children(row)) ++cells;
      const weft::Rect box = window.box("rows/" + key);
      // Rows show between the header's bottom at 30 and the window's at 300.
      if (box.bottom() <= 30 || box.y >= 300) continue;
      ++rows_in_view;
      for (std::size_t column = 0; column < 30; ++column) {
        const std::string header = "header/" + std::to_string(column);
        const weft::Rect head = window.box(header);
        if (head.right() <= 0 || head.x >= 1200) continue;
        EXPECT_TRUE(window.has(header + "/inner/title")) << header;
        const std::string cell = "rows/" + key + "/" + std::to_string(column);
        // The checks below read the cell, so a missing one is reported and skipped.
        if (!window.has(cell)) {
          ADD_FAILURE() << cell << " is missing";
          continue;
        }
        EXPECT_EQ(window.node(cell).text->content, key + "/" + std::to_string(column));
        EXPECT_EQ(std::pair(window.box(cell).x, window.box(cell).width),
                  std::pair(head.x, head.width))
            << cell;
      }
    }
    // 270 points show at least nine rows of 28. Without this check a table with no rows in view
    // would pass.
    EXPECT_GE(rows_in_view, 9u);
    return cells;
  };

  struct Stroke {
    const char* what;
    float sideways, down;
    int frames;
  };
  // The sideways offset goes to 800, 1,120 and 2,020, back to 670, stops at 0 in the second fling,
  // and ends at 12 * 35 = 420, the value expected after the loop.
  const Stroke strokes[] = {
      {"rightwards", -40, 0, 20},           {"and down", -40, -50, 8},
      {"a fling to the right", -900, 0, 1}, {"leftwards", 45, 0, 30},
      {"a fling to the left", 1400, 0, 1},  {"up and to the right", -35, 60, 12},
  };
  const std::uint64_t first_version = window.state.state.columns_version;
  bool jumped = false;
  for (const Stroke& stroke : strokes) {
    SCOPED_TRACE(stroke.what);
    for (int frame = 0; frame < stroke.frames; ++frame) {
      SCOPED_TRACE(frame);
      window.state.cells_built = 0;
      wheel(window, {200, 200}, {stroke.sideways, stroke.down});
      window.frame();
      // The table learns where the view went from its layout, so a jump further than its margin
      // is answered, all at once, in the frame after it.
      if (stroke.frames == 1) {
        jumped = true;
        continue;
      }
      const std::size_t mounted = check_view();
      // No frame of a steady sideways scroll builds more than a share of the mounted rows again;
      // scrolling down also builds the rows that come into view.
      if (!std::exchange(jumped, false) && stroke.down == 0) {
        EXPECT_LT(window.state.cells_built * 2, mounted);
      }
    }
  }
  EXPECT_EQ(window.take_view_calls(), 0);
  EXPECT_EQ(window.scroll("grid/sideways").x.offset, 420);
  EXPECT_GT(window.state.state.columns_version, first_version + 8);
}

TEST(Table, SelectsAndOpensRowsByPointerAndKeys) {
  Grid grid;
  grid.state.multi_select = true;
  Harness<Grid> window(view, grid);
  // Both presses of a double click select the row, so select is logged twice before open.
  double_click(window, "rows/2");
  window.key(Key::Down, kShift);
  window.key(Key::Enter);
  EXPECT_EQ(window.state.events, (Events{"select 2", "select 2", "open 2", "select 3", "open 3"}));

  // The click takes its modifiers from what the runtime has last seen, so Cmd is reported first.
  // Row 6 then joins 2 and 3.
  window.runtime.handle(weft::runtime::host_event::ModifiersSeen{kCmd});
  window.click("rows/6");
  EXPECT_EQ(selection(window.state.state), (Keys{"2", "3", "6"}));

  window.state.events.clear();
  // Changed without an update, so rows/5 is still mounted although the model has only four rows
  // left. A press on it must not log a row that is gone.
  window.state.rows = 4;
  window.press("rows/5");
  EXPECT_EQ(window.state.events, Events());
}

TEST(Table, SortsByPointerAndKeys) {
  Harness<Grid> window(view);
  window.click("rows/0");
  // The second click on header 0 turns its order round, header 2 logs nothing, and the focus stays
  // with the grid throughout.
  for (const char* header : {"header/0", "header/0", "header/2", "header/1"}) window.click(header);
  EXPECT_EQ(window.focused(), "grid");
  // Tab enters the header and Right goes on to column 1. That column is already ascending, so
  // Enter makes it descending.
  window.key(Key::Tab);
  window.key(Key::Right);
  window.key(Key::Enter);
  EXPECT_EQ(window.state.events, (Events{"select 0", "up 0", "down 0", "up 1", "down 1"}));
  EXPECT_EQ(window.node("header/1").extras->label, "Column, sorted descending");
}

// The handle straddles the border: a press on it, on the line or just beyond it takes the
// handle rather than either column's sort.
TEST(Table, AResizeHandleTakesPressesOnBothSidesOfTheBorder) {
  Harness<Grid> window(view);
  // Each turn widens the column by 20, from 200 to 300 in the end, so the border and the handle
  // are read again before each press.
  for (const float from_border : {-4.5f, -1.0f, 0.0f, 0.5f, 3.5f}) {
    const weft::Rect handle = window.box("header/0/resize");
    const float x = window.box("header/0").right() + from_border;
    const float width = window.rect("header/0").width;
    window.move_to({x, handle.center().y});
    press(window, {x, handle.center().y});
    window.frame();
    window.move_to({x + 20, handle.center().y});
    release(window, {x + 20, handle.center().y});
    EXPECT_EQ(window.rect("header/0").width, width + 20) << from_border;
  }
  EXPECT_EQ(window.state.events, Events());
}

TEST(Table, ResizesColumnsByPointerAndKeys) {
  Harness<Grid> window(view);
  const TableState& state = window.state.state;
  // The button is still down after drag_by, which answers where the pointer is, so Escape can
  // cancel the drag before the release.
  weft::Point pointer = drag_by(window, "header/0/resize", -50);
  EXPECT_EQ(window.rect("rows/0/0").width, 150);
  window.key(Key::Escape);
  release(window, pointer);
  EXPECT_TRUE(state.widths.empty());

  // 200 - 190 would leave 10, but a column stops at its least width, 48.
  release(window, drag_by(window, "header/0/resize", -190));
  EXPECT_EQ(window.rect("header/0").width, 48);
  // A cancelled drag returns to the width stored before it, not to the column's growing width.
  pointer = drag_by(window, "header/0/resize", 30);
  window.key(Key::Escape);
  release(window, pointer);
  EXPECT_EQ(state.column_width("0"), 48);

  window.focus("header/0");
  // One key step is 16 points: 48 + 16 = 64.
  window.key(Key::Right, kShift);
  EXPECT_EQ(state.column_width("0"), 64);
  // A double click on the handle drops the chosen width, and the column grows to 200 again.
  double_click(window, "header/0/resize");
  EXPECT_EQ(window.rect("header/0").width, 200);
  EXPECT_EQ(window.state.events, Events());
}

TEST(Table, TakesACellCursorAndAnEditorAndScrollsSidewaysWithItsHeader) {
  Harness<Grid> window(view, {.columns = 12, .column = 0});
  // The press puts the cell cursor in column 2, and seven times Right takes it to column 9.
  window.click("rows/1/2");
  for (int step = 0; step < 7; ++step) window.key(Key::Right);
  window.key(Key::Down);
  window.settle();
  // Column 9 lay beyond the right edge, so it is scrolled in just far enough to end at it, and its
  // header with it.
  EXPECT_EQ(window.box("rows/2/9").right(), 400);
  EXPECT_EQ(window.box("header/9").right(), 400);
  EXPECT_TRUE(window.node("rows/2/9").visual.cold->outline);

  // The first Enter opens the editor. The second goes to the input and saves, so it does not reach
  // the table.
  window.key(Key::Enter);
  window.type("new");
  window.key(Key::Enter);
  window.settle();
  EXPECT_EQ(window.focused(), "grid");
  EXPECT_EQ(window.state.events, (Events{"select 1", "select 2", "saved new"}));

  double_click(window, "rows/4/8");
  window.settle();
  // The editor fills its cell without widening the column.
  EXPECT_EQ(window.rect("rows/4/8").width, 100);
  EXPECT_EQ(window.focused(), "input");
}

}  // namespace
}  // namespace weft_kit::table
