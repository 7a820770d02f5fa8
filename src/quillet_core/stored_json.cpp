/*
 * Turns connections, agent tokens and audit entries into JSON text and back. Reading parses the
 * text, refuses repeated keys, then fills the record through the Reader specialisations, which
 * call one another for nested values; what goes wrong comes back as a message. Connections and
 * tokens are written as indented lists, an audit entry as a single compact line. The field names
 * stand once in a Reader and once in a writer, and the two must be changed together.
 */
#include "quillet_core/stored_json.h"

#include <optional>
#include <set>

#include "base/try.h"
#include "quillet_core/json_text.h"
#include "quillet_data/json_fields.h"

using quillet_core::audit::AuditEntry;
using quillet_core::audit::AuditOutcome;
using quillet_core::store::AgentToken;
using quillet_core::store::ConnectionConfig;
using quillet_core::store::ConnectionId;

namespace quillet_data::json_fields {

template <>
struct Reader<quillet_core::store::EnvTag> : EnumReader<quillet_core::store::EnvTag::Production> {};
template <>
struct Reader<quillet_core::store::SslMode> : EnumReader<quillet_core::store::SslMode::Require> {};
template <>
struct Reader<AuditOutcome::Kind> : EnumReader<AuditOutcome::Kind::Failed> {};

// Both types are kept as text and offer a parse that gives none for malformed input. The output is
// assigned only after a successful parse, and the message quotes the text refused.
template <class T>
  requires std::same_as<T, base::Uuid> || std::same_as<T, base::UtcTime>
struct Reader<T> {
  static Status read(const Json& json, T& out) {
    std::string text;
    TRY(json_fields::read(json, text));
    const std::optional<T> parsed = T::parse(text);
    if (!parsed) return std::unexpected("malformed value \"" + text + "\"");
    out = *parsed;
    return {};
  }
};

// An id is stored as the bare UUID text, not as an object around it.
template <>
struct Reader<ConnectionId> {
  static Status read(const Json& json, ConnectionId& out) {
    return json_fields::read(json, out.uuid);
  }
};

template <>
struct Reader<quillet_policy::model::Policy> {
  static Status read(const Json& json, quillet_policy::model::Policy& out) {
    TRY_ASSIGN(out, quillet_policy::model::policy_from_json(json));
    return {};
  }
};

// A record needs only its id, name and dialect; the other fields may be missing, so a new field
// should be optional if files written before it are to stay readable.
template <>
struct Reader<ConnectionConfig> {
  static Status read(const Json& json, ConnectionConfig& out) {
    return Fields(json)
        .required("id", out.id)
        .required("name", out.name)
        .required("dialect", out.dialect)
        .optional("env", out.env)
        .optional("host", out.host)
        .optional("port", out.port)
        .optional("user", out.user)
        .optional("database", out.database)
        .optional("ssl", out.ssl)
        .optional("path", out.path)
        .optional("policy", out.policy)
        .status();
  }
};

// The hash is taken as plain text without a look at its form; one of the wrong length matches no
// token.
template <>
struct Reader<AgentToken> {
  static Status read(const Json& json, AgentToken& out) {
    return Fields(json)
        .required("id", out.id)
        .required("name", out.name)
        .required("created_at", out.created_at)
        .required("secret_hash", out.secret_hash)
        .optional("revoked", out.revoked)
        .status();
  }
};

// The writer leaves the detail out when the outcome has none, so it can't be required here.
template <>
struct Reader<AuditOutcome> {
  static Status read(const Json& json, AuditOutcome& out) {
    return Fields(json).required("kind", out.kind).optional("detail", out.detail).status();
  }
};

// The optional fields are the five that the writer may give as null.
template <>
struct Reader<AuditEntry> {
  static Status read(const Json& json, AuditEntry& out) {
    return Fields(json)
        .required("id", out.id)
        .required("at", out.at)
        .required("agent", out.agent)
        .optional("connection", out.connection)
        .optional("connection_name", out.connection_name)
        .required("tool", out.tool)
        .optional("sql", out.sql)
        .required("outcome", out.outcome)
        .optional("rows", out.rows)
        .optional("elapsed_ms", out.elapsed_ms)
        .status();
  }
};

}  // namespace quillet_data::json_fields

