/*
 * Turns the text by which an agent names a connection or a table into the one record it can mean,
 * or null. Connections are searched in one pass that gathers exact and case-blind matches side by
 * side. Tables go through up to three passes, each tried when the one before found no single
 * table: the text as a listed name, then split and unquoted with exact comparison, then the same
 * parts ignoring ASCII case. Nothing is kept between calls.
 */
#include "quillet_mcp/tools/lookup.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

namespace quillet_mcp::tools {
namespace {

using quillet_core::store::ConnectionConfig;
using quillet_data::SchemaInfo;
using quillet_data::TableInfo;

// The size check keeps a lone quote character from counting as both its opening and its closing.
bool is_wrapped(std::string_view text, char opening, char closing) {
  return text.size() >= 2 && text.front() == opening && text.back() == closing;
}

std::optional<base::Uuid> parse_id(std::string_view text) {
  constexpr std::string_view urn = "urn:uuid:";
  if (text.starts_with(urn)) return base::Uuid::parse(text.substr(urn.size()));
  return base::Uuid::parse(is_wrapped(text, '{', '}') ? text.substr(1, text.size() - 2) : text);
}

/// The part without its quotes, in which a doubled quote stands for one.
std::string unquoted(std::string_view part) {
  part = base::utf8::trim(part);
  const bool quoted =
      is_wrapped(part, '`', '`') || is_wrapped(part, '[', ']') || is_wrapped(part, '"', '"');
  if (!quoted) return std::string(part);
  const char closing = part.back();
  std::string text;
  // Stops before the closing quote. From "a""b" it takes a, then one quote while skipping its
  // twin, then b, which gives a"b.
  for (std::size_t i = 1; i + 1 < part.size(); ++i) {
    text += part[i];
    if (part[i] == closing && closing != ']' && part[i + 1] == closing) ++i;
  }
  return text;
}

/// The first dot that no quotes hold, if any.
std::size_t schema_dot(std::string_view text) {
  // The character that ends the quotes being read, or 0 outside them. In "a.b".c the dot at 2 is
  // passed over and 5 is returned; quotes that never close hide every dot after them.
  char closing = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (closing) {
      if (c == closing) closing = 0;  // A doubled quote closes and opens again.
    } else if (c == '"' || c == '`') {
      closing = c;
    } else if (c == '[') {
      closing = ']';
    } else if (c == '.') {
      return i;
    }
  }
  return std::string_view::npos;
}

/// The one table whose name, as the list gives it, is exactly the text: schemas and names may
/// hold dots themselves, so each dot is tried as the one between them.
const TableInfo* find_listed(const SchemaInfo& schema, std::string_view text) {
  // For a.b.c this tries a.b.c in the default schema, b.c in schema a, and c in schema a.b. Two
  // different tables that fit give null, and find_table goes on to its other readings.
  std::vector<const TableInfo*> found;
  const auto add = [&](std::optional<std::string_view> schema_name, std::string_view name) {
    for (const TableInfo* table : schema.tables_named(name)) {
      const bool in_schema = schema_name ? table->id.schema == *schema_name
                                         : table->id.schema == schema.default_schema();
      if (in_schema && table->id.name == name && std::ranges::count(found, table) == 0)
        found.push_back(table);
    }
  };
  add(std::nullopt, text);
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
       dot = text.find('.', dot + 1)) {
    add(text.substr(0, dot), text.substr(dot + 1));
  }
  return found.size() == 1 ? found.front() : nullptr;
}

const TableInfo* find_table_by(const SchemaInfo& schema,
                               std::optional<std::string_view> schema_name, std::string_view name,
                               bool (*same)(std::string_view, std::string_view)) {
  std::vector<const TableInfo*> candidates;
  for (const TableInfo* table : schema.tables_named(name)) {
    const bool in_schema =
        !schema_name || (table->id.schema && same(*table->id.schema, *schema_name));
    if (in_schema && same(table->id.name, name)) candidates.push_back(table);
  }
  // The default schema matters only in a tie: a single match in another schema is still found. If
  // several match and none is in the default schema or without one, all are erased and the result
  // is null.
  if (candidates.size() > 1) {
    std::erase_if(candidates, [&](const TableInfo* table) {
      return table->id.schema && table->id.schema != schema.default_schema();
    });
  }
  return candidates.size() == 1 ? candidates.front() : nullptr;
}

}  // namespace

const ConnectionConfig* find_connection(std::span<const ConnectionConfig> connections,
                                        std::string_view text) {
  text = base::utf8::trim(text);
  const std::optional<base::Uuid> id = parse_id(text);
  std::vector<const ConnectionConfig*> exact;
  std::vector<const ConnectionConfig*> similar;
  for (const ConnectionConfig& connection : connections) {
    if (connection.policy.access == quillet_policy::model::AgentAccess::Off) continue;
    // An empty id equals no connection's, so text that isn't an id falls through to the names. An
    // id wins over names gathered earlier in the loop.
    if (connection.id.uuid == id) return &connection;
    if (connection.name == text) exact.push_back(&connection);
    if (base::ascii::equal_ignoring_case(connection.name, text)) similar.push_back(&connection);
  }
  // Two connections may share a name, say a local and a production copy: only the id tells them
  // apart then.
  if (!exact.empty()) return exact.size() == 1 ? exact.front() : nullptr;
  return similar.size() == 1 ? similar.front() : nullptr;
}

// Lets a caller tell an ambiguous name from an unknown one, since find_connection gives null for
// both.
bool is_shared_name(std::span<const ConnectionConfig> connections, std::string_view text) {
  text = base::utf8::trim(text);
  return std::ranges::count_if(connections, [&](const ConnectionConfig& connection) {
           return connection.policy.access != quillet_policy::model::AgentAccess::Off &&
                  connection.name == text;
         }) > 1;
}

const TableInfo* find_table(const SchemaInfo& schema, std::string_view text) {
  text = base::utf8::trim(text);
  if (const TableInfo* listed = find_listed(schema, text)) return listed;
  std::optional<std::string> schema_name;
  if (const std::size_t dot = schema_dot(text); dot != std::string_view::npos) {
    // The schema is copied out before the text is shortened to what follows the dot. Later dots
    // stay in the name.
    schema_name = unquoted(text.substr(0, dot));
    text.remove_prefix(dot + 1);
  }
  const std::string name = unquoted(text);
  const TableInfo* exact = find_table_by(
      schema, schema_name, name, [](std::string_view a, std::string_view b) { return a == b; });
  return exact ? exact : find_table_by(schema, schema_name, name, base::ascii::equal_ignoring_case);
}

}  // namespace quillet_mcp::tools
