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

/// Tables or views: a header, then the matching members unless it is collapsed.
struct TableSection {
  bool views = false;
  bool collapsed = false;
  std::vector<std::uint32_t> members;

  std::size_t rows() const { return 1 + (collapsed ? 0 : members.size()); }
};

/// The rows below the filter: each section that has members, tables first. A section with none
/// would list nothing under its header. Built once per view call and shared by the rows that the
/// list builds on demand.
struct TableRows {
  SchemaInfo schema;
  std::vector<TableSection> sections;

  std::size_t count() const {
    std::size_t rows = 0;
    for (const TableSection& section : sections) rows += section.rows();
    return rows;
  }

  /// The section that `row` is in, and its table unless the row is the section's header.
  std::pair<const TableSection*, const TableInfo*> at(std::size_t row) const {
    for (const TableSection& section : sections) {
      if (row < section.rows())
        return {&section, row == 0 ? nullptr : &schema.tables()[section.members[row - 1]]};
      row -= section.rows();
    }
    return {nullptr, nullptr};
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
  if (!app.schema) return rows;
  rows->schema = *app.schema;
  TableSection tables{.views = false, .collapsed = app.tables_collapsed};
  TableSection views{.views = true, .collapsed = app.views_collapsed};
  const std::string_view filter = base::utf8::trim(app.table_filter.text());
  const auto& all = rows->schema.tables();
  for (std::uint32_t index = 0; index < all.size(); ++index) {
    // Names are made only while filtering: the view runs on every change of the window.
    if (!filter.empty() && !matches(rows->schema.display_name(all[index].id), filter)) continue;
    (all[index].kind == TableKind::View ? views : tables).members.push_back(index);
  }
  for (TableSection* section : {&tables, &views}) {
    if (!section->members.empty()) rows->sections.push_back(std::move(*section));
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
  for (const ConnectionConfig& connection : app.connections) {
    El row = connection_row(app, connection, kit);
    // With none open, the keyboard starts on the first, where a person would begin.
    if (!app.current && &connection == &app.connections.front()) row.focus_start();
    section.row(std::move(row));
  }
  // A count of none would stand beside an empty list and the welcome that says as much.
  if (!app.connections.empty()) section.count(app.connections.size());
  return section.build(kit);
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

std::string header_key(const TableSection& section) {
  return section.views ? "views-header" : "tables-header";
}

El header_row(const TableSection& section, const Kit& kit) {
  SidebarHeader header(section.views ? "Views" : "Tables");
  header.count(section.members.size()).collapsed(section.collapsed);
  header.on_toggle([views = section.views](App& later) { ops::toggle_table_list(later, views); });
  return header.build(kit).key(header_key(section));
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
  // The page beside it says why, with the way to try again.
  if (app.schema_error)
    return el::column(note(kit, "The tables couldn't be read."))
        .key("tables-unread")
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
  // with no list at all, in the page's own notice, where its action is. With no connection open,
  // it starts in the connections above.
  const bool nothing = rows->sections.empty();
  if ((app.view != View::Data || !app.grid.open_table) && !nothing) bar.focus_start();
  if (nothing) {
    bar.child(schema_status(app, kit));
  } else {
    const auto key = [rows](const App& later, std::size_t row) -> std::string {
      const auto [section, table] = rows->at(row);
      if (table)
        return data_key(later.schema ? table_name(*later.schema, table->id) : table->id.name);
      return section ? header_key(*section) : std::string();
    };
    const auto build = [rows, &kit](const App& later, std::size_t row) -> El {
      const auto [section, table] = rows->at(row);
      if (!section) return el::column();
      if (!table || !later.schema) return header_row(*section, kit);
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