namespace quillet_core::stored_json {
namespace {

using quillet_data::json_fields::Json;
using quillet_data::json_fields::or_null;

constexpr int indented = 2;

std::string dump(const Json& json, int indent) {
  return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string write(const std::vector<ConnectionConfig>& connections) {
  Json list = Json::array();
  for (const ConnectionConfig& connection : connections) {
    // The library makes an object of a braced list whose items are all pairs starting with a
    // string, so each entry here must keep that form; otherwise the record would turn into an
    // array.
    list.push_back({
        {"id", connection.id.text()},
        {"name", connection.name},
        {"dialect", stored_name(connection.dialect)},
        {"env", stored_name(connection.env)},
        {"host", connection.host},
        {"port", connection.port},
        {"user", connection.user},
        {"database", connection.database},
        {"ssl", stored_name(connection.ssl)},
        {"path", or_null(connection.path)},
        {"policy", policy_to_json(connection.policy)},
    });
  }
  return dump(list, indented) + '\n';
}

std::string write(const std::vector<AgentToken>& tokens) {
  Json list = Json::array();
  for (const AgentToken& token : tokens) {
    list.push_back({
        {"id", token.id.text()},
        {"name", token.name},
        {"created_at", token.created_at.text()},
        {"secret_hash", token.secret_hash},
        {"revoked", token.revoked},
    });
  }
  return dump(list, indented) + '\n';
}

/// Written by hand, in the order and form that a document would give: a line is written for every
/// call that an agent makes.
std::string write(const AuditEntry& entry) {
  std::string line;
  // A guess at the final length, to spare the line from growing step by step: 320 for the keys and
  // short values, plus the texts that can be long. Escaping may exceed it, which costs only
  // another allocation.
  line.reserve(320 + entry.agent.size() + entry.connection_name.value_or("").size() +
               entry.sql.value_or("").size() + entry.outcome.detail.size());
  // The empty line marks the first key, which opens the object; later ones get a comma. So nothing
  // may be appended before the first call.
  const auto key = [&](std::string_view name) {
    line.append(line.empty() ? "{\"" : ",\"").append(name).append("\":");
  };
  // A missing value becomes null and an empty one "", so the two stay distinct in the log.
  const auto text = [&](std::string_view name, const std::optional<std::string_view>& value) {
    key(name);
    if (value) {
      append_json_string(line, *value);
    } else {
      line += "null";
    }
  };
  const auto number = [&](std::string_view name, std::optional<std::uint64_t> value) {
    key(name);
    line += value ? std::to_string(*value) : "null";
  };
  text("id", entry.id.text());
  text("at", entry.at.text());
  text("agent", entry.agent);
  // The view points into a temporary string, which lives until this call ends; text has copied it
  // into the line by then.
  text("connection", entry.connection ? std::optional(entry.connection->text()) : std::nullopt);
  text("connection_name", entry.connection_name);
  text("tool", entry.tool);
  text("sql", entry.sql);
  key("outcome");
  // The inner object is spelled out because key would put a comma before its first field.
  line += "{\"kind\":\"";
  // Added without escaping, so a stored name must not contain quotes, backslashes or control
  // characters.
  line.append(stored_name(entry.outcome.kind)).append("\"");
  if (entry.outcome.has_detail()) {
    line += ",\"detail\":";
    append_json_string(line, entry.outcome.detail);
  }
  line += '}';
  number("rows", entry.rows);
  number("elapsed_ms", entry.elapsed_ms);
  line += '}';
  // The line carries no newline of its own, unlike the two lists.
  return line;
}

template <class T>
std::expected<T, std::string> read(std::string_view text) {
  // The parser keeps the last of a key given twice; what an earlier one said would be lost
  // unseen, so such an object is refused.
  std::vector<std::set<std::string>> keys;
  std::optional<std::string> repeated;
  // Keeps one set of keys for each object still open, the innermost last. In {"a":{"id":1},"id":2}
  // the two ids fall into different sets and pass; in {"id":1,"id":2} the second insert fails and
  // the key is noted. A key event comes only inside an object, so there is a last set to look in.
  const Json::parser_callback_t note = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end) keys.pop_back();
    if (event == Json::parse_event_t::key && !repeated &&
        !keys.back().insert(parsed.get<std::string>()).second)
      repeated = parsed.get<std::string>();
    // Returning false would drop the value from the parsed result.
    return true;
  };
  Json json;
  try {
    json = Json::parse(text, note);
  } catch (const Json::exception& error) {
    const std::string_view message = error.what();  // "[json.exception.…] parse error at line …"
    // Cuts the bracketed tag up to the first space. Without a space, find gives npos, which plus
    // one wraps to 0 and keeps the whole message.
    return std::unexpected(std::string(message.substr(message.find(' ') + 1)));
  }
  // Looked at only once the text has parsed, so a syntax error is reported ahead of a repeated
  // key.
  if (repeated) return std::unexpected("the key `" + *repeated + "` is given twice in one object");
  // Value-initialised, so that a field the text doesn't set has a defined value.
  T value{};
  TRY(quillet_data::json_fields::read(json, value));
  return value;
}

// The template's body is visible only here, so each type that other sources read needs its own
// line, as well as a Reader above.
template std::expected<std::vector<ConnectionConfig>, std::string> read(std::string_view);
template std::expected<std::vector<AgentToken>, std::string> read(std::string_view);
template std::expected<AuditEntry, std::string> read(std::string_view);

}  // namespace quillet_core::stored_json
