#include "quillet/application/screens.h"

#include "quillet/model/jobs.h"
#include "quillet/ops/agents.h"
#include "quillet/ops/connections.h"
#include "quillet/ops/grid.h"
#include "quillet/ops/pump.h"
#include "quillet/ops/sheet.h"
#include "quillet/ops/sql.h"

namespace quillet {
namespace {

using state::View;

constexpr std::string_view kCopiedLine =
    "DATABASE_URL=\"postgresql://billing_app:n9wl%26rfoy@billing-prod.acme.internal:5432/"
    "billing?sslmode=require\"";
constexpr std::string_view kRefusedUrl =
    "postgres://analytics:plumb@db-staging.acme.internal:5432/events";
constexpr std::string_view kProduction = "7a110000-0000-4000-8000-000000000001";
constexpr std::string_view kLocalShop = "7a110000-0000-4000-8000-000000000003";

ConnectionId connection_id(std::string_view text) {
  return {*base::Uuid::parse(text)};
}

void open(App& app, std::string table) {
  ops::open_table(app, {"public", std::move(table)});
  ops::pump(app);
}

void data(App& app) {
  open(app, "users");
  app.grid.table_state.select("r2");
  app.grid.cursor_cell = state::Cell{2, "email"};
}

void structure(App& app) {
  open(app, "users");
  app.view = View::Structure;
}

void sql(App& app) {
  app.view = View::Sql;
  ops::run_sql(app);
}

void access(App& app) {
  app.view = View::Access;
  app.access.expanded_tables.insert("public.users");
}

void approvals(App& app) {
  open(app, "orders");
  app.approvals_pane.set_shown(true);
}

void activity(App& app) {
  app.view = View::Activity;
  if (app.activity.row_keys.size() > 2) app.activity.table_state.select(app.activity.row_keys[2]);
}

void agents(App& app) {
  app.view = View::Agents;
  // A token made in the user's own store would let an agent in: only the sample data shows one.
  if (app.jobs.backend().runtime()) return;
  app.agents.token_name.replace_text("claude-code-laptop");
  ops::create_token(app);
}

void add_clipboard(App& app) {
  ops::new_connection(app);
  ops::offer_clipboard(app, kCopiedLine);
}

void add_connected(App& app) {
  ops::new_connection_from_url(app, kCopiedLine);
}

void add_connecting(App& app) {
  add_connected(app);
  ++app.form.test_generation;  // So that the answer is dropped.
}

void add_error(App& app) {
  ops::new_connection_from_url(app, kRefusedUrl);
}

void add_manual_postgres(App& app) {
  ops::manual(app, Dialect::Postgres);
  app.form.user_edit.replace_text("postgres");
  app.form.database_edit.replace_text("acme_dev");
  ops::test_connection(app);
}

void add_manual_sqlite(App& app) {
  ops::manual(app, Dialect::Sqlite);
  app.form.path_edit.replace_text("~/code/acme/dev.sqlite");
  ops::test_connection(app);
}

void add_dropped_file(App& app) {
  const std::string paths[] = {"/home/me/code/shop/inventory.sqlite3"};
  ops::drop_files(app, paths);
}

void edit_connection(App& app) {
  ops::edit_connection(app, connection_id(kProduction));
}

void agent_nudge(App& app) {
  // Every other screen only reads the store, so this one must not add to real connections.
  if (app.jobs.backend().runtime()) return;
  ops::new_connection_from_url(app, "postgres://postgres@localhost:5432/acme_dev");
  ops::save_connection(app);
  while (ops::pump(app)) continue;
}

void edit_cell(App& app) {
  open(app, "users");
  app.grid.table_state.select("r3");
  ops::begin_edit(app, 3, "plan");
  app.grid.cell_editor.replace_text("team");
}

void insert(App& app) {
  open(app, "products");
  ops::open_insert(app);
}

void local(App& app) {
  ops::open_connection(app, connection_id(kLocalShop));
}

constexpr Screen kScreens[] = {
    {"data", data},
    {"structure", structure},
    {"sql", sql},
    {"access", access},
    {"approvals", approvals},
    {"activity", activity},
    {"agents", agents},
    {"add-start", ops::new_connection},
    {"add-clipboard", add_clipboard},
    {"add-connecting", add_connecting},
    {"add-connected", add_connected},
    {"add-error", add_error},
    {"add-manual-postgres", add_manual_postgres},
    {"add-manual-sqlite", add_manual_sqlite},
    {"add-dropped-file", add_dropped_file},
    {"edit-connection", edit_connection},
    {"agent-nudge", agent_nudge},
    {"edit-cell", edit_cell},
    {"insert", insert},
    {"local", local},
};

}  // namespace

std::span<const Screen> screens() {
  return kScreens;
}

}  // namespace quillet
