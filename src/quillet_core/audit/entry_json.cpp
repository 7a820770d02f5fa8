/*
 * Turns an audit entry into one JSON line and back. Writing appends each field to a single string;
 * reading goes through the `Reader` specialisations, where the entry's reader reads its outcome
 * through the outcome's, and that one its kind. The two directions share no list of fields, so a
 * name that is added or changed on one side must be changed on the other too. An entry's absent
 * value is written as null, but an outcome's absent detail is left out.
 */
#include "quillet_core/audit/entry_json.h"

#include <cstdint>
#include <optional>

#include "base/try.h"
#include "quillet_core/json_text.h"
#include "quillet_data/json_fields.h"

using quillet_core::audit::AuditEntry;
using quillet_core::audit::AuditOutcome;

namespace quillet_data::json_fields {

template <>
struct Reader<AuditOutcome::Kind> : EnumReader<AuditOutcome::Kind::Failed> {};

template <>
struct Reader<AuditOutcome> {
  static Status read(const Json& json, AuditOutcome& out) {
    return Fields(json).required("kind", out.kind).optional("detail", out.detail).status();
  }
};

template <>
struct Reader<AuditEntry> {
  static Status read(const Json& json, AuditEntry& out) {
    // A connection's id is read as what it holds, which the store's records read alike.
    std::optional<base::Uuid> connection;
    TRY(Fields(json)
            .required("id", out.id)
            .required("at", out.at)
            .required("agent", out.agent)
            .optional("connection", connection)
            .optional("connection_name", out.connection_name)
            .required("tool", out.tool)
            .optional("sql", out.sql)
            .required("outcome", out.outcome)
            .optional("rows", out.rows)
            .optional("elapsed_ms", out.elapsed_ms)
            .status());
    // An absent connection stays absent; only an id that was read is wrapped in the store's type.
    out.connection =
        connection.transform([](base::Uuid id) { return quillet_core::store::ConnectionId{id}; });
    return {};
  }
};

}  // namespace quillet_data::json_fields

namespace quillet_core::audit::entry_json {

/// Written by hand, in the order and form that a document would give: a line is written for every
/// call that an agent makes.
std::string write(const AuditEntry& entry) {
  std::string line;
  // An estimate, not a limit: escapes can make the texts longer than their sizes, and the string
  // then grows.
  line.reserve(320 + entry.agent.size() + entry.connection_name.value_or("").size() +
               entry.sql.value_or("").size() + entry.outcome.detail.size());
  // The first key opens the object and each later one is preceded by a comma, which works only if
  // nothing is appended before the first. Names go in unescaped.
  const auto key = [&](std::string_view name) {
    line.append(line.empty() ? "{\"" : ",\"").append(name).append("\":");
  };
  const auto text = [&](std::string_view name, const std::optional<std::string_view>& value) {
    key(name);
    if (value) {
      append_json_string(line, *value);
    } else {
      line += "null";
    }
  };
  // Zero and absent stay apart: 3 rows without a time end the line as
  // `"rows":3,"elapsed_ms":null}`.
  const auto number = [&](std::string_view name, std::optional<std::uint64_t> value) {
    key(name);
    line += value ? std::to_string(*value) : "null";
  };
  text("id", entry.id.text());
  text("at", entry.at.text());
  text("agent", entry.agent);
  text("connection", entry.connection ? std::optional(entry.connection->text()) : std::nullopt);
  text("connection_name", entry.connection_name);
  text("tool", entry.tool);
  text("sql", entry.sql);
  key("outcome");
  // The nested object is opened by hand, since `key` would see a line that isn't empty and put a
  // comma before `kind`.
  line += "{\"kind\":\"";
  line.append(stored_name(entry.outcome.kind)).append("\"");
  if (entry.outcome.has_detail()) {
    line += ",\"detail\":";
    append_json_string(line, entry.outcome.detail);
  }
  line += '}';
  number("rows", entry.rows);
  number("elapsed_ms", entry.elapsed_ms);
  line += '}';
  return line;
}

std::expected<AuditEntry, std::string> read(std::string_view line) {
  return quillet_data::json_fields::read_text<AuditEntry>(line);
}

}  // namespace quillet_core::audit::entry_json
