#include "quillet/views/shell/sidebar.h"

#include <memory>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "quillet/ops/connections.h"
#include "quillet/ops/grid.h"
#include "quillet/ops/keys.h"
#include "quillet/ops/sheet.h"
#include "quillet/ops/visible_text.h"
#include "quillet/update/update.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/wording.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/text_input.h"
#include "weft_kit/shell/sidebar.h"

namespace quillet::views {
namespace {

using state::View;
using weft_kit::IconButton;
using weft_kit::shell::SidebarHeader;
using weft_kit::shell::SidebarRow;
using weft_kit::shell::SidebarSection;

/// The rows below the filter: a header, then the matching tables; a header, then the matching
/// views. Built once per view call and shared by the rows that the list builds on demand.
struct TableRows {
  SchemaInfo schema;
  std::vector<std::uint32_t> tables;
  std::vector<std::uint32_t> views;
  bool tables_collapsed = false;
  bool views_collapsed = false;

  std::size_t shown_tables() const { return tables_collapsed ? 0 : tables.size(); }
  std::size_t shown_views() const { return views_collapsed ? 0 : views.size(); }
  std::size_t count() const { return 2 + shown_tables() + shown_views(); }
  /// The second header's row.
  std::size_t views_header() const { return 1 + shown_tables(); }

