// postgres://, postgresql://, mysql://, mariadb:// and sqlite: URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillet_core/error.h"
#include "quillet_core/store/records.h"

namespace quillet_core::url {

/// What a URL says, percent-decoded. Whatever it leaves out is empty or 0.
struct ConnectionUrl {
  quillet_data::Dialect dialect = quillet_data::Dialect::Postgres;
  /// An IPv6 address has no brackets here.
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::optional<std::string> password;
  std::string database;
  store::SslMode ssl = store::SslMode::Prefer;
  /// The file of a SQLite URL.
  std::optional<std::string> path;
  /// What the scheme names, where it names the server: mariadb://.
  std::optional<store::ServerKind> server_kind;

  bool operator==(const ConnectionUrl&) const = default;
};

/// The first connection URL in `text`, which may be a line such as `DATABASE_URL="…"`.
std::optional<std::string_view> find_connection_url(std::string_view text);

/// Parses the first connection URL in `text`. The error's message never quotes the text.
Result<ConnectionUrl> parse_connection_url(std::string_view text);

/// A URL that parses back to `url`, password included.
std::string format_connection_url(const ConnectionUrl& url);

/// `text` with "••••" for the password of every connection URL in it, malformed ones included.
std::string redact_connection_url(std::string_view text);

/// A guess from the host's name. A remote host that gives no clue is taken for production, since
/// that is the harmless mistake.
store::EnvTag suggest_env(std::string_view host);

}  // namespace quillet_core::url
