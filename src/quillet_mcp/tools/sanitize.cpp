#include "quillet_mcp/tools/sanitize.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/number.h"
#include "base/utf8.h"

namespace quillet_mcp::sanitize {
namespace {

using namespace quillet_policy::model;
using quillet_core::Error;

constexpr std::string_view sqlstate = "SQLSTATE ";
constexpr std::string_view sqlite = "SQLite code ";

constexpr std::pair<std::string_view, std::string_view> sqlstate_classes[] = {
    {"08", "connection exception"},
    {"0A", "feature not supported"},
    {"21", "cardinality violation"},
    {"22", "data exception"},
    {"23", "integrity constraint violation"},
    {"25", "invalid transaction state"},
    {"28", "invalid authorization"},
    {"40", "transaction rollback"},
    {"42", "syntax error or access rule violation"},
    {"53", "insufficient resources"},
    {"54", "program limit exceeded"},
    {"55", "object not in prerequisite state"},
    {"57", "operator intervention"},
    {"HY", "general error"},
};

constexpr std::pair<int, std::string_view> sqlite_primary_codes[] = {
    {1, "SQL error"},
    {5, "database is busy"},
    {6, "table is locked"},
    {8, "database is read only"},
    {13, "database is full"},
    {18, "value too big"},
    {19, "constraint violation"},
    {20, "datatype mismatch"},
    {25, "range error"},
};

std::optional<std::string_view> class_name(std::string_view code) {
  if (code.starts_with(sqlstate)) {
    for (const auto& [prefix, name] : sqlstate_classes) {
      if (code.substr(sqlstate.size()).starts_with(prefix)) return name;
    }
  } else if (code.starts_with(sqlite)) {
    const auto extended = base::parse_number<std::int64_t>(code.substr(sqlite.size()));
    for (const auto& [primary, name] : sqlite_primary_codes) {
      if (extended && (*extended & 0xFF) == primary) return name;
    }
  }
  return std::nullopt;
}

std::string database_message(std::string_view message, bool withhold_words) {
  const std::size_t bracket = message.rfind(" [");
  if (bracket == std::string_view::npos || !message.ends_with(']')) {
    return withhold_words ? "database error" : fmt::format("database error: {}", message);
  }
  const std::string_view code = message.substr(bracket + 2, message.size() - bracket - 3);
  if (!withhold_words) {
    return fmt::format("database error ({}): {}", code, message.substr(0, bracket));
  }
  // Other brackets are the database's own words.
  if (!code.starts_with(sqlstate) && !code.starts_with(sqlite)) return "database error";
  const auto name = class_name(code);
  return name ? fmt::format("database error ({}: {})", code, *name)
              : fmt::format("database error ({})", code);
}

}  // namespace

std::vector<std::string> hidden_identifiers(const quillet_policy::schema::SchemaInfo& schema,
                                            const Policy& policy) {
  std::vector<std::string> names;
  const auto add = [&](std::string_view name) {
    if (!name.empty()) names.push_back(base::utf8::to_lower(name));
  };
  for (const auto& table : schema.tables()) {
    if (policy.table_access(table.id) != TableAccess::Hidden) continue;
    add(table.id.name);
    add(table.id.display());
  }
  // Columns are hidden only by rules, and rules also cover what the snapshot doesn't have yet.
  for (const TableRule& rule : policy.tables) {
    if (rule.access == TableAccess::Hidden) add(rule.table.name);
    for (const auto& [column, access] : rule.columns) {
      if (access.is_hidden()) add(column);
    }
  }
  std::ranges::sort(names);
  names.erase(std::ranges::unique(names).begin(), names.end());
  return names;
}

bool mentions_any(std::string_view text, const std::vector<std::string>& hidden) {
  const std::string lower = base::utf8::to_lower(text);
  return std::ranges::any_of(hidden, [&](const std::string& name) { return lower.contains(name); });
}

bool errors_may_quote_secrets(const quillet_policy::verdict::Plan& plan, const Policy& policy) {
  const auto has_secrets = [&](const TableId& table) {
    const TableRule* rule = policy.rule(table);
    return rule && std::ranges::any_of(rule->columns, [](const auto& column) {
             return column.second.is_hidden() || column.second.is_masked();
           });
  };
  return !plan.read_only && std::ranges::any_of(plan.statements, [&](const auto& statement) {
    return std::ranges::any_of(statement.tables_read, has_secrets) ||
           std::ranges::any_of(statement.tables_written, has_secrets);
  });
}

std::string agent_message(const Error& error, const std::vector<std::string>& hidden,
                          bool may_quote_secrets) {
  switch (error.kind) {
    case Error::Kind::Database:
      return database_message(error.message,
                              may_quote_secrets || mentions_any(error.message, hidden));
    case Error::Kind::Connection:
      return "Quillet could not connect to this database; the developer can check the connection "
             "in Quillet";
    case Error::Kind::CredentialStore:
      return "Quillet could not read this connection's credentials; the developer can check the "
             "connection in Quillet";
    case Error::Kind::Timeout:
      return fmt::format(
          "the query was cancelled after {} ms (the developer's statement timeout); narrow it "
          "down or add a LIMIT",
          error.timeout_ms);
    case Error::Kind::Config:
    case Error::Kind::NotFound:
    case Error::Kind::Io: break;
  }
  return "Quillet could not run this request (internal error); the developer can see the details "
         "in the activity log";
}

}  // namespace quillet_mcp::sanitize
