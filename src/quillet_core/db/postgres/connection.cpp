#include "quillet_core/db/connection.h"

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <unordered_map>

#include <libpq-fe.h>
#include <poll.h>

#include "base/number.h"
#include "base/shared_module.h"
#include "base/try.h"
#include "base/utf8.h"
#include "quillet_core/db/decode.h"
#include "quillet_core/db/postgres/agent_settings.h"
#include "quillet_core/db/postgres/introspect.h"
#include "quillet_core/db/postgres/messages.h"
#include "quillet_core/db/postgres/parameters.h"
#include "quillet_core/db/postgres/statement_cache.h"
#include "quillet_core/db/postgres/types.h"
#include "quillet_core/db/socket_watch.h"

namespace quillet_core::db {
namespace {

using postgres::AgentSettings;
using postgres::Parameters;
using postgres::StatementCache;
using value::QueryResult;
using value::Value;

using PgHandle = std::unique_ptr<PGconn, decltype([](PGconn* handle) { PQfinish(handle); })>;
using PgResult = std::unique_ptr<PGresult, decltype([](PGresult* result) { PQclear(result); })>;

constexpr const char* unnamed_type = "?";

/// Where a call reads a table whose rules hide or mask a column, or a view, the server groups, and
/// removes duplicates, by sorting the rows rather than in a hash table. A hash table's size is
/// chosen from the server's estimate of its rows, which follows how many pages the table fills, and
/// so the lengths of its protected values; the groups come out in the order of their places in
/// it, where each meets the statement's HAVING, its outer query, an EXISTS or a LIMIT. Sorted, they
/// come in the order of their own values.
constexpr const char* kGroupsBySorting = "set_config('enable_hashagg', 'off', true)";

/// The text forms that the decoders read.
constexpr const char* session_settings =
    "SET DateStyle = ISO; SET IntervalStyle = postgres; SET extra_float_digits = 3; "
    "SET bytea_output = hex";

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(PgHandle handle)
      : handle_(std::move(handle)),
        socket_(PQsocket(handle_.get())),
        cancel_key_(PQgetCancel(handle_.get()), PQfreeCancel) {
    PQsetNoticeProcessor(handle_.get(), [](void*, const char*) {}, nullptr);
  }

