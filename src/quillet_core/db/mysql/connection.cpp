#include "quillet_core/db/connection.h"

#include <algorithm>
#include <chrono>

#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>
#include <mysqld_error.h>

#include "base/ascii.h"
#include "base/number.h"
#include "base/overloaded.h"
#include "base/shared_module.h"
#include "base/try.h"
#include "base/utc_time.h"
#include "base/utf8.h"
#include "quillet_core/db/kept_statements.h"
#include "quillet_core/db/mysql/introspect.h"
#include "quillet_core/db/mysql/rows.h"
#include "quillet_core/db/mysql/session_sql.h"
#include "quillet_core/db/socket_watch.h"
#include "quillet_data/dialect.h"
#include "quillet_data/quote.h"

namespace quillet_core::db {
namespace {

namespace session_sql = mysql::session_sql;

using quillet_data::Dialect;
using value::QueryResult;
using value::Value;

using Handle = std::unique_ptr<MYSQL, decltype([](MYSQL* handle) { mysql_close(handle); })>;
using Statement =
    std::unique_ptr<MYSQL_STMT, decltype([](MYSQL_STMT* handle) { mysql_stmt_close(handle); })>;

/// The ways to log in that don't send the password itself, as `mysql_clear_password` and PAM's
/// `dialog` do.
constexpr const char* challenge_logins =
    "mysql_native_password,caching_sha2_password,sha256_password,client_ed25519,parsec,"
    "auth_gssapi_client";

/// Whether an error number is the driver's rather than the server's.
bool is_drivers_own(unsigned number) {
  return number == 0 || (number >= CR_MIN_ERROR && number <= CR_MAX_ERROR) ||
         (number >= CER_MIN_ERROR && number <= CER_MAX_ERROR);
}

/// How a login may go.
enum class Login : std::uint8_t {
  /// Only by the challenges, until the server is known to speak TLS.
  Challenge,
  /// Any way, over TLS.
  OverTls,
  /// Any way, also with the password in clear over a connection without TLS, as the connection's
  /// record allows.
  InClear,
};

/// `io_timeout` of 0 lets reads and writes wait for ever. `in_clear`, if given, says whether the
/// password went to the server in clear without TLS.
DriverResult<Handle> open_handle(const Endpoint& endpoint, std::chrono::seconds connect_limit,
                                 std::chrono::seconds io_timeout, bool* in_clear = nullptr,
                                 std::optional<Login> given = std::nullopt) {
  const bool needs_tls = endpoint.ssl == store::SslMode::Require;
  const Login login = given                                        ? *given
                      : endpoint.clear_text_password && !needs_tls ? Login::InClear
                                                                   : Login::Challenge;
  static const bool library_ready = mysql_library_init(0, nullptr, nullptr) == 0;
  Handle handle(library_ready ? mysql_init(nullptr) : nullptr);
  if (!handle) return driver_error("the MySQL driver couldn't start");

  const auto set = [&](mysql_option option, unsigned value) {
    mysql_options(handle.get(), option, &value);
  };
  set(MYSQL_OPT_PROTOCOL, MYSQL_PROTOCOL_TCP);  // Otherwise "localhost" means a socket file.
  set(MYSQL_OPT_LOCAL_INFILE, 0);               // Otherwise the server may read our files.
  set(MYSQL_OPT_CONNECT_TIMEOUT, connect_limit.count());
  set(MYSQL_OPT_READ_TIMEOUT, io_timeout.count());
  set(MYSQL_OPT_WRITE_TIMEOUT, io_timeout.count());
  mysql_options(handle.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const my_bool use_tls = endpoint.ssl != store::SslMode::Disable;
  const my_bool verify_certificate = false;
  mysql_options(handle.get(), MYSQL_OPT_SSL_ENFORCE, &use_tls);
  mysql_options(handle.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify_certificate);
  // Despite that option's name, the driver logs in to a server without TLS all the same. Nor
  // does it keep a password from a server that asks for it in clear: only once the server is
  // known to speak TLS, or the record allows that, may it ask so.
  const bool wary = login == Login::Challenge;
  if (wary) mysql_options(handle.get(), MARIADB_OPT_RESTRICTED_AUTH, challenge_logins);

  const bool connected = mysql_real_connect(
      handle.get(), endpoint.where.host.c_str(), endpoint.where.user.c_str(),
      endpoint.password ? endpoint.password->c_str() : nullptr,
      endpoint.where.database.empty() ? nullptr : endpoint.where.database.c_str(),
      endpoint.where.port, nullptr, CLIENT_MULTI_STATEMENTS | CLIENT_FOUND_ROWS);
  const bool login_withheld = wary && mysql_errno(handle.get()) == CR_PLUGIN_NOT_ALLOWED;
  const bool speaks_tls = (handle->server_capabilities & CLIENT_SSL) != 0;
  if (login_withheld && speaks_tls && endpoint.ssl != store::SslMode::Disable) {
    return open_handle(endpoint, connect_limit, io_timeout, in_clear, Login::OverTls);
  }
  if ((login_withheld && needs_tls) ||
      (connected && needs_tls && !mysql_get_ssl_cipher(handle.get()))) {
    return driver_error("the server doesn't support TLS, but this connection requires it");
  }
  if (login_withheld) {
    return driver_error(
        "the server asked for the password in clear text over a connection without TLS, and "
        "Quillet didn't send it; use TLS, or allow clear-text passwords for this connection");
  }
  if (!connected) {
    DriverError error{base::utf8::repair(mysql_error(handle.get()))};
    // A refusal of the server's own, such as one for too many connections, keeps its code.
    if (!is_drivers_own(mysql_errno(handle.get()))) {
      error.code = EngineCode::sqlstate(mysql_sqlstate(handle.get()));
    }
    return std::unexpected(std::move(error));
  }
  if (in_clear) {
    *in_clear =
        login != Login::Challenge && endpoint.password && !mysql_get_ssl_cipher(handle.get());
  }
  return handle;
}

/// The bind points into `value`.
MYSQL_BIND bind_of(const Value& value) {
  MYSQL_BIND bind{};
  const auto point_at = [&](enum_field_types type, const void* data, std::size_t size) {
    bind.buffer_type = type;
    bind.buffer = const_cast<void*>(data);
    bind.buffer_length = size;
  };
  std::visit(
      base::Overloaded{
          [&](value::Null) { point_at(MYSQL_TYPE_NULL, nullptr, 0); },
          [&](const bool& flag) { point_at(MYSQL_TYPE_TINY, &flag, 1); },
          [&](const std::int64_t& number) { point_at(MYSQL_TYPE_LONGLONG, &number, 8); },
          [&](const double& number) { point_at(MYSQL_TYPE_DOUBLE, &number, 8); },
          [&](const std::string& text) { point_at(MYSQL_TYPE_STRING, text.data(), text.size()); },
          [&](const value::Bytes& bytes) {
            point_at(MYSQL_TYPE_BLOB, bytes.data.data(), bytes.data.size());
          },
      },
      value);
  return bind;
}

class MySqlConnection final : public Connection {
 public:
  MySqlConnection(Handle handle, Endpoint endpoint, bool password_in_clear)
      : handle_(std::move(handle)),
        endpoint_(std::move(endpoint)),
        password_in_clear_(password_in_clear),
        socket_(mysql_get_socket(handle_.get())),
        session_id_(mysql_thread_id(handle_.get())),
        server_(session_sql::server_of(mysql_get_server_info(handle_.get()))) {}

  /// Reads the settings that the server gave the session, and keeps all of them but the
  /// character set: what an agent runs must mean what it would on the server by itself.
  DriverResult<> start_session() {
    TRY(command("SET NAMES utf8mb4, autocommit = 1"));
    TRY_ASSIGN(const QueryResult session,
               run(fmt::format("SELECT CAST(@@SESSION.sql_mode AS CHAR), "
                               "@@lower_case_table_names, {}",
                               clock_probes())));
    if (session.rows.size() != 1 || session.rows[0].size() != 2 + probe_count) {
      return driver_error("the server didn't say how its sessions are set up");
    }
    const auto& row = session.rows[0];
    own_sql_mode_ = row[0].display().value_or("");
    const std::int64_t* folding = row[1].get_if<std::int64_t>();
    settings_ = quillet_data::mysql_settings(own_sql_mode_, folding ? int(*folding) : 1);
    set_clock(std::span(row).subspan(2));
    own_backslash_escapes_ = !has_status(SERVER_STATUS_NO_BACKSLASH_ESCAPES);
    return {};
  }

  DriverResult<> begin_guard(const Guard& guard) override {
    const auto* settings = guard.checked_under;
    if (!settings || settings->dialect != Dialect::MySql || !settings->unfollowed_mode.empty()) {
      return driver_error("the statements weren't checked for this server's SQL mode");
    }
    if (broken_) return lost();
    guarded_ = true;
    state_changed_ = false;
    // A lone read needs no transaction around it: under the session's read-only switch the
    // statement is a read-only transaction by itself, which ends with it. The session is then
    // left set up for agents, and the next lone read under the same settings sends nothing before
    // its statement; whatever else uses the session puts it back first.
    lone_read_ = guard.read_only && guard.one_statement && session_sql::restorable(own_sql_mode_) &&
                 has_status(SERVER_STATUS_AUTOCOMMIT) && !in_transaction();
    std::string setup =
        session_sql::settings(server_, settings->sql_mode, guard, endpoint_.where.database);
    if (lone_read_ && kept_ == setup) return {};
    std::string request = kept_ ? session_sql::restore(server_, own_sql_mode_) + "; " : "";
    kept_.reset();
    prepared_.clear();
    request += setup;
    if (!lone_read_)
      request += guard.read_only ? "; START TRANSACTION READ ONLY" : "; START TRANSACTION";
    DriverResult<> begun = command(request);
    broken_ = broken_ || !begun;
    if (begun && lone_read_) kept_ = std::move(setup);
    return begun;
  }

  DriverResult<> end_guard(Ending ending) override {
    guarded_ = false;
    if (broken_) return lost();
    if (std::exchange(lone_read_, false)) {
      // The statement committed, or undid, itself. One that changed what the session reports
      // may have changed more of it: it is put back rather than trusted.
      broken_ = in_transaction();
      if (broken_) return driver_error("the read left a transaction open");
      if (std::exchange(state_changed_, false)) return restore_kept();
      return {};
    }
    const std::string request = session_sql::end(server_, ending, own_sql_mode_);
    const bool can_restore = session_sql::restorable(own_sql_mode_);
    if (mysql_real_query(handle_.get(), request.data(), request.size()) != 0) return last_error();
    // The transaction has ended; whatever goes wrong now costs only the connection.
    broken_ = !skip_further_results() || !can_restore || in_transaction();
    return {};
  }

  /// Leaves the session as it is, set up for agents or not.
  DriverResult<> ping() override {
    if (broken_) return lost();
    TRY(execute_as_text("SELECT 1", {}));
    return {};
  }

  DriverResult<quillet_data::SchemaInfo> schema() override {
    TRY(restore_kept());
    return introspect::mysql([this](const std::string& sql) { return execute_as_text(sql, {}); });
  }

  DriverResult<ColumnTypes> column_types(const quillet_data::TableId& table) override {
    TRY_ASSIGN(
        const QueryResult empty,
        run("SELECT * FROM " + quillet_data::quote_table(Dialect::MySql, table) + " LIMIT 0"));
    ColumnTypes types;
    for (const auto& column : empty.columns) types.emplace(column.name, column.type_name);
    return types;
  }

  quillet_data::DialectSettings dialect_settings() const override { return settings_; }

  bool in_transaction() const override { return has_status(SERVER_STATUS_IN_TRANS); }
  /// A session set up for agents is put back before anything else runs in it.
  bool backslash_escapes() const override {
    return kept_ ? own_backslash_escapes_ : !has_status(SERVER_STATUS_NO_BACKSLASH_ESCAPES);
  }
  bool is_intact() const override { return !broken_; }
  bool is_quiet() const override { return socket_.is_quiet(); }
  bool password_went_in_clear() const override { return password_in_clear_; }
  std::size_t reply_buffer() const override { return longest_row_; }
  std::uint64_t warnings() const override { return warnings_; }
  void sever() override { socket_.sever(); }

  bool cancel_statement() override {
    const auto other = open_handle(endpoint_, cancel_timeout, cancel_timeout);
    if (!other) return false;
    const std::string kill = fmt::format("KILL QUERY {}", session_id_);
    if (mysql_real_query(other->get(), kill.data(), kill.size()) == 0) return true;
    // Unanswered, the request may yet arrive and hit some later statement.
    broken_ = broken_ || is_drivers_own(mysql_errno(other->get()));
    return false;
  }

 private:
  /// Statements are prepared, which also makes sure that the text holds only one. The server
  /// reads a statement whole as it prepares it, before it meets any row, so an error that comes
  /// once it has been prepared came while it ran (`DriverError::while_running`).
  DriverResult<QueryResult> execute(const std::string& sql, std::span<const Value> params,
                                    RowCap cap) override {
    if (broken_) return lost();
    if (!guarded_) TRY(restore_kept());
    // Under settings that stay the same, a lone read's statement is kept prepared, and the next
    // read of the same text only runs it.
    const bool keeps = lone_read_ && kept_ && params.empty();
    Statement statement = keeps ? prepared_.take(sql) : nullptr;
    const bool prepared = statement != nullptr;
    if (!prepared) statement = handle_for_new_text(keeps);
    if (!statement) return last_error();
    if (prepared ? mysql_stmt_execute(statement.get()) != 0
                 : !start(statement.get(), sql, params)) {
      const unsigned number = mysql_stmt_errno(statement.get());
      // The server's own limit on statements held open, which kept ones count towards.
      if (number == ER_MAX_PREPARED_STMT_COUNT_REACHED) prepared_.clear();
      // The server read the statement, and found it whole, before it said it can't prepare it.
      const bool cannot_be_prepared = !prepared && number == ER_UNSUPPORTED_PS;
      if (cannot_be_prepared && params.empty()) return while_running(execute_as_text(sql, cap));
      const auto error = last_error(statement.get());
      return prepared || is_prepared(statement.get()) ? while_running(error) : error;
    }
    return while_running(read_prepared(std::move(statement), sql, keeps, cap));
  }

  /// Whether the server took the statement, even though it then failed as it ran.
  static bool is_prepared(MYSQL_STMT* statement) {
    enum mysql_stmt_state state = MYSQL_STMT_INITTED;
    return mysql_stmt_attr_get(statement, STMT_ATTR_STATE, &state) == 0 &&
           state != MYSQL_STMT_INITTED;
  }

  template <class T>
  static DriverResult<T> while_running(DriverResult<T> result) {
    if (!result) result.error().while_running = true;
    return result;
  }
  static std::unexpected<DriverError> while_running(std::unexpected<DriverError> error) {
    error.error().while_running = true;
    return error;
  }

  /// The rows of a statement that runs, which is kept prepared after them where `keeps`.
  DriverResult<QueryResult> read_prepared(Statement statement, const std::string& sql, bool keeps,
                                          RowCap cap) {
    TRY_ASSIGN(QueryResult result,
               read(mysql::prepared_rows(statement.get(), utc_offset_).get(), cap));
    // Of a procedure's result sets, only the first is shown.
    bool more = false;
    while (mysql_stmt_more_results(statement.get())) {
      more = true;
      if (mysql_stmt_next_result(statement.get()) > 0) return last_error(statement.get());
      TRY(read(mysql::prepared_rows(statement.get(), utc_offset_).get(), {.max_rows = 0}));
    }
    // Only a statement read to its end can run again as it stands.
    if (keeps && !more && !result.truncated) prepared_.keep(sql, std::move(statement));
    note_state_change();
    TRY(place_instants(result));
    TRY(follow_clock());
    return result;
  }

  void note_state_change() {
    state_changed_ = state_changed_ || (guarded_ && has_status(SERVER_SESSION_STATE_CHANGED));
  }

  static bool start(MYSQL_STMT* statement, const std::string& sql, std::span<const Value> params) {
    // On MariaDB this prepares and executes in one round trip.
    if (params.empty()) return mariadb_stmt_execute_direct(statement, sql.data(), sql.size()) == 0;
    std::vector<MYSQL_BIND> binds;
    std::ranges::transform(params, std::back_inserter(binds), bind_of);
    return mysql_stmt_prepare(statement, sql.data(), sql.size()) == 0 &&
           mysql_stmt_param_count(statement) == binds.size() &&
           mysql_stmt_bind_param(statement, binds.data()) == 0 &&
           mysql_stmt_execute(statement) == 0;
  }

  DriverResult<QueryResult> execute_as_text(const std::string& sql, RowCap cap) {
    if (mysql_real_query(handle_.get(), sql.data(), sql.size()) != 0) return last_error();
    TRY_ASSIGN(QueryResult result, read(mysql::text_rows(handle_.get(), utc_offset_).get(), cap));
    TRY(skip_further_results());
    note_state_change();
    TRY(place_instants(result));
    TRY(follow_clock());
    return result;
  }

  /// `rows` is null for a statement without columns.
  DriverResult<QueryResult> read(mysql::Rows* rows, RowCap cap) {
    using Step = mysql::Rows::Step;
    QueryResult result;
    warnings_ = 0;
    if (!rows) {
      result.rows_affected = mysql_affected_rows(handle_.get());
      warnings_ = mysql_warning_count(handle_.get());
      return result;
    }
    for (const mysql::Column& column : rows->columns()) {
      result.columns.push_back(column.description());
    }
    std::vector<std::size_t> chars;
    for (std::size_t column = 0; column < result.columns.size(); ++column) {
      chars.push_back(cap.cuts(column) ? cap.cell_chars : std::numeric_limits<std::size_t>::max());
    }
    bool cancelled = false;
    RowKeeper keeper;
    mysql::Rows::Cuts cut;
    Step step = rows->advance();
    for (; step == Step::Row; step = rows->advance()) {
      longest_row_ = std::max<std::size_t>(longest_row_, rows->size());
      const bool was_truncated = result.truncated;
      switch (keeper.next(result, cap)) {
        case RowKeeper::Next::Keep: {
          cut.clear();
          value::Row row = rows->current(chars, cut);
          keeper.keep(result, cap, std::move(row), cut);
          break;
        }
        case RowKeeper::Next::Count: break;
        case RowKeeper::Next::PastCap:
          if (!was_truncated) {
            cancelled = cap.excess == RowCap::Excess::Abandon && cancel_statement();
          }
      }
    }
    const bool our_own_doing = cancelled && !is_drivers_own(mysql_errno(handle_.get()));
    if (step == Step::Failed && !our_own_doing) return last_error();
    return result;
  }

  /// Where the session's clock stands now, and at noon UTC on 15 January and 15 July of every
  /// year that a TIMESTAMP can hold, for `set_clock`. A clock that kept daylight saving time in any
  /// of those years, even long ago, shows it in one of them.
  static constexpr int first_year = 1970, last_year = 2037;
  static constexpr std::size_t probe_count = 1 + 2 * (last_year - first_year + 1);
  static const std::string& clock_probes() {
    static const std::string probes = [] {
      std::string sql = "TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW())";
      for (int year = first_year; year <= last_year; ++year) {
        for (const int month : {1, 7}) {
          using namespace std::chrono;
          const sys_days day = std::chrono::year(year) / month / 15;
          const std::int64_t noon = duration_cast<seconds>((day + 12h).time_since_epoch()).count();
          sql += fmt::format(", {} - UNIX_TIMESTAMP('{}-{:02}-15 12:00:00')", noon, year, month);
        }
      }
      return sql;
    }();
    return probes;
  }

  /// Where the session's clock stands, since TIMESTAMP values come in it. A clock whose offset is
  /// the same in all `clock_probes` is taken to have no daylight saving time.
  void set_clock(std::span<const Value> offsets) {
    const auto offset = [&](std::size_t i) -> std::optional<std::int64_t> {
      const std::int64_t* seconds =
          i < offsets.size() ? offsets[i].get_if<std::int64_t>() : nullptr;
      return seconds ? std::optional(*seconds) : std::nullopt;
    };
    const auto now = offset(0);
    bool fixed = now && offsets.size() == probe_count;
    for (std::size_t i = 1; fixed && i < probe_count; ++i) fixed = offset(i) == now;
    utc_offset_ = fixed ? std::optional(base::saturate_cast<int>(*now)) : std::nullopt;
  }

  /// The session's clock may have been set, such as by a developer's script.
  DriverResult<> follow_clock() {
    if (!has_status(SERVER_SESSION_STATE_CHANGED)) return {};
    TRY_ASSIGN(const QueryResult clock, run("SELECT " + clock_probes()));
    set_clock(clock.rows.empty() ? std::span<const Value>() : std::span(clock.rows[0]));
    return {};
  }

  /// On a clock with daylight saving time, the server turns the times that TIMESTAMP cells came
  /// in back into instants. A time that such a clock shows twice, in the hour it turns back, could
  /// be either instant: it stays the local time it is, without the "Z" that would claim one.
  DriverResult<> place_instants(QueryResult& result) {
    if (utc_offset_) return {};
    std::vector<std::string*> cells;
    for (std::size_t column = 0; column < result.columns.size(); ++column) {
      if (result.columns[column].type_name != "TIMESTAMP") continue;
      for (value::Row& row : result.rows) {
        auto* text = column < row.size() ? std::get_if<std::string>(&row[column]) : nullptr;
        if (text && std::ranges::all_of(*text, [](char c) {
              return base::ascii::is_digit(c) || c == '-' || c == ':' || c == 'T' || c == '.';
            })) {
          cells.push_back(text);
        }
      }
    }
    constexpr std::size_t per_query = 250;
    for (std::size_t first = 0; first < cells.size(); first += per_query) {
      const std::size_t end = std::min(cells.size(), first + per_query);
      std::string sql = "SELECT ";
      for (std::size_t i = first; i < end; ++i) {
        // Clocks turn back by half an hour or an hour.
        sql += fmt::format(
            "{0}UNIX_TIMESTAMP('{1}'), CAST('{1}' AS DATETIME(6)) IN ("
            "FROM_UNIXTIME(UNIX_TIMESTAMP('{1}') - 3600), FROM_UNIXTIME(UNIX_TIMESTAMP('{1}') + "
            "3600), "
            "FROM_UNIXTIME(UNIX_TIMESTAMP('{1}') - 1800), FROM_UNIXTIME(UNIX_TIMESTAMP('{1}') + "
            "1800))",
            i == first ? "" : ", ", *cells[i]);
      }
      TRY_ASSIGN(const QueryResult epochs, run(sql));
      for (std::size_t i = first; i < end && !epochs.rows.empty(); ++i) {
        const value::Row& answers = epochs.rows[0];
        const std::size_t at = 2 * (i - first);
        if (at + 1 >= answers.size() || answers[at + 1] == Value(std::int64_t{1})) continue;
        if (const auto instant = instant_of(answers[at])) *cells[i] = *instant;
      }
    }
    return {};
  }

  /// "1704090600.25" seconds since the epoch, as RFC 3339 in UTC.
  static std::optional<std::string> instant_of(const Value& epoch) {
    const std::string text = epoch.display().value_or("");
    const std::string_view whole = std::string_view(text).substr(0, text.find('.'));
    const auto seconds = base::parse_number<std::int64_t>(whole);
    if (!seconds || *seconds <= 0) return std::nullopt;  // 0 stands for a time out of range.
    std::string fraction = whole.size() < text.size() ? text.substr(whole.size() + 1) : "";
    fraction.resize(9, '0');
    const auto nanos = base::parse_number<std::uint32_t>(fraction);
    if (!nanos) return std::nullopt;
    return base::UtcTime{.seconds = *seconds, .nanos = *nanos}.text();
  }

  /// A handle to prepare a text that isn't kept. Once as many are kept as may be, a text to keep
  /// takes the least recently run's handle, whose statement the driver then closes on the server
  /// in the same write that prepares the new one, where a handle of its own would leave that one
  /// to be closed by a write of its own as it gave way.
  Statement handle_for_new_text(bool keeps) {
    Statement statement = keeps ? prepared_.take_least_recent_if_full() : nullptr;
    if (!statement) statement.reset(mysql_stmt_init(handle_.get()));
    return statement;
  }

  /// Puts back a session that lone reads left set up for agents.
  DriverResult<> restore_kept() {
    if (!kept_) return {};
    kept_.reset();
    prepared_.clear();
    DriverResult<> restored = command(session_sql::restore(server_, own_sql_mode_));
    broken_ = broken_ || !restored;
    return restored;
  }

  /// Runs our own statements in one round trip.
  DriverResult<> command(const std::string& sql) {
    if (broken_) return lost();
    if (mysql_real_query(handle_.get(), sql.data(), sql.size()) != 0) return last_error();
    return skip_further_results();
  }

  DriverResult<> skip_further_results() {
    while (mysql_more_results(handle_.get())) {
      if (mysql_next_result(handle_.get()) > 0) return last_error();
      TRY(read(mysql::text_rows(handle_.get(), utc_offset_).get(), {.max_rows = 0}));
    }
    return {};
  }

  bool has_status(unsigned flag) const { return (handle_->server_status & flag) != 0; }

  std::unexpected<DriverError> error(unsigned number, const char* state, const char* message) {
    if (is_drivers_own(number)) {
      broken_ = true;
      return number == 0 ? lost() : driver_error(base::utf8::repair(message));
    }
    const bool interrupted =
        number == ER_QUERY_INTERRUPTED || session_sql::is_timeout(server_, number);
    return std::unexpected(
        DriverError{base::utf8::repair(message), EngineCode::sqlstate(state),
                    interrupted ? DriverError::Cause::Interrupted : DriverError::Cause::Other});
  }

  std::unexpected<DriverError> last_error() {
    MYSQL* handle = handle_.get();
    return error(mysql_errno(handle), mysql_sqlstate(handle), mysql_error(handle));
  }

  std::unexpected<DriverError> last_error(MYSQL_STMT* statement) {
    if (mysql_stmt_errno(statement) == 0) return last_error();
    return error(mysql_stmt_errno(statement), mysql_stmt_sqlstate(statement),
                 mysql_stmt_error(statement));
  }

  static std::unexpected<DriverError> lost() { return driver_error("the connection was lost"); }

  Handle handle_;
  const Endpoint endpoint_;
  const bool password_in_clear_;
  SocketWatch socket_;
  const unsigned long session_id_;
  const session_sql::Server server_;
  std::string own_sql_mode_;
  quillet_data::DialectSettings settings_{Dialect::MySql};
  /// Seconds east of UTC; none for a clock with daylight saving time.
  std::optional<int> utc_offset_;
  /// As the session's own SQL mode, which `restore` puts back, reads strings.
  bool own_backslash_escapes_ = true;
  /// Between `begin_guard` and `end_guard`.
  bool guarded_ = false;
  /// The guard is a lone read, run without a transaction of its own.
  bool lone_read_ = false;
  /// The settings that lone reads left the session in, outside any transaction.
  std::optional<std::string> kept_;
  /// Lone reads' statements prepared under `kept_`, the most recently run first. The server read
  /// them under those settings, and read them again only where a table they name has changed.
  KeptStatements<Statement> prepared_{32};
  /// A statement of the guard changed what the session reports.
  bool state_changed_ = false;
  bool broken_ = false;
  std::size_t longest_row_ = 0;
  std::uint64_t warnings_ = 0;
};

OpenedConnection open_connection(const Endpoint& endpoint) {
  bool in_clear = false;
  TRY_ASSIGN(Handle handle,
             open_handle(endpoint, connect_timeout, std::chrono::seconds(0), &in_clear));
  auto connection = std::make_unique<MySqlConnection>(std::move(handle), endpoint, in_clear);
  TRY(connection->start_session());
  return connection;
}

constexpr ServerEngine engine{&open_connection};

}  // namespace
}  // namespace quillet_core::db

// What the program looks up once it has loaded the module.
extern "C" const base::shared_module::Export quillet_module{base::shared_module::build_stamp,
                                                            &quillet_core::db::engine};
