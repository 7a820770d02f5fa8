/*
 * Describes the server and its tools to clients, and turns a tool's name and JSON arguments into a
 * typed `Invocation`. Both sides work from the `entries` table: `input_schema` publishes a tool's
 * parameters, and `read_invocation` walks the same list to read them, so what is announced and
 * what is looked for stay in step. Each text parameter carries a pointer to the `Invocation`
 * member it fills. Arguments that don't fit come back as an `RpcError` with the code
 * InvalidParams, and no tool is run here.
 */
#include "quillet_mcp/tools/catalogue.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "base/try.h"

namespace quillet_mcp::tools {
namespace {

using protocol::Json;
using protocol::RpcError;

constexpr const char* instructions =
    "Quillet is the developer's database client. These tools reach their databases under rules the "
    "developer sets per connection, table and column. Agents never see credentials.\n"
    "\n"
    "- Start with list_connections, then list_tables and describe_table before you write a query. "
    "Write SQL in the connection's dialect (postgres, mysql or sqlite).\n"
    "- Every query is checked against the developer's rules before it runs. A denial says why and "
    "what you can do instead; follow the hint rather than trying to work around it.\n"
    "- Hidden tables and columns look like they don't exist: they aren't listed or described, "
    "referencing them fails as \"unknown\", and SELECT * returns only the columns you may see.\n"
    "- Masked columns (access \"masked\" in describe_table) can be selected and come back masked, "
    "but you can't filter, sort, group, join or compute on them.\n"
    "- read_only tables can't be written. On ask_for_writes tables, a write waits for the "
    "developer "
    "to approve it in Quillet; the call blocks until they decide (or it times out), and a "
    "rejection "
    "comes back as an error with their reason.\n"
    "- Each query call runs in its own transaction, reads in a read-only one, with a row limit and "
    "a statement timeout. Don't send BEGIN/COMMIT, SET, SHOW or catalog queries; use these tools.\n"
    "- Every call is recorded in the developer's activity log.";

// The order of parameters in a tool's list matters too: it is the order in which arguments given
// as an array are matched.
struct Parameter {
  const char* name;
  const char* description;
  /// Where a required text goes; null for `limit`, the one optional number.
  std::string Invocation::* text;
};

constexpr Parameter connection{"connection",
                               "The connection's id or name, as returned by list_connections.",
                               &Invocation::connection};
constexpr Parameter connection_params[] = {connection};
constexpr Parameter table_params[] = {
    connection,
    {"table", "The table or view name as returned by list_tables (`name` or `schema.name`).",
     &Invocation::table},
};
constexpr Parameter query_params[] = {
    connection,
    {"sql",
     "SQL in the connection's dialect. One or more statements separated by `;`. They run in\n"
     "one transaction; don't send BEGIN/COMMIT.",
     &Invocation::sql},
};
// The range of `limit` is only told to the client in the description. `read_argument` takes any
// unsigned 32-bit value and hands it on as it came.
constexpr Parameter sample_params[] = {
    connection,
    {"table", "The table or view name as returned by list_tables.", &Invocation::table},
    {"limit", "How many rows (1 to 50, default 10).", nullptr},
};

// `parameters_title` may be null only where `parameters` is empty, since `input_schema` then
// returns before it makes a JSON string of it.
struct Entry {
  Tool tool;
  std::string_view name;
  const char* description;
  const char* parameters_title;
  std::span<const Parameter> parameters;
};

/// Sorted by name, as clients get them.
constexpr Entry entries[] = {
    {Tool::DescribeTable, "describe_table",
     "Describe a table or view you can see: its columns (name, type, nullable, default, primary "
     "key) and your access to each column: visible, read_only (readable, not writable) or masked "
     "(selectable, values masked; can't be filtered, sorted, grouped or computed on). Call this "
     "before querying.",
     "TableParams", table_params},
    {Tool::ListConnections,
     "list_connections",
     "List the databases Quillet lets you use: id, name, dialect (postgres, mysql, sqlite), "
     "environment (local, development, staging, production) and your access (read_only, "
     "ask_for_writes, read_write). Pass the id or name as `connection` to the other tools.",
     nullptr,
     {}},
    {Tool::ListTables, "list_tables",
     "List the tables and views you can see on a connection, with kind (table or view), "
     "approximate row count and your access (read_only, ask_for_writes, read_write).",
     "ConnectionParams", connection_params},
    {Tool::Query, "query",
     "Run SQL on a connection. The developer's rules are checked first: hidden tables and columns "
     "are unknown, masked columns can only be selected as is, SELECT * expands to the columns you "
     "can see. Reads run read-only. Writes to ask_for_writes tables wait for the developer to "
     "approve them in Quillet (the call blocks until they decide). Returns JSON per statement: "
     "columns, rows, rows_affected, truncated, elapsed_ms.",
     "QueryParams", query_params},
    {Tool::SampleRows, "sample_rows",
     "Return a few rows of a table or view (limit 1 to 50, default 10) with every column you can "
     "see. Goes through the same rules as query.",
     "SampleParams", sample_params},
};

Json input_schema(const Entry& entry) {
  Json schema{{"type", "object"}, {"properties", Json::object()}};
  if (entry.parameters.empty()) return schema;
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  schema["title"] = entry.parameters_title;
  for (const Parameter& parameter : entry.parameters) {
    // Creates the property on first use; the branches below fill it through this reference.
    Json& property = schema["properties"][parameter.name];
    if (parameter.text) {
      property["type"] = "string";
      // The first push turns the absent `required` into an array. For `sample_rows` it ends up as
      // connection and table, without `limit`.
      schema["required"].push_back(parameter.name);
    } else {
      // This replaces the whole property, so the description has to be added after it, as is done
      // below.
      property = {{"type", Json::array({"integer", "null"})}, {"minimum", 0}, {"default", nullptr}};
    }
    property["description"] = parameter.description;
  }
  return schema;
}

std::unexpected<RpcError> unreadable(std::string_view reason) {
  return std::unexpected(RpcError{RpcError::Code::InvalidParams,
                                  fmt::format("failed to deserialize parameters: {}", reason)});
}

// Checks one value and stores it in `invocation`. A null is an error for a text, but leaves
// `limit` as it was, so that a client may send null or leave it out.
std::expected<void, RpcError> read_argument(const Parameter& parameter, const Json& value,
                                            Invocation& invocation) {
  // A discarded value marks a field that was given more than once. It is neither null nor a
  // string, so without this check first it would be reported as having the wrong type.
  if (value.is_discarded()) return unreadable(fmt::format("duplicate field `{}`", parameter.name));
  if (parameter.text) {
    if (value.is_null()) return unreadable(fmt::format("missing field `{}`", parameter.name));
    if (!value.is_string()) return unreadable(fmt::format("`{}` must be a string", parameter.name));
    // A name: the SQL has bounds of its own.
    if (parameter.text != &Invocation::sql &&
        value.get_ref<const std::string&>().size() > protocol::kMostIdBytes) {
      return unreadable(fmt::format("`{}` takes at most 4 KiB", parameter.name));
    }
    invocation.*parameter.text = value.get<std::string>();
  } else if (!value.is_null()) {
    // The range is checked at 64 bits, before narrowing: 4294967295 passes, while 4294967296 is
    // refused instead of wrapping to 0. Negative numbers and fractions aren't unsigned, and 10.0
    // is refused as well, since it is parsed as a floating-point number.
    if (!value.is_number_unsigned() ||
        value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return unreadable(fmt::format("`{}` must be an unsigned 32-bit integer", parameter.name));
    }
    invocation.limit = value.get<std::uint32_t>();
  }
  return {};
}

}  // namespace

std::string_view name_of(Tool tool) {
  // A linear search by tool, as the table is sorted by name. A new `Tool` value needs an entry, or
  // the check below fails for it.
  const auto entry = std::ranges::find(entries, tool, &Entry::tool);
  base::require(entry != std::ranges::end(entries), "a tool has no entry in the catalogue");
  return entry->name;
}

// Accepts the arguments as an object, as an array in the order of the parameters, or as null for
// none. For `query`, ["main", "SELECT 1"] sets connection and sql just as an object with those two
// fields does. Fields of an object that the tool has no parameter for are never looked at, so they
// cause no error.
std::expected<Invocation, RpcError> read_invocation(std::string_view tool, const Json& arguments) {
  const Entry* entry = std::ranges::find(entries, tool, &Entry::name);
  if (entry == std::end(entries)) {
    return std::unexpected(RpcError{RpcError::Code::InvalidParams, "tool not found"});
  }
  if (!arguments.is_structured() && !arguments.is_null()) return unreadable("expected an object");
  // Three values are the most for `sample_rows`, while `list_connections` takes an empty array
  // only.
  if (arguments.is_array() && arguments.size() > entry->parameters.size()) {
    return unreadable("too many values");
  }

  Invocation invocation{entry->tool};
  for (std::size_t index = 0; index < entry->parameters.size(); ++index) {
    const Parameter& parameter = entry->parameters[index];
    // Parameters past the end of a short array are looked up by name like those of an object, so
    // one rule decides whether a parameter may be absent.
    const bool positional = arguments.is_array() && index < arguments.size();
    // The first argument that can't be read ends the loop, so the client hears of one problem at a
    // time, in the order of the parameters.
    TRY(read_argument(parameter,
                      positional ? arguments[index] : protocol::member(arguments, parameter.name),
                      invocation));
  }
  return invocation;
}

Json describe_server() {
  return {{"capabilities", {{"tools", Json::object()}}},
          {"instructions", instructions},
          {"serverInfo", {{"name", "quillet"}, {"version", "0.1.0"}}}};
}

Json describe_tools() {
  Json tools = Json::array();
  for (const Entry& entry : entries) {
    Json& tool = tools.emplace_back();
    tool["name"] = entry.name;
    tool["description"] = entry.description;
    tool["inputSchema"] = input_schema(entry);
    // `query` alone goes without the hint, because its SQL may write.
    if (entry.tool != Tool::Query) tool["annotations"]["readOnlyHint"] = true;
  }
  return {{"tools", std::move(tools)}};
}

}  // namespace quillet_mcp::tools