  /// The cells of a result's first row, as text.
  static std::vector<std::string> row_texts(const PGresult* result) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(PQnfields(result)));
    for (int column = 0; column < PQnfields(result); ++column) {
      texts.emplace_back(PQgetvalue(result, 0, column),
                         static_cast<std::size_t>(PQgetlength(result, 0, column)));
    }
    return texts;
  }

  /// Runs one of our own statements of settings, which gives one row, and gives it as text.
  DriverResult<std::vector<std::string>> settings_row(const std::string& sql,
                                                      std::span<const Value> values) {
    if (!is_intact()) return lost();
    TRY_ASSIGN(const Parameters parameters, Parameters::of(values));
    if (!parameters.send(handle_.get(), sql)) return lost();
    const PgResult result(PQgetResult(handle_.get()));
    finish_query();
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return error_of(result.get());
    if (PQntuples(result.get()) != 1) return driver_error("the server gave no settings");
    return row_texts(result.get());
  }

  /// Leaves the session set up for lone reads under this timeout, if it isn't so already.
  DriverResult<> set_up_for_lone_reads(std::uint32_t timeout_ms) {
    if (agent_.ready_for(timeout_ms)) return {};
    std::vector<Value> timeout(1);
    if (auto value = agent_.set_up_value(timeout_ms)) timeout[0] = *std::move(value);
    TRY_ASSIGN(const std::vector<std::string> row, settings_row(AgentSettings::set_up, timeout));
    if (!agent_.set_up_ran(timeout_ms, row)) return driver_error("the server gave no settings");
    return {};
  }

  /// Puts back the settings that lone reads changed. A session that can't be put back is given
  /// up: agents' settings must not reach the window, nor another guard.
  DriverResult<> put_back() {
    if (!agent_.own()) return {};
    const std::vector<Value> own(agent_.own()->begin(), agent_.own()->end());
    agent_.put_back_ran();
    const DriverResult<std::vector<std::string>> restored =
        settings_row(AgentSettings::put_back, own);
    if (restored) return {};
    broken_ = true;
    return std::unexpected(restored.error());
  }

  /// Runs our own statements in one round trip, and gives the last one's command tag.
  DriverResult<std::string> command(const char* sql) {
    if (!is_intact()) return lost();
    const PgResult result(PQexec(handle_.get(), sql));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) return error_of(result.get());
    return PQcmdStatus(result.get());
  }

  DriverResult<> begin_guard(const Guard& guard) override {
    // A read-only guard of one statement needs no transaction block: the statements of one flight,
    // up to its sync, run in one transaction of the server's, which ends with the flight. Nothing
    // follows that could still fail, and a commit that comes after the deadline has nothing to
    // make lasting. The session is set up for such reads once, and left so between them.
    const bool lone_read = guard.read_only && guard.one_statement &&
                           PQtransactionStatus(handle_.get()) == PQTRANS_IDLE;
    TRY(lone_read ? set_up_for_lone_reads(guard.timeout_ms) : put_back());
    statements_.hold_for(foreign_uses_, parse_settings());
    guarded_ = true;
    guard_setup_ = {};
    ends_with_flight_ = lone_read;
    early_commit_.reset();
    if (lone_read) {
      guard_setup_.checks_session = true;
      // In the flight's one transaction, and gone with it.
      if (guard.settles_order) {
        guard_setup_.statements.push_back(std::string("SELECT ") + kGroupsBySorting);
      }
      return {};
    }
    guard_setup_.statements.emplace_back(guard.read_only ? "BEGIN READ ONLY" : "BEGIN");

    // The settings go in one statement, whose text is the same from call to call, so that the
    // session keeps it prepared; the timeout is its value. Each is local to the transaction, and
    // so is gone when the guard ends.
    std::string settings = "SELECT set_config('search_path', 'public, pg_temp', true)";
    // The server tells the client of every change to this setting, so a session known to read
    // strings as the standard does needs no setting to say so.
    const char* strings = PQparameterStatus(handle_.get(), "standard_conforming_strings");
    if (!strings || std::string_view(strings) != "on") {
      settings += ", set_config('standard_conforming_strings', 'on', true)";
    }
    if (guard.settles_order) (settings += ", ") += kGroupsBySorting;
    std::vector<Value> values;
    if (guard.timeout_ms != 0) {
      settings += ", set_config('statement_timeout', $1, true)";
      values.emplace_back(std::to_string(base::saturate_cast<int>(guard.timeout_ms)));
    }
    guard_setup_.settings = guard_setup_.statements.size();
    guard_setup_.statements.push_back(std::move(settings));
    TRY_ASSIGN(guard_setup_.values, Parameters::of(values));

    // Cancelling at the row cap fails the transaction; this is where the next statement resumes.
    if (guard.read_only && !guard.one_statement) {
      guard_setup_.statements.emplace_back("SAVEPOINT guarded");
    }
    return {};
  }

  DriverResult<> end_guard(Ending ending) override {
    guarded_ = false;
    guard_setup_ = {};
    ends_with_flight_ = false;
    if (auto committed = std::exchange(early_commit_, std::nullopt);
        committed && !in_transaction()) {
      // Undoing a read-only transaction and committing it come to the same.
      return ending == Ending::Commit ? *committed : DriverResult<>{};
    }
    const char* sql = ending == Ending::Commit ? "COMMIT" : "ROLLBACK";
    TRY_ASSIGN(const std::string tag, command(sql));
    // The server answers the COMMIT of a failed transaction with a successful ROLLBACK.
    if (tag != sql) return driver_error("the transaction was rolled back instead of committed");
    return {};
  }

  DriverResult<quillet_data::SchemaInfo> schema() override { return introspect::postgres(*this); }

  DriverResult<ColumnTypes> column_types(const quillet_data::TableId& table) override {
    return introspect::postgres_cast_types(*this, table);
  }

  quillet_data::DialectSettings dialect_settings() const override {
    return quillet_data::Dialect::Postgres;
  }

  bool in_transaction() const override {
    const PGTransactionStatusType status = PQtransactionStatus(handle_.get());
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
  }

  /// A session set up for agents is put back before anything else runs in it.
  bool backslash_escapes() const override {
    if (const std::optional<bool> own = agent_.own_backslash_escapes()) return *own;
    const char* setting = PQparameterStatus(handle_.get(), "standard_conforming_strings");
    return setting && std::string_view(setting) == "off";
  }

  DriverResult<> ping() override {
    if (!is_intact()) return lost();
    const PgResult result(PQexec(handle_.get(), "SELECT 1"));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return error_of(result.get());
    return {};
  }

  bool is_intact() const override { return !broken_ && PQstatus(handle_.get()) == CONNECTION_OK; }
  bool is_quiet() const override { return socket_.is_quiet(); }
  bool password_went_in_clear() const override { return password_in_clear; }

  /// Set as it opens.
  bool password_in_clear = false;
  std::size_t reply_buffer() const override { return longest_row_; }
  void sever() override { socket_.sever(); }

  bool cancel_statement() override {
    // PQcancel has no time limit, so it gets a thread that can be left behind.
    std::packaged_task<bool()> request([key = cancel_key_] {
      char ignored[256];
      return PQcancel(key.get(), ignored, sizeof ignored) == 1;
    });
    std::future<bool> delivered = request.get_future();
    std::thread(std::move(request)).detach();
    if (delivered.wait_for(cancel_timeout) == std::future_status::ready) return delivered.get();
    broken_ = true;  // The request may yet arrive, and hit some later statement.
    return false;
  }

 private:
  struct Reply {
    QueryResult result;
    std::vector<Oid> types;
    std::vector<postgres::ColumnDecoder> decoders;
    RowKeeper keeper;
    bool cancelled = false;
  };

  /// Why a statement failed that ran as text would not have.
  enum class Stale : std::uint8_t {
    No,
    Gone,      ///< The session doesn't hold the prepared statement it was thought to.
    Reshaped,  ///< Its result would now have other columns, which a prepared statement can't.
  };

  /// What the guard sends ahead of the statement.
  struct GuardSetup {
    std::vector<std::string> statements;
    /// The one of `statements` that sets the guard's settings, and takes `values`.
    std::size_t settings = 0;
    Parameters values;
    /// The statement goes out alone, in a session set up for lone reads, with
    /// `AgentSettings::check` behind it.
    bool checks_session = false;

    bool empty() const { return statements.empty() && !checks_session; }
  };

  /// One statement of a flight, and how it goes out.
  struct Message {
    const std::string* text = nullptr;
    StatementCache::Send send = {};
    const Parameters* values = nullptr;
    /// One of the cache's drops.
    bool drops = false;
    /// Read by the server apart from its run, as the unnamed statement, so that an error tells
    /// whether it came before the statement ran or while it did.
    bool parsed_apart = false;
  };

  DriverResult<QueryResult> execute(const std::string& sql, std::span<const Value> params,
                                    RowCap cap) override {
    if (!is_intact()) return lost();
    // Whatever else runs in the session may have changed what it holds prepared.
    if (!guarded_) ++foreign_uses_;
    TRY_ASSIGN(const Parameters parameters, Parameters::of(params));
    if (!guarded_) TRY(put_back());
    const bool pipelined = !guard_setup_.empty();
    DriverResult<Reply> reply;
    if (pipelined) {
      reply = fly_guarded(sql, parameters, cap);
      if (ends_with_flight_) {
        // The server ended the transaction with the flight, committing a read that succeeded.
        early_commit_ =
            reply ? DriverResult<>{} : driver_error("nothing was committed: the statement failed");
      }
    } else if (guarded_ && parameters.empty()) {
      // A later statement of the plan, in a flight of its own, read apart from its run too.
      Stale stale = Stale::No;
      reply = fly({}, sql, parameters, cap, false, stale);
    } else if (!parameters.send(handle_.get(), sql)) {
      return lost();
    } else {
      Stale stale = Stale::No;
      reply = read_reply(cap, stale);
    }
    TRY(reply);

    // Our cancel failed the statement; the rows kept are the read's result. A flight that ended
    // its transaction has left none to resume.
    if (reply->cancelled && PQtransactionStatus(handle_.get()) == PQTRANS_INERROR) {
      TRY(command("ROLLBACK TO SAVEPOINT guarded"));
    }
    TRY(name_remaining_types(*reply));
    return std::move(reply->result);
  }

  /// The guard's set-up and the statement, in one flight. One that failed only
  /// because a prepared statement is gone from the session or no longer fits the tables goes again
  /// once with nothing prepared: the server refuses those before they run, and skips all after.
  DriverResult<Reply> fly_guarded(const std::string& sql, const Parameters& parameters,
                                  RowCap cap) {
    const GuardSetup setup = std::exchange(guard_setup_, {});
    // A transaction open before the flight isn't the guard's to undo.
    const bool may_retry = PQtransactionStatus(handle_.get()) == PQTRANS_IDLE;
    Stale stale = Stale::No;
    DriverResult<Reply> reply = fly(setup, sql, parameters, cap, may_retry && prepares_, stale);
    if (stale == Stale::No || !may_retry || broken_) return reply;
    // Statements that go missing again, as behind a pooler that lends each transaction a server
    // session of its own, would cost every call a second flight.
    if (stale == Stale::Gone && ++times_gone_ >= 2) prepares_ = false;
    if (in_transaction()) TRY(command("ROLLBACK"));
    statements_.forget_all();
    return fly(setup, sql, parameters, cap, false, stale);
  }

  /// With `prepared`, what the cache holds goes by name, and what it says to prepare is prepared;
  /// else all goes as text.
  /// If any of the set-up fails, the server skips the statement. `stale` tells whether a failure
  /// was that of a prepared statement. Without set-up, the flight is the statement alone, in the
  /// transaction that an earlier one began.
  DriverResult<Reply> fly(const GuardSetup& setup, const std::string& sql,
                          const Parameters& parameters, RowCap cap, bool prepared, Stale& stale) {
    static const Parameters no_values;
    PGconn* handle = handle_.get();
    const std::vector<std::string>& statements = setup.statements;
    const auto message = [&](std::size_t index) {
      const std::string& text = statements[index];
      return Message{.text = &text,
                     .send = prepared ? statements_.send(text) : StatementCache::Send{},
                     .values = index == setup.settings ? &setup.values : &no_values};
    };
    // The first (BEGIN), then what the session must drop before anything is prepared, then the
    // rest.
    const std::vector<std::string> drops =
        setup.empty() ? std::vector<std::string>() : statements_.drops();
    std::vector<Message> before;
    before.reserve(statements.size() + drops.size());
    if (!statements.empty()) before.push_back(message(0));
    for (const std::string& drop : drops) {
      before.push_back({.text = &drop, .values = &no_values, .drops = true});
    }
    for (std::size_t i = 1; i < statements.size(); ++i) before.push_back(message(i));
    Message statement{.text = &sql, .values = &parameters};
    if (parameters.empty() && prepared) statement.send = statements_.send(sql);
    statement.parsed_apart =
        parameters.empty() && statement.send.how == StatementCache::Send::How::AsText;
    // Behind the statement, in its transaction, so that it sees what the statement left.
    std::optional<Message> check;
    if (setup.checks_session) {
      const std::string& text = AgentSettings::check;
      check = Message{.text = &text,
                      .send = prepared ? statements_.send(text) : StatementCache::Send{},
                      .values = &no_values};
    }

    bool sent = PQenterPipelineMode(handle) == 1;
    for (const Message& each : before) sent = sent && send_message(each);
    sent = sent && send_message(statement);
    if (check) sent = sent && send_message(*check);
    if (!sent || PQpipelineSync(handle) != 1) return lost();

    for (const Message& each : before) {
      std::optional<PgResult> failed = read_setup(each);
      if (!failed) continue;
      if (prepared) stale = staleness(failed->get());
      auto error = error_of(failed->get());
      if (stale != Stale::No) {
        finish_flight();
      } else {
        broken_ = true;
      }
      agent_.checked(std::nullopt);
      return error;
    }
    DriverResult<Reply> reply = read_statement(statement, cap, stale);
    if (check) agent_.checked(read_check(*check));
    leave_pipeline();
    return reply;
  }

  /// The settings that `AgentSettings::check` found, if it ran.
  std::optional<std::vector<std::string>> read_check(const Message& check) {
    PGconn* handle = handle_.get();
    if (check.send.how == StatementCache::Send::How::Prepare) {
      const PgResult parsed(PQgetResult(handle));
      const bool ok = PQresultStatus(parsed.get()) == PGRES_COMMAND_OK;
      if (ok) statements_.prepared(*check.text, check.send.name);
      finish_query();
      if (!ok) {
        statements_.skipped(*check.text);
        finish_query();  // The run, which the server skipped.
        return std::nullopt;
      }
    }
    const PgResult result(PQgetResult(handle));
    const ExecStatusType status = PQresultStatus(result.get());
    if (staleness(result.get()) != Stale::No) statements_.forget_all();
    std::optional<std::vector<std::string>> shown;
    if ((status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) &&
        PQntuples(result.get()) == 1) {
      shown = row_texts(result.get());
    }
    finish_query();
    return shown;
  }

  bool send_message(const Message& message) {
    PGconn* handle = handle_.get();
    const char* name = message.send.name.c_str();
    if (message.parsed_apart) {
      return PQsendPrepare(handle, "", message.text->c_str(), 0, nullptr) == 1 &&
             PQsendQueryPrepared(handle, "", 0, nullptr, nullptr, nullptr, 0) == 1;
    }
    switch (message.send.how) {
      case StatementCache::Send::How::AsText: return message.values->send(handle, *message.text);
      case StatementCache::Send::How::Prepare:
        if (PQsendPrepare(handle, name, message.text->c_str(), 0, nullptr) != 1) return false;
        [[fallthrough]];
      case StatementCache::Send::How::ByName: return message.values->send_prepared(handle, name);
    }
    return false;
  }

  /// The result that failed a statement of the set-up, if one did.
  std::optional<PgResult> read_setup(const Message& message) {
    PGconn* handle = handle_.get();
    if (message.send.how == StatementCache::Send::How::Prepare) {
      PgResult parsed(PQgetResult(handle));
      if (PQresultStatus(parsed.get()) != PGRES_COMMAND_OK) return parsed;
      statements_.prepared(*message.text, message.send.name);
      finish_query();
    }
    PgResult result(PQgetResult(handle));
    // The settings are a SELECT, whose row says nothing. libpq may deliver it in single-row mode,
    // which it keeps on in a pipeline after a statement read that way has failed.
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE) {
      return result;
    }
    finish_query();
    if (message.drops) statements_.dropped(*message.text);
    return std::nullopt;
  }

  DriverResult<Reply> read_statement(const Message& statement, RowCap cap, Stale& stale) {
    const bool prepares = statement.send.how == StatementCache::Send::How::Prepare;
    if (prepares || statement.parsed_apart) {
      const PgResult parsed(PQgetResult(handle_.get()));
      if (PQresultStatus(parsed.get()) != PGRES_COMMAND_OK) {
        stale = staleness(parsed.get());
        auto error = error_of(parsed.get());
        finish_query();
        finish_query();  // The run, which the server skipped.
        return error;
      }
      if (prepares) statements_.prepared(*statement.text, statement.send.name);
      finish_query();
    }
    DriverResult<Reply> reply = read_reply(cap, stale);
    // A statement that was read before it ran, here or when it was prepared.
    const bool read_before =
        statement.parsed_apart || statement.send.how != StatementCache::Send::How::AsText;
    if (!reply && read_before) reply.error().while_running = true;
    return reply;
  }

  /// Reads the rest of the current statement's results, up to the null that ends them.
  void finish_query() {
    while (PGresult* rest = PQgetResult(handle_.get())) PQclear(rest);
  }

  /// After a failure, reads what the server skipped up to the flight's end, leaving the session
  /// as a flight that failed in its statement does.
  void finish_flight() {
    while (is_intact()) {
      const PgResult result(PQgetResult(handle_.get()));
      if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) break;
    }
    broken_ = !is_intact() || PQexitPipelineMode(handle_.get()) != 1;
  }

  /// The server says either before it runs the statement.
  static Stale staleness(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const char* where = PQresultErrorField(result, PG_DIAG_SOURCE_FUNCTION);
    if (!state || !where) return Stale::No;
    const std::string_view code(state);
    const std::string_view function(where);
    if (code == "26000" && function == "FetchPreparedStatement") return Stale::Gone;
    if (code == "0A000" && function == "RevalidateCachedQuery") return Stale::Reshaped;
    return Stale::No;
  }

  /// The settings that the server reports and that parsing a text reads, which it would not
  /// prepare a held statement again for.
  std::string parse_settings() const {
    std::string settings;
    for (const char* name : {"client_encoding", "DateStyle", "IntervalStyle", "TimeZone",
                             "standard_conforming_strings"}) {
      const char* value = PQparameterStatus(handle_.get(), name);
      settings.append(value ? value : "").push_back('\n');
    }
    return settings;
  }

  void leave_pipeline() {
    broken_ = !is_intact() ||
              PQresultStatus(PgResult(PQgetResult(handle_.get())).get()) != PGRES_PIPELINE_SYNC ||
              PQexitPipelineMode(handle_.get()) != 1;
  }

  DriverResult<Reply> read_reply(RowCap cap, Stale& stale) {
    PQsetSingleRowMode(handle_.get());
    DriverResult<Reply> reply;
    while (const PgResult part{PQgetResult(handle_.get())}) {
      if (!reply) continue;
      switch (PQresultStatus(part.get())) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY: take_part(part.get(), cap, *reply); break;
        case PGRES_COPY_IN:
        case PGRES_COPY_OUT:
        case PGRES_COPY_BOTH:
          broken_ = true;
          return driver_error("COPY from STDIN or to STDOUT isn't supported");
        default:
          auto error = error_of(part.get());
          const bool our_own_doing = reply->cancelled && is_intact();
          if (!our_own_doing) {
            stale = staleness(part.get());
            reply = std::move(error);
          }
      }
    }
    return reply;
  }

  void take_part(PGresult* part, RowCap cap, Reply& reply) {
    QueryResult& result = reply.result;
    if (result.columns.empty()) describe(part, reply);
    if (result.columns.empty()) {
      result.rows_affected = base::parse_number<std::uint64_t>(PQcmdTuples(part)).value_or(0);
      return;
    }
    for (int index = 0; index < PQntuples(part) && !result.truncated; ++index) {
      std::size_t size = 0;
      for (int column = 0; column < PQnfields(part); ++column) {
        size += static_cast<std::size_t>(PQgetlength(part, index, column));
      }
      longest_row_ = std::max(longest_row_, size);
      switch (reply.keeper.next(result, cap)) {
        case RowKeeper::Next::Keep: keep_row(part, index, cap, reply); break;
        case RowKeeper::Next::Count: break;
        case RowKeeper::Next::PastCap:
          reply.cancelled = cap.excess == RowCap::Excess::Abandon && cancel_statement();
      }
    }
  }

  void describe(const PGresult* part, Reply& reply) const {
    for (int column = 0; column < PQnfields(part); ++column) {
      const Oid type = reply.types.emplace_back(PQftype(part, column));
      const auto known = type_names_.find(type);
      std::string name = known != type_names_.end()
                             ? known->second
                             : postgres::builtin_type_name(type).value_or(unnamed_type);
      reply.decoders.emplace_back(name);
      reply.result.columns.push_back({base::utf8::repair(PQfname(part, column)), std::move(name)});
    }
  }

  /// libpq holds the whole row; of a long cell, only the start is copied where its type allows.
  static void keep_row(const PGresult* part, int index, const RowCap& cap, Reply& reply) {
    const std::vector<postgres::ColumnDecoder>& decoders = reply.decoders;
    value::Row row;
    row.reserve(decoders.size());
    std::vector<std::pair<std::size_t, std::uint64_t>> cut;
    for (int column = 0; column < std::ssize(decoders); ++column) {
      if (PQgetisnull(part, index, column)) {
        row.emplace_back();
        continue;
      }
      const std::string_view text(PQgetvalue(part, index, column),
                                  static_cast<std::size_t>(PQgetlength(part, index, column)));
      const postgres::ColumnDecoder& decoder = decoders[column];
      if (!cap.cuts(column)) {
        row.push_back(decoder.decode(text));
        continue;
      }
      // Four bytes a character at the most, or two hexadecimal digits a byte.
      const std::size_t start = cap.cell_chars > text.size() / 4 ? text.size() : 4 * cap.cell_chars;
      const bool from_start = start < text.size() && decoder.reads_from_the_start();
      value::Value& cell = row.emplace_back(decoder.decode(
          from_start ? text.substr(0, base::utf8::floor_boundary(text, start)) : text));
      std::optional<std::uint64_t> full_size = decode::cut(cell, cap.cell_chars);
      // The server's text of a value read from its start is its text form.
      if (full_size && from_start) full_size = text.size();
      if (full_size) cut.emplace_back(column, *full_size);
    }
    reply.keeper.keep(reply.result, cap, std::move(row), cut);
  }

  /// The catalog can't be asked while rows are streaming, so cells of a type met for the first time
  /// were kept as text and are decoded now.
  DriverResult<> name_remaining_types(Reply& reply) {
    for (std::size_t column = 0; column < reply.types.size(); ++column) {
      std::string& name = reply.result.columns[column].type_name;
      if (name != unnamed_type) continue;
      TRY_ASSIGN(name, look_up_type(reply.types[column]));
      const postgres::ColumnDecoder decoder(name);
      for (value::Row& row : reply.result.rows) {
        if (const auto* text = row[column].get_if<std::string>()) {
          row[column] = decoder.decode(*text);
        }
      }
    }
    return {};
  }

  DriverResult<std::string> look_up_type(Oid type) {
    const Value oid[] = {std::int64_t{type}};
    TRY_ASSIGN(const QueryResult found, run(R"(
        SELECT CASE WHEN t.typnamespace = 'pg_catalog'::regnamespace THEN upper(name) ELSE name END
        FROM pg_catalog.pg_type t
        LEFT JOIN pg_catalog.pg_type element ON element.typarray = t.oid,
        LATERAL coalesce(element.typname::text || '[]', t.typname::text) AS name
        WHERE t.oid = $1)",
                                            oid));
    if (found.rows.empty()) return unnamed_type;
    return type_names_[type] = found.rows[0][0].display().value_or(unnamed_type);
  }

  std::unexpected<DriverError> error_of(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    if (!state || !message) return lost();
    const bool interrupted = std::string_view(state) == "57014";
    const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
    return std::unexpected(
        DriverError{base::utf8::repair(message), EngineCode::sqlstate(state),
                    interrupted ? DriverError::Cause::Interrupted : DriverError::Cause::Other,
                    detail ? base::utf8::repair(detail) : std::string()});
  }

  std::unexpected<DriverError> lost() {
    broken_ = true;
    const std::string message = postgres::primary_message(PQerrorMessage(handle_.get()));
    return driver_error(message.empty() ? "the connection was lost" : message);
  }

  PgHandle handle_;
  SocketWatch socket_;
  std::shared_ptr<PGcancel> cancel_key_;
  bool broken_ = false;
  /// The guard's statements that wait to go out with the next one.
  GuardSetup guard_setup_;
  /// Between `begin_guard` and `end_guard`.
  bool guarded_ = false;
  /// Counts the statements run outside a guard.
  std::uint64_t foreign_uses_ = 0;
  StatementCache statements_;
  bool prepares_ = true;
  /// Counts the flights that found prepared statements gone.
  int times_gone_ = 0;
  /// The guard's transaction is the server's own for the statement's flight, with no BEGIN or
  /// COMMIT: the flight's end commits it.
  bool ends_with_flight_ = false;
  /// How lone reads leave the session, and what it held before.
  AgentSettings agent_;
  /// The outcome of a transaction that ended with the statement's flight, once it has run.
  std::optional<DriverResult<>> early_commit_;
  std::unordered_map<Oid, std::string> type_names_;
  std::size_t longest_row_ = 0;
};

