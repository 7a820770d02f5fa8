#include "quillet_mcp/tools/lookup.h"

#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

namespace quillet_mcp::tools {
namespace {

using quillet_core::store::ConnectionConfig;
using quillet_policy::schema::SchemaInfo;
using quillet_policy::schema::TableInfo;

bool is_wrapped(std::string_view text, char opening, char closing) {
  return text.size() >= 2 && text.front() == opening && text.back() == closing;
}

std::optional<base::Uuid> parse_id(std::string_view text) {
  constexpr std::string_view urn = "urn:uuid:";
  if (text.starts_with(urn)) return base::Uuid::parse(text.substr(urn.size()));
  return base::Uuid::parse(is_wrapped(text, '{', '}') ? text.substr(1, text.size() - 2) : text);
}

std::string_view unquoted(std::string_view part) {
  part = base::utf8::trim(part);
  const bool quoted =
      is_wrapped(part, '`', '`') || is_wrapped(part, '[', ']') || is_wrapped(part, '"', '"');
  return quoted ? part.substr(1, part.size() - 2) : part;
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
  const ConnectionConfig* exact = nullptr;
  std::vector<const ConnectionConfig*> similar;
  for (const ConnectionConfig& connection : connections) {
    if (connection.policy.access == quillet_policy::model::AgentAccess::Off) continue;
    if (connection.id.uuid == id) return &connection;
    if (!exact && connection.name == text) exact = &connection;
    if (base::ascii::equal_ignoring_case(connection.name, text)) similar.push_back(&connection);
  }
  return exact || similar.size() != 1 ? exact : similar.front();
}

const TableInfo* find_table(const SchemaInfo& schema, std::string_view text) {
  std::optional<std::string_view> schema_name;
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    schema_name = unquoted(text.substr(0, dot));
    text.remove_prefix(dot + 1);
  }
  const std::string_view name = unquoted(text);
  const TableInfo* exact = find_table_by(
      schema, schema_name, name, [](std::string_view a, std::string_view b) { return a == b; });
  return exact ? exact : find_table_by(schema, schema_name, name, base::ascii::equal_ignoring_case);
}

}  // namespace quillet_mcp::tools
