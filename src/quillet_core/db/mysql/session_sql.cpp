#include "quillet_core/db/mysql/session_sql.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.h"
#include "quillet_data/quote.h"

namespace quillet_core::db::mysql::session_sql {
namespace {

// The servers' own numbers: MySQL's ER_QUERY_TIMEOUT and MariaDB's ER_STATEMENT_TIMEOUT.
constexpr unsigned kMySqlTimeout = 3024;
constexpr unsigned kMariaDbTimeout = 1969;

std::string_view time_limit(Server server) {
  return server == Server::MariaDb ? "max_statement_time" : "max_execution_time";
}

std::string_view read_only_switch(Server server) {
  return server == Server::MariaDb ? "tx_read_only" : "transaction_read_only";
}

}  // namespace

Server server_of(std::string_view version) {
  const bool mariadb = version.starts_with("5.5.5-") || version.find("MariaDB") != version.npos;
  return mariadb ? Server::MariaDb : Server::MySql;
}

std::string settings(Server server, std::string_view sql_mode, const Guard& guard,
                     std::string_view database) {
  std::string setup = fmt::format("SET SESSION sql_mode = '{}'", sql_mode);
  if (guard.timeout_ms != 0) {
    // MariaDB counts seconds, MySQL milliseconds.
    setup += server == Server::MariaDb
                 ? fmt::format(", max_statement_time = {:.3f}", guard.timeout_ms / 1000.0)
                 : fmt::format(", max_execution_time = {}", guard.timeout_ms);
  }
  // The transaction's own mode isn't enough: a schema change would commit it and go ahead.
  if (guard.read_only) setup += fmt::format(", {} = 1", read_only_switch(server));
  // A table with hidden or masked columns may be read only through its visible indexes, which
  // may not serve a join: MariaDB then joins it by a hash of the joined columns rather than by
  // reading it whole for each row of the other side.
  if (server == Server::MariaDb) setup += ", join_cache_level = 4";
  // A sort or grouping that ties rows falls back on where each lies, which in a temporary table
  // held in memory is its address there: each session, the addresses of its own thread, gives
  // tied rows an order of its own. On disk, where a row lies follows the order it came in, the
  // same in every session. Where the statements read no table whose rules conceal a column, nor a
  // view, the engine's order can tell nothing, and is left as it is.
  if (server == Server::MariaDb && guard.settles_order) setup += ", tmp_memory_table_size = 0";
  if (!database.empty()) {
    setup += "; USE " + quillet_data::quote_ident(quillet_data::Dialect::MySql, database);
  }
  return setup;
}

std::string begin(Server server, std::string_view sql_mode, const Guard& guard,
                  std::string_view database) {
  return settings(server, sql_mode, guard, database) +
         (guard.read_only ? "; START TRANSACTION READ ONLY" : "; START TRANSACTION");
}

bool restorable(std::string_view own_sql_mode) {
  return std::ranges::all_of(
      own_sql_mode, [](char c) { return base::ascii::is_alnum(c) || c == ',' || c == '_'; });
}

std::string restore(Server server, std::string_view own_sql_mode) {
  if (!restorable(own_sql_mode)) return "";
  return fmt::format("SET SESSION sql_mode = '{}', {} = DEFAULT, {} = DEFAULT{}", own_sql_mode,
                     time_limit(server), read_only_switch(server),
                     server == Server::MariaDb
                         ? ", join_cache_level = DEFAULT, tmp_memory_table_size = DEFAULT"
                         : "");
}

std::string end(Server server, Ending ending, std::string_view own_sql_mode) {
  std::string request = ending == Ending::Commit ? "COMMIT" : "ROLLBACK";
  if (restorable(own_sql_mode)) request += "; " + restore(server, own_sql_mode);
  return request;
}

bool is_timeout(Server server, unsigned error_number) {
  return error_number == (server == Server::MariaDb ? kMariaDbTimeout : kMySqlTimeout);
}

}  // namespace quillet_core::db::mysql::session_sql
