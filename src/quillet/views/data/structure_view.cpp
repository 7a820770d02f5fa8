#include "quillet/views/data/structure_view.h"

#include <algorithm>

#include <fmt/core.h>

#include "quillet/views/data/value_table.h"
#include "quillet/views/data/value_text.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/wording.h"

namespace quillet::views {
namespace {

using weft_kit::table::Cell;
using weft_kit::table::Width;

enum class Field : std::uint8_t { Position, Name, Type, Nullable, Default, Key };

std::vector<TableColumn> structure_columns() {
  return {{.key = "position",
           .title = "#",
           .width = Width::fixed(48),
           .resizable = false,
           .align = el::Align::End},
          {.key = "name", .title = "Column", .width = Width::grow(2), .min_width = 120},
          {.key = "type", .title = "Type", .width = Width::grow(2), .min_width = 110},
          {.key = "nullable", .title = "Nullable", .width = Width::fixed(84)},
          {.key = "default", .title = "Default", .width = Width::grow(3), .min_width = 110},
          {.key = "key", .title = "Key", .width = Width::fixed(124)}};
}

Cell key_cell(const Kit& kit, const TableInfo& table, const ColumnInfo& column) {
  const auto found = std::ranges::find(table.primary_key, column.name);
  if (found == table.primary_key.end()) return {};
  const std::size_t size = table.primary_key.size();
  const std::string text =
      size == 1 ? "Primary"
                : fmt::format("Primary {}/{}", found - table.primary_key.begin() + 1, size);
  return {.element = badge(kit, text, kit.palette.info, &icons::kKey)};
}

Cell structure_cell(const Kit& kit, const TableInfo& table, std::size_t row, Field field) {
  const ColumnInfo& column = table.columns[row];
  switch (field) {
    case Field::Position:
      return {.text = std::to_string(row + 1), .color = kit.palette.text_faint, .mono = true};
    case Field::Name: return {.text = value_preview(column.name), .mono = true};
    case Field::Type: return {.text = value_preview(column.data_type), .mono = true, .muted = true};
    case Field::Nullable:
      return {.text = column.nullable ? "Yes" : "No", .muted = !column.nullable};
    case Field::Default:
      if (!column.default_value) return {.text = "—", .color = kit.palette.text_faint};
      return {.text = value_preview(*column.default_value), .mono = true, .muted = true};
    case Field::Key: return key_cell(kit, table, column);
  }
  std::unreachable();
}

std::size_t column_count(const App& app) {
  const TableInfo* table = app.open_table_info();
  return table ? table->columns.size() : 0;
}

El columns_table(const App& app, const Kit& kit) {
  auto style = value_table_style(kit);
  style.text = kit.small;
  style.row_height = 30;
  return Table(app, &App::structure_table, column_count,
               [](const App&, std::size_t row) { return fmt::format("column{}", row); })
      .name("Columns of " + app.grid.open_table->name)
      .style(std::move(style))
      .striped()
      .columns(structure_columns())
      .cell([&kit](const App& later, std::size_t row, std::size_t field) {
        return structure_cell(kit, *later.open_table_info(), row, static_cast<Field>(field));
      })
      .build(kit)
      .no_motion();
}

El summary_bar(const Kit& kit, const SchemaInfo& schema, const TableInfo& table) {
  const bool is_view = table.kind == TableKind::View;
  std::string facts =
      (is_view ? "View · " : "Table · ") + count_text(table.columns.size(), "column");
  if (table.row_estimate > 0) facts += " · about " + count_text(*table.row_estimate, "row");
  if (!is_view && table.primary_key.empty()) facts += " · no primary key";

  El name = el::text(value_preview(table_name(schema, table.id))).font(kit.body_strong);
  return control_bar()
      .key("structure-summary")
      .child(el::icon(is_view ? icons::kView : icons::kTable, 16).color(kit.palette.icon_muted))
      .child(name.color(kit.palette.text_base).truncate())
      .child(bar_text(kit, std::move(facts)));
}

}  // namespace

El structure_view(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  const TableInfo* table = app.open_table_info();
  El view =
      el::column(summary_bar(kit, *app.schema, *table), divider(kit), columns_table(app, kit));
  view.key("structure-of-" + data_key(table_name(*app.schema, table->id)));
  return el::column(view.w_full().grow().min_h(0));
}

}  // namespace quillet::views