/// Connects as libpq's blocking call does, but with the server's code in a refusal's description,
/// within `connect_timeout` in all.
DriverResult<PgHandle> connect_handle(const char* const* keys, const char* const* values) {
  PgHandle handle(PQconnectStartParams(keys, values, /*expand_dbname=*/0));
  if (!handle) return driver_error("the PostgreSQL driver couldn't start");
  PQsetErrorVerbosity(handle.get(), PQERRORS_VERBOSE);
  const auto give_up_at = std::chrono::steady_clock::now() + connect_timeout;
  PostgresPollingStatusType status = PGRES_POLLING_WRITING;
  while (PQstatus(handle.get()) != CONNECTION_BAD && status != PGRES_POLLING_OK &&
         status != PGRES_POLLING_FAILED) {
    pollfd socket{.fd = PQsocket(handle.get()),
                  .events = static_cast<short>(status == PGRES_POLLING_READING ? POLLIN : POLLOUT)};
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(give_up_at - std::chrono::steady_clock::now());
    const int ready = left.count() > 0 ? poll(&socket, 1, static_cast<int>(left.count())) : 0;
    if (ready == 0) return driver_error("timed out connecting to the server");
    if (ready < 0 && errno != EINTR) return driver_error("couldn't wait for the server");
    status = PQconnectPoll(handle.get());
  }
  if (PQstatus(handle.get()) != CONNECTION_OK) {
    postgres::Refusal refused = postgres::refusal(PQerrorMessage(handle.get()));
    DriverError error{std::move(refused.message)};
    if (refused.state) error.code = EngineCode::sqlstate(*std::move(refused.state));
    return std::unexpected(std::move(error));
  }
  // Later descriptions, such as that of a lost session, are read as one plain line.
  PQsetErrorVerbosity(handle.get(), PQERRORS_DEFAULT);
  return handle;
}

