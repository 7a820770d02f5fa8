#include "quillet_mcp/tools/describe.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/debug_quoted.h"
#include "base/try.h"
#include "quillet_data/quote.h"
#include "quillet_mcp/tools/lookup.h"
#include "quillet_mcp/tools/sanitize.h"

namespace quillet_mcp::tools {
namespace {

using namespace quillet_policy::model;
using namespace quillet_data;
using protocol::Json;

constexpr std::uint32_t usual_sample = 10;
constexpr std::uint32_t largest_sample = 50;

Ending allowed(const Json& answer, std::size_t rows) {
  return {{}, answer.dump(-1, ' ', false, Json::error_handler_t::replace), rows};
}

/// The table without its hidden columns. A hidden table is as unknown as a missing one.
Step<TableInfo> visible_table(const conns::Open& open, const std::string& text) {
  const SchemaInfo visible = quillet_policy::visible_schema(open.schema, open.config.policy);
  if (const TableInfo* table = find_table(visible, text)) return *table;
  return std::unexpected(Ending{
      {Ending::Kind::Denied, "unknown table " + base::debug_quoted(text)},
      fmt::format("unknown table \"{}\". Use the list_tables tool to see the tables you can query.",
                  text)});
}

Json table_facts(const TableInfo& table, const Policy& policy) {
  return {{"access", stored_name(policy.table_access(table.id))},
          {"kind", table.kind == TableKind::View ? "view" : "table"},
          {"row_estimate", table.row_estimate ? Json(*table.row_estimate) : Json()}};
}

Json column_facts(const TableInfo& table, const ColumnInfo& column, const Policy& policy,
                  const std::vector<std::string>& hidden) {
  const ColumnAccess access = policy.column_access(table.id, column.name);
  Json facts{{"access", stored_name(access.kind())},
             {"default", nullptr},
             {"name", column.name},
             {"nullable", column.nullable},
             {"primary_key", std::ranges::count(table.primary_key, column.name) > 0},
             {"type", column.data_type}};
  if (const auto& value = column.default_value) {
    facts["default"] =
        sanitize::column_default(*value, hidden, policy.allow_ddl, access.mask().has_value());
  }
  if (access.mask()) facts["mask"] = stored_name(*access.mask());
  return facts;
}

}  // namespace

Step<Ending> list_connections(State& state) {
  TRY_ASSIGN(const auto stored, state.connections());
  Json connections = Json::array();
  for (const auto& connection : *stored) {
    if (connection.policy.access == AgentAccess::Off) continue;
    connections.push_back({{"access", stored_name(lent_access(connection))},
                           {"dialect", stored_name(connection.dialect)},
                           {"environment", stored_name(connection.env)},
                           {"id", connection.id.text()},
                           {"name", connection.name}});
  }
  return allowed({{"connections", connections}}, connections.size());
}

Step<Ending> list_tables(State& state, Call& call) {
  TRY_ASSIGN(const conns::Open open, state.open(call));
  const SchemaInfo visible = quillet_policy::visible_schema(open.schema, open.config.policy);
  Json tables = Json::array();
  for (const TableInfo& table : visible.tables()) {
    tables.emplace_back(table_facts(table, open.config.policy))["name"] =
        visible.display_name(table.id);
  }
  return allowed({{"connection", open.config.name},
                  {"dialect", stored_name(open.config.dialect)},
                  {"tables", std::move(tables)}},
                 visible.tables().size());
}

Step<Ending> describe_table(State& state, Call& call) {
  TRY_ASSIGN(const conns::Open open, state.open(call));
  TRY_ASSIGN(const TableInfo table, visible_table(open, call.invocation.table));
  const Policy& policy = open.config.policy;
  const auto hidden = sanitize::hidden_identifiers(open.schema, policy);

  Json answer = table_facts(table, policy);
  answer["table"] = open.schema.display_name(table.id);
  Json& columns = answer["columns"] = Json::array();
  for (const ColumnInfo& column : table.columns) {
    columns.push_back(column_facts(table, column, policy, hidden));
  }
  return allowed(answer, table.columns.size());
}

Step<std::string> sample_statement(const conns::Open& open, const Invocation& invocation) {
  TRY_ASSIGN(const TableInfo table, visible_table(open, invocation.table));
  if (table.columns.empty()) {
    return std::unexpected(Ending{{Ending::Kind::Denied, "no visible columns"},
                                  "this table has no columns you can see"});
  }
  std::vector<std::string> columns;
  for (const ColumnInfo& column : table.columns) {
    columns.push_back(quillet_data::quote_ident(open.config.dialect, column.name));
  }
  return fmt::format("SELECT {} FROM {} LIMIT {}", fmt::join(columns, ", "),
                     quillet_data::quote_table(open.config.dialect, table.id),
                     std::clamp(invocation.limit.value_or(usual_sample), 1U, largest_sample));
}

}  // namespace quillet_mcp::tools
