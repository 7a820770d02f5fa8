#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillet_core/db/connection.h"

// The statements that set a MySQL or MariaDB session up for an agent's work and restore it after,
// and how the session's own timeout reads when it fires. The two servers name their statement
// time limits, their read-only switch and their timeout's error apart, and only MariaDB chooses
// how it joins; which one is behind a session is read from the version it reports.
namespace quillet_core::db::mysql::session_sql {

enum class Server : std::uint8_t { MySql, MariaDb };

/// From the version text the server sends on connecting, such as "8.0.36" or
/// "10.11.6-MariaDB" (which older clients were given behind "5.5.5-").
Server server_of(std::string_view version);

/// Sets the session up for an agent's statements: the SQL mode they were checked under, the time
/// limit, the read-only switch and, given a database, the schema they name.
std::string settings(Server server, std::string_view sql_mode, const Guard& guard,
                     std::string_view database);
/// `settings`, then opens the guarded transaction.
std::string begin(Server server, std::string_view sql_mode, const Guard& guard,
                  std::string_view database);

/// Puts every setting that `settings` made back, where the session's own SQL mode can be written
/// back as it was read; empty where it can't.
std::string restore(Server server, std::string_view own_sql_mode);
/// Ends the transaction and, where the session's own SQL mode can be written back as it was
/// read, puts every setting `begin` made back. None where it can't: the session is then spent.
std::string end(Server server, Ending ending, std::string_view own_sql_mode);
/// Whether `end` can restore a session whose own SQL mode is this.
bool restorable(std::string_view own_sql_mode);

/// Whether an error number is the session's statement time limit running out.
bool is_timeout(Server server, unsigned error_number);

}  // namespace quillet_core::db::mysql::session_sql