OpenedConnection open_connection(const Endpoint& endpoint) {
  // libpq ignores empty values.
  const std::pair<const char*, std::string> options[] = {
      {"host", endpoint.where.host},
      {"port", std::to_string(endpoint.where.port)},
      {"user", endpoint.where.user},
      {"password", endpoint.password.value_or("")},
      {"passfile", "/dev/null/none"},
      {"dbname", endpoint.where.database},
      {"sslmode", std::string(stored_name(endpoint.ssl))},
      {"gssencmode", "disable"},
      {"application_name", "Quillet"},
      {"client_encoding", "UTF8"},
      {"connect_timeout", std::to_string(connect_timeout.count())},
      {"keepalives_idle", "60"},
  };
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : options) {
    keys.push_back(key);
    values.push_back(value.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);

  TRY_ASSIGN(PgHandle handle, connect_handle(keys.data(), values.data()));
  const int server_version = PQserverVersion(handle.get());
  // The driver can't be told to keep the password from a server that asks for it in clear, so
  // this is told instead: a password went where TLS didn't guard it.
  const bool in_clear = PQconnectionUsedPassword(handle.get()) && !PQsslInUse(handle.get());
  auto connection = std::make_unique<PostgresConnection>(std::move(handle));
  connection->password_in_clear = in_clear;
  TRY(connection->command(session_settings));
  // A cancel request that reaches the server before the statement it was meant for is lost. So
  // that such a statement still stops soon after its connection is cut off, the server looks for
  // a hangup every second where it can (PostgreSQL 14 on, on systems that tell it of one).
  if (server_version >= 140000) {
    (void)connection->command("SET client_connection_check_interval = 1000");
  }
  return connection;
}

constexpr ServerEngine engine{&open_connection};

}  // namespace
}  // namespace quillet_core::db

// What the program looks up once it has loaded the module.
extern "C" const base::shared_module::Export quillet_module{base::shared_module::build_stamp,
                                                            &quillet_core::db::engine};
