/*
 * Lays out the open table's definition from top to bottom: a summary bar, a table with one row per
 * column and, where there are any, a table of indexes and constraints. The row counts and cell
 * callbacks read the open table again from the app they are passed, rather than keeping the
 * TableInfo used for the build. Cells are chosen by position, so the order of a column list and
 * that of its field enum have to agree. Names, types and definitions go through value_preview,
 * which keeps a cell to one line.
 */
#include "quillet/views/data/structure_view.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/utf8.h"
#include "quillet/views/data/value_table.h"
#include "quillet/views/data/value_text.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/wording.h"

namespace quillet::views {
namespace {

using weft_kit::table::Cell;
using weft_kit::table::Width;

// The order is that of structure_columns, as the cell callback casts a column's index straight to
// a Field: index 3 is Nullable in both. A column added, moved or removed in one has to change in
// the other.
enum class Field : std::uint8_t { Position, Name, Type, Nullable, Default, Key };

/// Wide enough for the longest of the column's texts, up to `most`: a type such as
/// "timestamp with time zone" reads whole rather than giving way to the other columns.
float fitting_width(const TableInfo& table, std::string ColumnInfo::* text, float least,
                    float most) {
  std::size_t longest = 0;
  for (const ColumnInfo& column : table.columns) {
    // Measures the preview rather than the stored text, because the preview is what the cell draws
    // and a cut changes its length.
    longest = std::max(longest, base::utf8::count(value_preview(column.*text)));
  }
  // The 24 characters of "timestamp with time zone" need 24 * 7.25 + 20 = 194, within the type
  // column's 110 to 240. From 31 characters on the upper limit holds, and a table without columns
  // gets `least`.
  return std::clamp(mono_width(longest), least, most);
}

std::vector<TableColumn> structure_columns(const TableInfo& table) {
  return {{.key = "position",
           .title = "#",
           .width = Width::fixed(48),
           .resizable = false,
           .align = el::Align::End},
          {.key = "name",
           .title = "Column",
           .width = Width::grow(2),
           .min_width = fitting_width(table, &ColumnInfo::name, 120, 240)},
          {.key = "type",
           .title = "Type",
           .width = Width::grow(2),
           .min_width = fitting_width(table, &ColumnInfo::data_type, 110, 240)},
          {.key = "nullable", .title = "Nullable", .width = Width::fixed(84)},
          {.key = "default", .title = "Default", .width = Width::grow(3), .min_width = 110},
          {.key = "key", .title = "Key", .width = Width::fixed(124)}};
}

/// The table's primary key, which the engines list among its unique indexes.
bool is_primary_key(const TableInfo& table, const quillet_policy::schema::IndexInfo& index) {
  // The lists are compared in order, so a unique index on (b, a) is not the primary key (a, b).
  // The test for an empty key keeps an index that lists no columns from matching a table that has
  // no primary key.
  return index.kind == quillet_policy::schema::IndexInfo::Kind::Unique && !index.reads_any_column &&
         !table.primary_key.empty() && index.columns == table.primary_key;
}

// Membership of the primary key is looked up first, so a key column that also has a unique index
// of its own shows only the "Primary" badge.
Cell key_cell(const Kit& kit, const TableInfo& table, const ColumnInfo& column) {
  const auto found = std::ranges::find(table.primary_key, column.name);
  if (found == table.primary_key.end()) {
    // A column that no two rows share, by a unique index or constraint of its own.
    const bool unique = std::ranges::any_of(table.indexes, [&](const auto& index) {
      // The index must consist of this column alone: one over (a, b) leaves either free to repeat,
      // so neither gets the badge from it.
      return index.kind == quillet_policy::schema::IndexInfo::Kind::Unique &&
             !index.reads_any_column && index.columns == std::vector{column.name};
    });
    if (!unique) return {};
    return {.element = badge(kit, "Unique", neutral_tone(kit))};
  }
  // A composite key shows the column's place in it: for the key (tenant, id), `id` is found at
  // offset 1 and reads "Primary 2/2".
  const std::size_t size = table.primary_key.size();
  const std::string text =
      size == 1 ? "Primary"
                : fmt::format("Primary {}/{}", found - table.primary_key.begin() + 1, size);
  return {.element = badge(kit, text, kit.palette.info, &icons::kKey)};
}

/// How each engine names a column that counts up by itself.
std::string_view counted_text(Dialect dialect) {
  switch (dialect) {
    case Dialect::Postgres: return "identity";
    case Dialect::MySql: return "auto_increment";
    case Dialect::Sqlite: return "rowid";
  }
  // The switch has no default, so a new Dialect needs a case of its own; reaching this line is
  // undefined behaviour.
  std::unreachable();
}

// `row` indexes table.columns directly, so it has to be below the count that column_count gives
// for the same app.
Cell structure_cell(const Kit& kit, const TableInfo& table, std::size_t row, Field field,
                    Dialect dialect) {
  const ColumnInfo& column = table.columns[row];
  switch (field) {
    case Field::Position:
      return {.text = std::to_string(row + 1), .color = kit.palette.text_faint, .mono = true};
    case Field::Name: return {.text = value_preview(column.name), .mono = true};
    case Field::Type: return {.text = value_preview(column.data_type), .mono = true, .muted = true};
    case Field::Nullable:
      return {.text = column.nullable ? "Yes" : "No", .muted = !column.nullable};
    case Field::Default:
      // What fills the column where a write leaves it out, or its value however it is written.
      if (column.made == ColumnInfo::Made::Generated) {
        // The prefix is added before the preview, so it counts towards the preview's limit of 200
        // characters and leaves 189 for the expression.
        return {.text = value_preview("generated: " + column.generated_as),
                .mono = true,
                .muted = true};
      }
      // An explicit default wins over the engine's word for counting; that word appears only where
      // there is no default to show.
      if (column.is_counted() && !column.default_value)
        return {.text = std::string(counted_text(dialect)), .mono = true, .muted = true};
      if (!column.default_value) return {.text = "—", .color = kit.palette.text_faint};
      return {.text = value_preview(*column.default_value), .mono = true, .muted = true};
    case Field::Key: return key_cell(kit, table, column);
  }
  std::unreachable();
}

// Without an open table there are no rows, so no row index is valid for the cell callback, which
// dereferences the table without a check.
std::size_t column_count(const App& app) {
  const TableInfo* table = app.open_table_info();
  return table ? table->columns.size() : 0;
}

// Needs an open table at build time, for both the name and the column list. The rows are taller
// than in value_table_style, 30 instead of 26.
El columns_table(const App& app, const Kit& kit) {
  auto style = value_table_style(kit);
  style.text = kit.small;
  style.row_height = 30;
  return Table(app, &App::structure_table, column_count,
               [](const App&, std::size_t row) { return fmt::format("column{}", row); })
      .name("Columns of " + app.grid.open_table->name)
      .style(std::move(style))
      .striped()
      .columns(structure_columns(*app.open_table_info()))
      .cell([&kit](const App& later, std::size_t row, std::size_t field) {
        // Table and dialect come from `later`, the app at the time of drawing, which needs a
        // current connection. The kit is held by reference and has to outlive the callback.
        return structure_cell(kit, *later.open_table_info(), row, static_cast<Field>(field),
                              later.current_connection()->dialect);
      })
      .build(kit)
      .no_motion();
}

// Matches the order of the columns listed in indexes_section, whose callback casts the index: 2 is
// Columns in both.
enum class IndexField : std::uint8_t { Kind, Name, Columns, References };

std::string_view kind_text(quillet_policy::schema::IndexInfo::Kind kind) {
  using enum quillet_policy::schema::IndexInfo::Kind;
  switch (kind) {
    case Index: return "Index";
    case Unique: return "Unique";
    case Check: return "Check";
    case ForeignKey: return "Foreign key";
  }
  std::unreachable();
}

// An empty list gives an empty string, which index_cell relies on to word an index made of
// expressions alone.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

Cell index_cell(const Kit& kit, const SchemaInfo& schema, const TableInfo& table,
                const quillet_policy::schema::IndexInfo& index, IndexField field) {
  using enum quillet_policy::schema::IndexInfo::Kind;
  switch (field) {
    case IndexField::Kind:
      // The primary key has to be tested before the kind, since its index is of kind Unique and
      // would otherwise read "Unique".
      return {.text = is_primary_key(table, index) ? "Primary key"
                                                   : std::string(kind_text(index.kind))};
    case IndexField::Name:
      if (index.name.empty()) return {.text = "—", .color = kit.palette.text_faint};
      return {.text = value_preview(index.name), .mono = true};
    case IndexField::Columns: {
      // A check's condition says more than the columns it reads.
      if (index.kind == Check && !index.definition.empty())
        return {.text = value_preview(index.definition), .mono = true, .muted = true};
      std::string text = value_preview(joined(index.columns));
      // Added after the preview, so a long column list cannot cut it off. An index on `email` and
      // an expression reads "email and an expression"; one with no plain columns reads "an
      // expression".
      if (index.reads_any_column) text += text.empty() ? "an expression" : " and an expression";
      return {.text = std::move(text), .mono = true, .muted = true};
    }
    case IndexField::References:
      if (!index.references) return {};
      // A reference to column `id` of `users` reads "users (id)"; a definition, where there is
      // one, follows after a comma.
      return {
          .text = value_preview(fmt::format(
              "{} ({}){}", table_name(schema, *index.references), joined(index.referenced_columns),
              index.definition.empty() ? "" : ", " + index.definition)),
          .mono = true,
          .muted = true};
  }
  std::unreachable();
}

std::size_t index_count(const App& app) {
  const TableInfo* table = app.open_table_info();
  return table ? table->indexes.size() : 0;
}

/// Its indexes and constraints, the primary key's among them; none where it has none.
std::optional<El> indexes_section(const App& app, const Kit& kit) {
  // Returning nothing, rather than an empty element, lets structure_view leave out the divider
  // above the section as well.
  const TableInfo* table = app.open_table_info();
  if (!table || table->indexes.empty()) return std::nullopt;
  auto style = value_table_style(kit);
  style.text = kit.small;
  style.row_height = 30;
  El indexes =
      Table(app, &App::structure_indexes, index_count,
            [](const App&, std::size_t row) { return fmt::format("index{}", row); })
          .name("Indexes and constraints of " + app.grid.open_table->name)
          .style(std::move(style))
          .striped()
          .columns(
              {{.key = "kind", .title = "Kind", .width = Width::fixed(112)},
               {.key = "name", .title = "Name", .width = Width::grow(2), .min_width = 120},
               {.key = "columns", .title = "Columns", .width = Width::grow(2), .min_width = 110},
               {.key = "references",
                .title = "References",
                .width = Width::grow(2),
                .min_width = 110}})
          .cell([&kit](const App& later, std::size_t row, std::size_t field) {
            const TableInfo& open = *later.open_table_info();
            return index_cell(kit, *later.schema, open, open.indexes[row],
                              static_cast<IndexField>(field));
          })
          .build(kit)
          .no_motion();
  const std::size_t count = table->indexes.size();
  El heading =
      bar_text(kit, fmt::format("{} {}", grouped(count),
                                count == 1 ? "index or constraint" : "indexes and constraints"));
  // The section takes two fifths of the height, and the table inside it grows into what the bar
  // and the divider leave.
  return el::column(control_bar().key("indexes-bar").child(std::move(heading)), divider(kit),
                    std::move(indexes).grow().min_h(0))
      .key("indexes")
      .w_full()
      .h_fraction(0.4f)
      .min_h(0);
}

El summary_bar(const Kit& kit, const SchemaInfo& schema, const TableInfo& table) {
  const bool is_view = table.kind == TableKind::View;
  std::string facts =
      (is_view ? "View · " : "Table · ") + count_text(table.columns.size(), "column");
  // An empty optional compares less than any number, so this one test covers a missing estimate as
  // well as zero or a negative one, and makes the dereference valid.
  if (table.row_estimate > 0) facts += " · about " + count_text(*table.row_estimate, "row");
  // The remark is for tables only; a view is not expected to have a primary key.
  if (!is_view && table.primary_key.empty()) facts += " · no primary key";

  const std::string shown = value_preview(table_name(schema, table.id));
  El name = el::text(shown).font(kit.body_strong).help(shown);
  // The facts keep their width: a long name is what gives way.
  El summary = el::text(std::move(facts)).key("facts").font(kit.small);
  return control_bar()
      .key("structure-summary")
      .child(el::icon(is_view ? icons::kView : icons::kTable, 16).color(kit.palette.icon_muted))
      .child(name.color(kit.palette.text_base).truncate().help_if_elided())
      .child(summary.color(kit.palette.text_muted));
}

}  // namespace

// Dereferences the schema and the open table without a check, so both have to be there before the
// call.
El structure_view(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  const TableInfo* table = app.open_table_info();
  El view = el::column(summary_bar(kit, *app.schema, *table), divider(kit),
                       columns_table(app, kit).grow().min_h(0));
  if (auto indexes = indexes_section(app, kit)) view.child(divider(kit)).child(*std::move(indexes));
  // The key carries the table's name, so opening another table gives a differently keyed view.
  // `view` is keyed last, then placed in an outer column that fills the width.
  view.key("structure-of-" + data_key(table_name(*app.schema, table->id)));
  return el::column(view.w_full().grow().min_h(0));
}

}  // namespace quillet::views
