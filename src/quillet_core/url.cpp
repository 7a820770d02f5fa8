/*
 * Finds connection URLs in free text, parses them into records, writes records back as URLs, hides
 * their passwords and guesses an environment from a host name. Parsing and redacting both start
 * from find_connection_url, whose result begins with a prefix from the scheme table, so they
 * dereference scheme_of without a check. A server URL is taken apart in a fixed order:
 * credentials, query, then host and database. Pieces are percent-decoded only after the cutting,
 * so an escaped delimiter never splits anything. Nothing is kept between calls.
 */
#include "quillet_core/url.h"

#include <algorithm>
#include <ranges>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/number.h"
#include "base/one_of.h"
#include "base/percent.h"
#include "base/try.h"
#include "base/utf8.h"

namespace quillet_core::url {
namespace {

namespace ascii = base::ascii;
namespace percent = base::percent;
using base::is_one_of;
using quillet_data::Dialect;
using store::EnvTag;
using store::SslMode;

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view bullets = "••••";

struct Scheme {
  std::string_view prefix;
  Dialect dialect;
  // Set where the scheme alone tells the server apart from others of its dialect;
  // format_connection_url matches on it to get the same scheme back.
  std::optional<store::ServerKind> server_kind = {};
};

/// A dialect's first entry is the one that gets written, unless a later one names the server.
constexpr Scheme schemes[] = {
    {"postgres://", Dialect::Postgres}, {"postgresql://", Dialect::Postgres},
    {"mysql://", Dialect::MySql},       {"mariadb://", Dialect::MySql, store::ServerKind::MariaDb},
    {"sqlite://", Dialect::Sqlite},     {"sqlite:", Dialect::Sqlite},
};

const Scheme* scheme_of(std::string_view text) {
  const auto* found = std::ranges::find_if(schemes, [&](const Scheme& scheme) {
    return ascii::starts_with_ignoring_case(text, scheme.prefix);
  });
  return found == std::end(schemes) ? nullptr : found;
}

/// The text before and after `position`; with `npos`, all of it and nothing.
std::pair<std::string_view, std::string_view> cut(std::string_view text, std::size_t position) {
  // The character at the position belongs to neither half. npos + 1 wraps to 0, so without the
  // check a missing delimiter would give the whole text as the second half too.
  return {text.substr(0, position), position == npos ? "" : text.substr(position + 1)};
}

/// A "%" that starts no escape stands for itself, as people paste unescaped passwords.
std::string percent_encode(std::string_view text, std::string_view also_plain = "") {
  return percent::encode(text, [also_plain](char c) {
    return ascii::is_alnum(c) || std::string_view("-._~").contains(c) || also_plain.contains(c);
  });
}

/// Where the "@" after the credentials is. They may hold an unescaped "@", "/", "?" or "#".
std::size_t credentials_end(std::string_view rest) {
  const std::size_t first = rest.find('@');
  if (first == npos) return npos;
  const std::string_view before = rest.substr(0, first);
  // An "=" after a "?" means that the "@" sits in a query value, as in "h/db?user=a@b". A "?"
  // without one may be part of a password.
  const bool in_query = before.find('=', before.find('?')) != npos;
  // A missing ":" counts as npos, so "h/db@x" is a path, while "u:p/w@h" has its colon first and
  // keeps the slash in the password.
  const bool in_path = before.find('/') < before.find(':');
  // Takes the last "@" before the query: in "u:p@ss@h?x=a@b" the search runs back from the "?" at
  // 8 and stops at 6, which makes the password "p@ss".
  return in_query || in_path ? npos : rest.rfind('@', rest.find('?', first));
}

Result<> read_port(std::string_view text, ConnectionUrl& url) {
  // No port is not an error and leaves url.port alone: "h:" keeps 0, and an empty "port=" in the
  // query keeps the port given after the host.
  if (text.empty()) return {};
  // As the connection sheet's port field takes it: 0 names no port of a server.
  const auto port = base::parse_number<std::uint16_t>(text);
  if (!port || *port == 0)
    return fail(Error::Kind::Config, "the port isn't a number from 1 to 65535");
  url.port = *port;
  return {};
}

Result<> read_host_and_port(std::string_view text, ConnectionUrl& url) {
  // Without brackets the first ":" ends the host, so an IPv6 address has to come in brackets.
  if (!text.starts_with('[')) {
    const auto [host, port] = cut(text, text.find(':'));
    url.host = percent::decode(host);
    return read_port(port, url);
  }
  // "[::1]:5432" is cut into "[::1" and ":5432". With the "]" missing, the rest is empty as well,
  // hence the separate check for the bracket.
  const auto [host, rest] = cut(text, text.find(']'));
  if (!text.contains(']') || (!rest.empty() && !rest.starts_with(':'))) {
    return fail(Error::Kind::Config, "the IPv6 address is malformed");
  }
  url.host = percent::decode(host.substr(1));
  return read_port(cut(rest, rest.find(':')).second, url);
}

// Compares exactly, so the word must already be in lower case. An unknown or empty word is an
// error instead of falling back to Prefer.
Result<SslMode> read_ssl_mode(std::string_view word) {
  if (is_one_of(word, {"disable", "disabled", "false", "0"})) return SslMode::Disable;
  if (is_one_of(word, {"allow", "prefer", "preferred"})) return SslMode::Prefer;
  if (is_one_of(word, {"require", "required", "true", "1", "no-verify", "skip-verify"})) {
    return SslMode::Require;
  }
  // Require encrypts but checks no certificate, so it would be less than these ask for.
  if (is_one_of(word,
                {"verify-ca", "verify_ca", "verify-full", "verify-identity", "verify_identity"})) {
    return fail(Error::Kind::Config,
                fmt::format("the TLS mode {} asks for the server's certificate to be checked, "
                            "which Quillet can't do; the connection sheet's TLS setting offers "
                            "Off, When the server offers it, or Required (sslmode=require), "
                            "which encrypts without checking the certificate",
                            word));
  }
  return fail(Error::Kind::Config, "the TLS mode isn't disable, prefer or require");
}

// Runs after the host, port, credentials and database are set, so the query wins over them:
// "a/db?host=b" connects to b. Of repeated keys the last one counts, and unknown keys are skipped
// without an error.
Result<> read_query(std::string_view query, ConnectionUrl& url) {
  for (const auto part : std::views::split(query, '&')) {
    const std::string_view pair(part.begin(), part.end());
    const auto [name, encoded] = cut(pair, pair.find('='));
    const std::string key = ascii::to_lower(name);
    const std::string value = percent::decode(encoded);
    if (is_one_of(key, {"sslmode", "ssl-mode", "ssl_mode", "ssl", "tls", "usessl"})) {
      TRY_ASSIGN(url.ssl, read_ssl_mode(ascii::to_lower(value)));
    } else if (key == "host") {
      url.host = value;
    } else if (key == "port") {
      TRY(read_port(value, url));
    } else if (key == "user") {
      url.user = value;
    } else if (key == "password") {
      url.password = value;
    } else if (key == "dbname") {
      url.database = value;
    }
  }
  return {};
}

Result<ConnectionUrl> parse_server_url(Dialect dialect, std::string_view rest) {
  ConnectionUrl url{.dialect = dialect};
  if (const std::size_t at = credentials_end(rest); at != npos) {
    const std::string_view credentials = rest.substr(0, at);
    const auto [user, password] = cut(credentials, credentials.find(':'));
    url.user = percent::decode(user);
    // Tells "u:@h", an empty password, from "u@h", none at all. Only the first ":" divides, so a
    // password may hold more of them.
    if (credentials.contains(':')) url.password = percent::decode(password);
    rest.remove_prefix(at + 1);
  }
  // The query has to go before the path is looked for: in "h?host=/tmp" the slash would otherwise
  // start the database name.
  const auto [location, query] = cut(rest, rest.find('?'));
  const auto [authority, database] = cut(location, location.find('/'));
  TRY(read_host_and_port(authority, url));
  url.database = percent::decode(database);
  TRY(read_query(query, url));
  return url;
}

Result<ConnectionUrl> parse_file_url(std::string_view rest) {
  if (rest.starts_with("//")) rest.remove_prefix(1);  // Some tools write sqlite:////absolute.
  const std::string path = percent::decode(rest.substr(0, rest.find('?')));
  if (path.empty()) return fail(Error::Kind::Config, "the URL names no file");
  return ConnectionUrl{.dialect = Dialect::Sqlite, .path = path};
}

std::string redact_query(std::string_view text) {
  constexpr std::string_view key = "password=";
  // The offset comes from the lowered copy but is used on the original, which relies on lowering
  // keeping each byte in its place. Longer keys that end in "password=" match as well.
  const std::size_t found = ascii::to_lower(text).find(key);
  if (found == npos) return std::string(text);
  const std::size_t end = std::min(text.find('&', found), text.size());
  // Only the first is looked for; a URL that repeats it loses its whole tail.
  const std::string_view tail = text.substr(end);
  return std::string(text.substr(0, found + key.size()))
      .append(bullets)
      .append(ascii::to_lower(tail).contains(key) ? "" : tail);
}

/// Errs on the side of hiding too much: the text may be half typed.
std::string redact_server_url(std::string_view rest) {
  // The password begins after the first ":", but in "[::1]:5432" the colons belong to the address.
  const std::size_t colon = rest.starts_with('[') ? npos : rest.find(':');
  std::size_t end = rest.rfind('@');
  // The last "@" stands in where credentials_end finds none, so "u:p?a=b@h" still becomes
  // "u:••••@h".
  if (const std::size_t at = credentials_end(rest); at != npos) end = at;
  if (colon != npos && end == npos) {
    const std::size_t port_end = std::min(rest.find_first_of("/?", colon), rest.size());
    ConnectionUrl ignored;
    // With no "@" yet, what follows the colon is either a port or a password being typed:
    // "h:5432/db" stays, "u:secr" is hidden to its end.
    if (!read_port(rest.substr(colon + 1, port_end - colon - 1), ignored)) end = rest.size();
  }
  // An "@" ahead of the colon, as in "u@h:5432", means a user without a password.
  if (colon == npos || end == npos || end < colon) return redact_query(rest);
  return redact_query(std::string(rest.substr(0, colon + 1)).append(bullets).append(rest, end));
}

std::optional<EnvTag> env_of_word(std::string_view word) {
  // Staging must be tested first: "preprod" and "nonprod" contain "prod", which the last test
  // takes for production.
  if (word.contains("staging") ||
      is_one_of(word, {"stage", "stg", "uat", "qa", "preprod", "nonprod"})) {
    return EnvTag::Staging;
  }
  if (is_one_of(word, {"dev", "develop", "development", "test", "testing", "sandbox"})) {
    return EnvTag::Development;
  }
  if (word.contains("prod") || is_one_of(word, {"prd", "live"})) return EnvTag::Production;
  return std::nullopt;
}

}  // namespace

// The result is a view into the text, and redact_connection_url works out its position from the
// data pointers.
std::optional<std::string_view> find_connection_url(std::string_view text) {
  for (std::size_t start = 0; start < text.size(); ++start) {
    const char before = start > 0 ? text[start - 1] : ' ';
    // A letter or digit in front means the scheme is only the tail of a longer word.
    const Scheme* scheme = ascii::is_alnum(before) ? nullptr : scheme_of(text.substr(start));
    if (!scheme) continue;

    std::string_view url = text.substr(start);
    url = url.substr(0, url.find_first_of("\r\n"));
    // After a quote, the URL runs to the matching one, blanks included, or to the end of the line
    // if none follows.
    if (std::string_view("\"'`").contains(before)) return url.substr(0, url.find(before));
    // File names may hold blanks: "sqlite:my file.db" is taken whole, but "see sqlite:my file.db"
    // ends at "sqlite:my".
    const bool is_whole_line_path = scheme->dialect == Dialect::Sqlite && start == 0;
    return is_whole_line_path ? base::utf8::trim_end(url) : url.substr(0, url.find_first_of(" \t"));
  }
  return std::nullopt;
}

Result<ConnectionUrl> parse_connection_url(std::string_view text) {
  // Trimming first puts an indented SQLite URL at position 0, where its path may hold blanks.
  const auto url = find_connection_url(base::utf8::trim(text));
  if (!url) {
    return fail(Error::Kind::Config, "expected a postgres://, mysql://, mariadb:// or sqlite: URL");
  }
  const Scheme& scheme = *scheme_of(*url);
  const std::string_view rest = url->substr(scheme.prefix.size());
  if (scheme.dialect == Dialect::Sqlite) return parse_file_url(rest);
  TRY_ASSIGN(ConnectionUrl parsed, parse_server_url(scheme.dialect, rest));
  parsed.server_kind = scheme.server_kind;
  return parsed;
}

std::string format_connection_url(const ConnectionUrl& url) {
  const auto* scheme = std::ranges::find_if(schemes, [&](const Scheme& each) {
    return each.dialect == url.dialect && each.server_kind == url.server_kind;
  });
  // A server kind without a scheme of its own is written under its dialect's first scheme, and the
  // URL then doesn't tell the kind.
  if (scheme == std::end(schemes))
    scheme = std::ranges::find(schemes, url.dialect, &Scheme::dialect);
  std::string text(scheme->prefix);
  if (url.dialect == Dialect::Sqlite) {
    std::string path = percent_encode(url.path.value_or(""), "/");
    // Written plainly, "sqlite://" would read as the scheme and lose one of the slashes.
    if (path.starts_with("//")) path.replace(1, 1, "%2F");
    return text + path;
  }

  text += percent_encode(url.user);
  // An empty password still writes its ":", so that it doesn't read back as no password.
  if (url.password) text += ':' + percent_encode(*url.password);
  if (url.password || !url.user.empty()) text += '@';
  // Brackets keep an address's colons from being read as the start of a port.
  text +=
      url.host.contains(':') ? '[' + percent_encode(url.host, ":") + ']' : percent_encode(url.host);
  if (url.port != 0) text += ':' + std::to_string(url.port);
  if (!url.database.empty()) text += '/' + percent_encode(url.database);
  // Prefer is what a URL without a TLS mode parses to, so leaving it out loses nothing.
  if (url.ssl == SslMode::Prefer) return text;
  if (url.dialect == Dialect::Postgres)
    return text.append("?sslmode=").append(stored_name(url.ssl));
  return text + (url.ssl == SslMode::Require ? "?ssl-mode=REQUIRED" : "?ssl-mode=DISABLED");
}

std::string redact_connection_url(std::string_view text) {
  std::string redacted;
  while (const auto url = find_connection_url(text)) {
    const Scheme& scheme = *scheme_of(*url);
    const auto start = static_cast<std::size_t>(url->data() - text.data());
    const std::string_view rest = url->substr(scheme.prefix.size());
    redacted += text.substr(0, start + scheme.prefix.size());
    redacted += scheme.dialect == Dialect::Sqlite ? redact_query(rest) : redact_server_url(rest);
    // Each match holds at least its scheme's prefix, so the text shrinks on every pass and the
    // loop ends.
    text.remove_prefix(start + url->size());
  }
  return redacted.append(text);
}

EnvTag suggest_env(std::string_view host) {
  const std::string name = ascii::to_lower(base::utf8::trim(host));
  if (is_one_of(name, {"", "localhost", "::1", "[::1]", "0.0.0.0", "host.docker.internal"}) ||
      name.starts_with("127.") || name.starts_with('/') || name.ends_with(".localhost")) {
    return EnvTag::Local;
  }
  // The leftmost clue is the most specific one: prod-db.example.dev is production.
  for (auto word = name.begin(); word != name.end();) {
    // Words are runs of letters, so "prod2-db" gives "prod" and "db". A name that starts with a
    // digit gives an empty first word, which matches nothing.
    const auto end = std::find_if_not(word, name.end(), ascii::is_alpha);
    if (const auto env = env_of_word({word, end})) return *env;
    word = std::find_if(end, name.end(), ascii::is_alpha);
  }
  // Comes after the words, so "prod.local" is production and "nas.local" is local.
  return name.ends_with(".local") ? EnvTag::Local : EnvTag::Production;
}

}  // namespace quillet_core::url
