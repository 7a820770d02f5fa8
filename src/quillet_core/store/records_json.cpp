/*
 * Turns lists of connections and agent tokens into JSON text and back. `write` builds an array
 * with one object per record, while `read` hands the text to `read_text`, which works through the
 * `Reader` specializations; they stand in `json_fields` and ahead of the instantiations at the end
 * for that reason. A record's keys must match between `write` and its `Reader`, or what is saved
 * can't be read back whole.
 */
#include "quillet_core/store/records_json.h"

#include "base/try.h"
#include "quillet_data/json_fields.h"

using quillet_core::store::AgentToken;
using quillet_core::store::ConnectionConfig;
using quillet_core::store::ConnectionId;

namespace quillet_data::json_fields {

// The argument is the enum's last enumerator, here and in the two below, so one added after it has
// to take its place.
template <>
struct Reader<quillet_core::store::EnvTag> : EnumReader<quillet_core::store::EnvTag::Production> {};
template <>
struct Reader<quillet_core::store::SslMode> : EnumReader<quillet_core::store::SslMode::Require> {};
template <>
struct Reader<quillet_core::store::ServerKind>
    : EnumReader<quillet_core::store::ServerKind::MariaDb> {};

template <>
struct Reader<ConnectionId> {
  // An id is stored as the bare text of its UUID, not as an object. The call is qualified because
  // this member hides the namespace's `read`.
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

template <>
struct Reader<ConnectionConfig> {
  static Status read(const Json& json, ConnectionConfig& out) {
    // A key that `write` may leave out has to be optional here: a record without `server_kind` or
    // `clear_text_password` is one it wrote itself.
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
        .optional("server_kind", out.server_kind)
        .optional("clear_text_password", out.clear_text_password)
        .status();
  }
};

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

}  // namespace quillet_data::json_fields

namespace quillet_core::store::records_json {
namespace {

using quillet_data::json_fields::Json;
using quillet_data::json_fields::or_null;

constexpr int indented = 2;

// Text beyond ASCII is written as it is, not escaped. Invalid UTF-8, say in a connection's name,
// becomes the replacement character, where the library's default would throw and the save would
// fail.
std::string dump(const Json& json, int indent) {
  return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string write(const std::vector<ConnectionConfig>& connections) {
  Json list = Json::array();
  for (const ConnectionConfig& connection : connections) {
    // The reference lets the keys below be added to the object already in the list; it holds only
    // until the next record is appended.
    Json& record = list.emplace_back(Json{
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
    // Only once known, so that a record stays as readers that know no such key wrote it.
    if (connection.server_kind) record["server_kind"] = stored_name(*connection.server_kind);
    // A missing key stands for false, the member's default.
    if (connection.clear_text_password) record["clear_text_password"] = true;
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

template <class T>
std::expected<T, std::string> read(std::string_view text) {
  return quillet_data::json_fields::read_text<T>(text);
}

// The template's body is visible only in this file, so each list type that others read needs its
// instantiation here. `T` is deduced from the return type.
template std::expected<std::vector<ConnectionConfig>, std::string> read(std::string_view);
template std::expected<std::vector<AgentToken>, std::string> read(std::string_view);

}  // namespace quillet_core::store::records_json