  const TableInfo* table_at(std::size_t row) const {
    if (row == 0 || row == views_header() || row >= count()) return nullptr;
    const std::uint32_t index =
        row < views_header() ? tables[row - 1] : views[row - views_header() - 1];
    return &schema.tables()[index];
  }
};

bool matches(std::string_view name, std::string_view filter) {
  if (filter.empty()) return true;
  if (filter.size() > name.size()) return false;
  for (std::size_t at = 0; at + filter.size() <= name.size(); ++at) {
    std::size_t same = 0;
    while (same < filter.size() &&
           base::ascii::to_lower(name[at + same]) == base::ascii::to_lower(filter[same]))
      ++same;
    if (same == filter.size()) return true;
  }
  return false;
}

std::shared_ptr<const TableRows> table_rows(const App& app) {
  auto rows = std::make_shared<TableRows>();
  rows->tables_collapsed = app.tables_collapsed;
  rows->views_collapsed = app.views_collapsed;
  if (!app.schema) return rows;
  rows->schema = *app.schema;
  const std::string_view filter = base::utf8::trim(app.table_filter.text());
  const auto& tables = rows->schema.tables();
  for (std::uint32_t index = 0; index < tables.size(); ++index) {
    // Names are made only while filtering: the view runs on every change of the window.
    if (!filter.empty() && !matches(rows->schema.display_name(tables[index].id), filter)) continue;
    (tables[index].kind == TableKind::View ? rows->views : rows->tables).push_back(index);
  }
  return rows;
}

El edit_button(const ConnectionConfig& connection, const Kit& kit) {
  return IconButton(icons::kPencil)
      .label("Edit " + connection.name)
      .help("Edit the connection")
      .on_press([id = connection.id](App& later) { ops::edit_connection(later, id); })
      .build(kit)
      .key("edit-connection");
}

El connection_row(const App& app, const ConnectionConfig& connection, const Kit& kit) {
  const bool current = app.current == connection.id;
  const ConnectionId id = connection.id;
  SidebarRow row(ops::visible_text(connection.name));
  row.selected(current);
  row.subtitle(fmt::format("{} · {}", engine_name(connection), env_name(connection.env)));
  if (connection.env == EnvTag::Production) {
    // Red wherever it shows, so that nobody takes it for a copy.
    const Color red = kit.palette.danger.text;
    row.avatar(el::icon(engine_icon(connection.dialect), 16).color(red)).subtitle_color(red);
  } else {
    row.icon(engine_icon(connection.dialect));
  }
  row.on_select([id](App& later) { ops::open_connection(later, id); });
  row.on_double_click([id](App& later) { ops::edit_connection(later, id); });
  if (current) row.trailing(edit_button(connection, kit));
  El built = row.height(40).build(kit);
  built.on_secondary_press([id](App&, const weft::el::PointerEvent& event, Tx& tx) {
    ops::connection_menu(id, event.window, tx);
  });
  return built.key(connection.id.text())
      .label(fmt::format("{}, {} {}", connection.name, env_name(connection.env),
                         engine_name(connection)));
}

El connections_section(const App& app, const Kit& kit) {
  El add = IconButton(icons::kPlus)
               .label("New connection")
               .help("New connection")
               .shortcut("cmd+n")
               .on_press([](App& later, Tx& tx) { ops::open_new_sheet(later, tx); })
               .build(kit)
               .key("new-connection");
  SidebarSection section("Connections");
  section.key("connections").action(std::move(add));
  for (const ConnectionConfig& connection : app.connections)
    section.row(connection_row(app, connection, kit));
  return section.count(app.connections.size()).build(kit);
}

El table_filter(const App& app, const Kit& kit) {
  weft_kit::TextInput field(app.table_filter);
  field.label("Filter tables")
      .placeholder("Filter tables")
      .icon(icons::kSearch)
      .width(std::nullopt);
  field.on_edit([](App& later) -> TextEdit& { return later.table_filter; });
  field.clearable(!app.table_filter.text().empty()).on_action(ops::clear_table_filter);
  return el::column(field.build(kit).key("table-filter")).key("filter-row").w_full().px(8).py(4);
}

El header_row(const TableRows& rows, std::size_t row, const Kit& kit) {
  const bool views = row != 0;
  SidebarHeader header(views ? "Views" : "Tables");
  header.count(views ? rows.views.size() : rows.tables.size());
  header.collapsed(views ? rows.views_collapsed : rows.tables_collapsed);
  header.on_toggle([views](App& later) { ops::toggle_table_list(later, views); });
  return header.build(kit).key(views ? "views-header" : "tables-header");
}

El table_row(const App& app, const TableInfo& table, const Kit& kit) {
  const std::string name = table_name(*app.schema, table.id);
  const bool open = app.grid.open_table == table.id;
  SidebarRow row(name);
  row.icon(table.kind == TableKind::View ? icons::kView : icons::kTable).selected(open);
  if (table.row_estimate && *table.row_estimate >= 0)
    row.detail(compact_count(static_cast<std::uint64_t>(*table.row_estimate)));
  row.on_select([id = table.id](App& later) { ops::open_table(later, id); });
  El built = row.build(kit).key(data_key(name));
  if (!table.row_estimate) return built;
  return built.help(fmt::format(
      "{} · about {}", name, count_text(static_cast<std::uint64_t>(*table.row_estimate), "row")));
}

El schema_status(const App& app, const Kit& kit) {
  if (app.schema_error)
    return el::column(note(kit, ops::visible_text(*app.schema_error)))
        .key("schema-error")
        .w_full()
        .px(12)
        .py(8);
  if (app.schema_loading && !app.schema) return loading_state(kit, "Reading tables…");
  if (!app.current) return el::column().key("no-schema");
  // With nothing to filter, a filter's words would send the reader looking for one.
  if (app.schema && app.schema->tables().empty())
    return el::column(note(kit, "No tables or views.")).key("no-tables").w_full().px(12).py(8);
  return el::column(note(kit, "No tables match.")).key("no-match").w_full().px(12).py(8);
}

El nav_row(const App& app, const Kit& kit, View view, const char* key, const char* title,
           const Icon& icon) {
  SidebarRow row(title);
  row.icon(icon).selected(app.view == view);
  // A page picked here takes the keyboard, as a tab reached by its key does, so that the arrows
  // move through what it lists rather than staying on this row.
  row.on_select([view](App& later, Tx& tx) {
    ops::open_page(later, view);
    tx.focus_into(shown_view(later));
  });
  return row.build(kit).key(key);
}

}  // namespace

El sidebar(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  std::shared_ptr<const TableRows> rows = table_rows(app);
  weft_kit::shell::Sidebar bar({.header_top = 4});
  bar.label("Connections and tables").header(connections_section(app, kit));
  if (app.current) bar.header(table_filter(app, kit));

  // The keyboard starts in the rows of the open table, and in the table list while none is open;
  // with no list at all, in the page's own notice, where its action is.
  const bool nothing = rows->tables.empty() && rows->views.empty();
  if ((app.view != View::Data || !app.grid.open_table) && !nothing) bar.focus_start();
  if (nothing) {
    bar.child(schema_status(app, kit));
  } else {
    const auto key = [rows](const App& later, std::size_t row) -> std::string {
      if (const TableInfo* table = rows->table_at(row))
        return data_key(later.schema ? table_name(*later.schema, table->id) : table->id.name);
      return row == 0 ? "tables-header" : "views-header";
    };
    const auto build = [rows, &kit](const App& later, std::size_t row) -> El {
      const TableInfo* table = rows->table_at(row);
      if (!table || !later.schema) return header_row(*rows, row, kit);
      return table_row(later, *table, kit);
    };
    bar.rows({rows->count(), key, build});
  }
  bar.footer(divider(kit).mb(4));
  if (auto row = update::footer(app, kit)) bar.footer(*std::move(row));
  bar.footer(nav_row(app, kit, View::Agents, "nav-agents", "Agents", icons::kAgent));
  // With no menu bar, the application's menu items are a pop-up beside the last row.
  bar.footer(el::row(el::column(nav_row(app, kit, View::Activity, "nav-activity", "Activity",
                                        icons::kActivity))
                         .grow(),
                     update::menu_button(kit))
                 .key("footer-end")
                 .w_full()
                 .items_center());
  return bar.build(kit).key("sidebar");
}

}  // namespace quillet::views
