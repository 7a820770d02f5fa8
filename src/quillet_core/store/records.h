// What the store keeps about connections and agent tokens. Neither record holds a secret.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utc_time.h"
#include "base/uuid.h"
#include "quillet_policy/model.h"

namespace quillet_core::store {

struct ConnectionId {
  base::Uuid uuid;

  static ConnectionId random() { return {base::Uuid::random()}; }
  std::string text() const { return uuid.text(); }

  auto operator<=>(const ConnectionId&) const = default;
};

enum class EnvTag : std::uint8_t { Local, Development, Staging, Production };
enum class SslMode : std::uint8_t { Disable, Prefer, Require };
/// Which server answers to the MySQL dialect.
enum class ServerKind : std::uint8_t { MySql, MariaDb };

std::string_view stored_name(EnvTag env);
std::string_view stored_name(SslMode mode);
std::string_view stored_name(ServerKind kind);

struct ConnectionConfig {
  ConnectionId id;
  std::string name;
  quillet_data::Dialect dialect = quillet_data::Dialect::Postgres;
  EnvTag env = EnvTag::Local;
  std::string host;
  /// 0 stands for the engine's `usual_port`.
  std::uint16_t port = 0;
  std::string user;
  std::string database;
  SslMode ssl = SslMode::Prefer;
  /// The file of a SQLite database.
  std::optional<std::string> path;
  quillet_policy::model::Policy policy;
  /// What a server of the MySQL dialect said it is when it was last opened; none before that.
  std::optional<ServerKind> server_kind;
  /// A MySQL server may ask for the password in clear over a connection without TLS, and get it.
  bool clear_text_password = false;

  bool operator==(const ConnectionConfig&) const = default;
};

/// The port that a server of the dialect listens on unless told otherwise.
std::uint16_t usual_port(quillet_data::Dialect dialect);

/// Where a connection's data lies, as its driver is told: a server's address, user and database
/// with the defaults filled in, or SQLite's file and nothing else. Equal coordinates lead to the
/// same database.
struct Coordinates {
  quillet_data::Dialect dialect = quillet_data::Dialect::Postgres;
  /// Without surrounding blanks; "localhost" for none.
  std::string host = {};
  /// Never 0.
  std::uint16_t port = 0;
  std::string user = {};
  std::string database = {};
  /// The file of a SQLite database, as the record names it; empty for a server.
  std::string path = {};

  static Coordinates of(const ConnectionConfig& config);

  bool operator==(const Coordinates&) const = default;
};

/// Whether two records lead to the same data.
inline bool same_database(const ConnectionConfig& a, const ConnectionConfig& b) {
  return Coordinates::of(a) == Coordinates::of(b);
}

struct AgentToken {
  base::Uuid id;
  std::string name;
  base::UtcTime created_at;
  /// The SHA-256 of the token, in hexadecimal.
  std::string secret_hash;
  bool revoked = false;

  bool operator==(const AgentToken&) const = default;
};

struct CreatedToken {
  AgentToken record;
  /// Shown once; only its hash is stored.
  std::string secret;
};

}  // namespace quillet_core::store
