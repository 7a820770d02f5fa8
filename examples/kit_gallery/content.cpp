/*
 * Builds the gallery's pages for tables and for highlighted code. The tables hold no rows: they
 * ask for keys and cells by row number, and the callbacks compute these from the number and the
 * state. Sorting and the cell cursor therefore live in the state alone, which the handlers change
 * and the next build reads. The code page runs each sample through the highlighter and colours it
 * by the kit's theme.
 */
#include <fmt/format.h>

#include "gallery.h"
#include "weft_kit/syntax/highlighter.h"
#include "weft_kit/table/table.h"

namespace gallery {
namespace {

using table::Cell;
using table::Table;
using table::Width;

constexpr std::size_t kOrders = 100'000;
constexpr std::size_t kSheetColumns = 30;

/// Every column rises with the order's number, so sorting is a matter of direction.
std::size_t order_at(const Gallery& app, std::size_t row) {
  // No sort counts as ascending. Ascending, row 0 is order 1; descending, row 0 is order 100,000
  // and the last row, 99,999, is order 1.
  const bool reversed = app.orders.sort && app.orders.sort->direction == table::SortDir::Desc;
  return reversed ? kOrders - row : row + 1;
}

Cell order_cell(const Gallery& app, std::size_t row, std::size_t column) {
  const std::size_t order = order_at(app, row);
  if (column == 0) return {.text = std::to_string(order), .mono = true, .muted = true};
  // Padding to six digits, as many as the largest order has, makes the names sort as text in the
  // order of the numbers.
  if (column == 1) return {.text = fmt::format("Customer {:06}", order)};
  // The total still rises where the cents wrap: order 99 gives 693.99 and order 100 gives 700.00.
  if (column == 2) return {.text = fmt::format("{}.{:02}", order * 7, order % 100), .mono = true};
  // Every third order has a long note, so long and short texts are mixed in one column.
  if (order % 3 != 0) return {.text = "None", .muted = true, .italic = true};
  return {.text =
              "Leave it with the neighbour at number twelve if nobody answers the door, please"};
}

El orders_table(const Gallery& app, const Kit& kit) {
  // The key is the order's number and not its row, so it stays with the order when the direction
  // turns: order 1 has the key 1 in the first row as well as in the last.
  const auto key = [](const Gallery& now, std::size_t row) {
    return std::to_string(order_at(now, row));
  };
  // The rows' version is the order in the first row, 1 or 100,000, so it changes exactly when the
  // rows turn round. Going from no sort to an ascending one leaves it at 1, as the rows stay the
  // same.
  return Table(
             app, &Gallery::orders, [](const Gallery&) { return kOrders; }, key)
      .columns({{.key = "number",
                 .title = "#",
                 .width = Width::fixed(72),
                 .resizable = false,
                 .align = el::Align::End},
                {.key = "customer", .title = "Customer", .sortable = true, .icon = kit.icons.lock},
                {.key = "total",
                 .title = "Total",
                 .width = Width::fixed(120),
                 .sortable = true,
                 .align = el::Align::End},
                {.key = "note", .title = "Note", .width = Width::grow(1.5f)}})
      .cell(order_cell)
      .rows_version(order_at(app, 0))
      .name("Orders")
      .striped()
      .build(kit);
}

// Returns true for both arrows, even at an edge where the column stays put, and false for other
// keys, which change nothing.
bool move_sheet_column(Gallery& app, const weft::KeyEvent& event, Tx& tx) {
  if (event.key == weft::Key::Left) {
    // The comparison is subtracted as 0 or 1, so the unsigned column stops at 0 and does not wrap.
    app.sheet_column -= app.sheet_column > 0;
  } else if (event.key == weft::Key::Right) {
    // Stops at column 29, the last of the 30.
    app.sheet_column += app.sheet_column + 1 < kSheetColumns;
  } else {
    return false;
  }
  // The text has to match the column keys that sheet_table makes from the same index.
  app.sheet.reveal_column(std::to_string(app.sheet_column), tx);
  return true;
}

/// Wider than the window, with a cell cursor.
El sheet_table(const Gallery& app, const Kit& kit) {
  // 30 columns of 88 points make 2640, against a window that opens 1200 wide.
  std::vector<table::TableColumn> columns;
  for (std::size_t column = 0; column < kSheetColumns; ++column) {
    columns.push_back({.key = std::to_string(column),
                       .title = fmt::format("× {}", column + 1),
                       .width = Width::fixed(88),
                       .align = el::Align::Center});
  }
  const auto key = [](const Gallery&, std::size_t row) { return std::to_string(row); };
  return Table(
             app, &Gallery::sheet, [](const Gallery&) { return 200; }, key)
      .columns(std::move(columns))
      .cell([key](const Gallery& now, std::size_t row, std::size_t column) {
        // The cursor is in two parts: the table's own state holds the key of the row, and the
        // gallery holds the column. A cell is marked only if both match, so a press has to store
        // the column through on_cell_press.
        return Cell{.text = std::to_string((row + 1) * (column + 1)),
                    .mono = true,
                    .cursor = column == now.sheet_column && now.sheet.cursor == key(now, row)};
      })
      .on_cell_press([](Gallery& now, std::size_t, std::size_t at) { now.sheet_column = at; })
      .on_key(move_sheet_column)
      .name("Multiplication table")
      .build(kit);
}

// The first text is both the language name given to the highlighter and the caption shown over the
// block, so changing it changes both.
constexpr std::pair<const char*, const char*> kSamples[] = {
    {"sql",
     "-- Regulars\nSELECT \"name\", count(*)::integer\nFROM orders WHERE total > $1\n"
     "  AND note <> 'it''s' OR NULL;"},
    {"tsx",
     "const Row = (n: number) => (\n  <li key={n} title=\"row\">\n"
     "    <Cell>{`#${n + 1}`}</Cell>\n  </li>);"},
    {"json", "{\n  \"name\": \"kit\", \"size\": 1.5e3,\n  \"tags\": [true, null]\n}"},
    {"rust", "fn first<'a>(s: &'a str) -> char {\n    println!(r#\"{s}\"#); // all\n    'x'\n}"},
    {"swift", "@main struct Tool {\n  let limit: Int? = nil\n  func run() { print(\"go\") }\n}"},
    {"go", "type Job struct { Name string }\nfunc main() {\n  fmt.Println(`raw`, iota)\n}"},
    {"python", "@cache\ndef area(r: float):\n    return f\"{PI * r ** 2} m²\"\n# no more"},
    {"sh", "for f in *.txt; do\n  LANG=C sort \"$f\" | head -n 3\n  echo $(date) # when\ndone"},
    {"css", ".card:hover {\n  color: #1a7493 !important;\n  margin: -4px var(--gap);\n}"},
    {"html", "<!-- Greeting -->\n<p class=\"hi\">Tea &amp; cake</p>\n<script>\nstart(1)</script>"},
    {"yaml", "server: &main\n  port: 8080 # default\n  motd: |\n    Welcome back"},
    {"diff", "@@ -1,2 +1,2 @@\n unchanged\n-the old line\n+the new line"}};

}  // namespace

// Stacks the tables without page(), which would put padding and a scrolling column around them.
El tables_page(const Gallery& app, const Kit& kit, Overlays&) {
  El rule = el::row().h(1).fill(kit.palette.border_weak);
  return el::column(orders_table(app, kit), std::move(rule), sheet_table(app, kit));
}

El code_page(const Gallery&, const Kit& kit, Overlays&) {
  const auto theme = syntax::SyntaxTheme::from_kit(kit);
  El blocks = el::row().flex_wrap().gap(12);
  for (const auto& [language, source] : kSamples) {
    // The spans are computed from the very text they are laid over, and the two have to stay the
    // same for the colours to fall on the right words.
    El code = el::rich(source, theme.spans(*syntax::highlight(language, source)));
    blocks.child(el::column(el::text(language).font(kit.small_strong).color(kit.palette.text_muted),
                            code.font(kit.mono).color(kit.palette.text_base))
                     .w(284)
                     .padding(12)
                     .gap(6)
                     .radius(kit.radii.md)
                     .fill(kit.palette.layer_01));
  }
  return page().child(std::move(blocks));
}

}  // namespace gallery
