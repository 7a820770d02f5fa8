#include "quillet_mcp/tools/describe.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/debug_quoted.h"
#include "base/try.h"
#include "quillet_data/quote.h"
#include "quillet_mcp/tools/format.h"
#include "quillet_mcp/tools/lookup.h"
#include "quillet_mcp/tools/sanitize.h"

namespace quillet_mcp::tools {
namespace {

using namespace quillet_policy::model;
using namespace quillet_data;
using protocol::Json;

constexpr std::uint32_t usual_sample = 10;
constexpr std::uint32_t largest_sample = 50;

std::string text_of(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Ending allowed(const Json& answer, std::size_t rows) {
  return {{}, text_of(answer), rows};
}

/// A catalogue's answer is held to what a query's may take: names, types and defaults are cut as
/// cells are, and a listing keeps its entries, in order, while they fit. The snapshot is the
/// database's, whose tables, columns and texts may be as many and as long as its engine allows.
class Within {
 public:
  /// A text of the answer, cut if need be; spent at once where it isn't an entry's.
  Json text(std::string_view text) {
    auto cut = format::cut_text(text);
    cut_pending_ = cut_pending_ || cut;
    return cut ? *std::move(cut) : std::string(text);
  }
  void spend(const Json& value) {
    left_ -= std::min(left_, text_of(value).size());
    any_cut_ = any_cut_ || std::exchange(cut_pending_, false);
  }

  /// Whether the entry fits, and from the first that doesn't on, none does.
  bool take(const Json& entry) {
    const std::size_t size = text_of(entry).size();
    if (size >= left_) left_ = 0;
    if (left_ == 0) {
      cut_pending_ = false;
      return false;
    }
    left_ -= size + 1;
    any_cut_ = any_cut_ || std::exchange(cut_pending_, false);
    return true;
  }

  /// Says what the answer leaves out of `total` entries, of which it kept `kept`.
  void add_notes(Json& answer, std::size_t kept, std::size_t total, std::string_view entries,
                 std::string_view texts) const {
    Json notes = Json::array();
    if (kept < total) {
      notes.push_back(fmt::format("response trimmed to stay under {} KB: it shows {} of {} {}",
                                  format::answer_budget / 1024, kept, total, entries));
    }
    if (any_cut_) {
      notes.push_back(
          fmt::format("{} longer than {} characters were cut", texts, format::longest_cell));
    }
    if (!notes.empty()) answer["note"] = std::move(notes);
  }

 private:
  /// Set aside for the notes and the answer's other keys, as a query's are.
  static constexpr std::size_t kReservedBytes = 4096;

  std::size_t left_ = format::answer_budget - kReservedBytes;
  /// Cut texts of the entry being made, which count once it is kept.
  bool cut_pending_ = false;
  bool any_cut_ = false;
};

/// The table without its hidden columns, in `visible`, the schema as agents see it. A hidden table
/// is as unknown as a missing one.
Step<TableInfo> visible_table(const SchemaInfo& visible, const std::string& text) {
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
                  const sanitize::HiddenNames& hidden, Within& within) {
  const ColumnAccess access = policy.column_access(table.id, column.name);
  Json facts{{"access", stored_name(access.kind())},
             {"default", nullptr},
             {"name", within.text(column.name)},
             {"nullable", column.nullable},
             {"primary_key", std::ranges::count(table.primary_key, column.name) > 0},
             {"type", within.text(column.data_type)}};
  if (const auto& value = column.default_value) {
    facts["default"] = within.text(
        sanitize::column_default(*value, hidden, policy.allow_ddl, access.mask().has_value()));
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
  const SchemaInfo visible = state.conns.visible(open)->schema;
  Within within;
  Json answer{{"connection", open.config.name}, {"dialect", stored_name(open.config.dialect)}};
  within.spend(answer);
  Json& tables = answer["tables"] = Json::array();
  for (const TableInfo& table : visible.tables()) {
    Json facts = table_facts(table, open.config.policy);
    facts["name"] = within.text(visible.display_name(table.id));
    if (!within.take(facts)) break;
    tables.push_back(std::move(facts));
  }
  const std::size_t kept = tables.size();
  within.add_notes(answer, kept, visible.tables().size(), "tables", "names");
  return allowed(answer, kept);
}

Step<Ending> describe_table(State& state, Call& call) {
  TRY_ASSIGN(const conns::Open open, state.open(call));
  const auto visible = state.conns.visible(open);
  TRY_ASSIGN(const TableInfo table, visible_table(visible->schema, call.invocation.table));
  const Policy& policy = open.config.policy;
  const sanitize::HiddenNames& hidden = visible->hidden;

  Within within;
  Json answer = table_facts(table, policy);
  answer["table"] = within.text(open.schema.display_name(table.id));
  within.spend(answer);
  Json& columns = answer["columns"] = Json::array();
  for (const ColumnInfo& column : table.columns) {
    Json facts = column_facts(table, column, policy, hidden, within);
    if (!within.take(facts)) break;
    columns.push_back(std::move(facts));
  }
  const std::size_t kept = columns.size();
  within.add_notes(answer, kept, table.columns.size(), "columns", "names, types and defaults");
  return allowed(answer, kept);
}

Step<std::string> sample_statement(State& state, const conns::Open& open,
                                   const Invocation& invocation) {
  TRY_ASSIGN(const TableInfo table,
             visible_table(state.conns.visible(open)->schema, invocation.table));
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
