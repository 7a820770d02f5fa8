// What each engine provides. The pool, the guard, scripts and edits are written once, on top of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillet_core/error.h"
#include "quillet_core/store/records.h"
#include "quillet_core/value.h"
#include "quillet_data/dialect.h"
#include "quillet_data/schema.h"

namespace quillet_core::db {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds connect_timeout{15};
/// How long a request to cancel a statement may take.
inline constexpr std::chrono::seconds cancel_timeout{2};

struct DriverError {
  enum class Cause : std::uint8_t { Other, Connecting, Interrupted };

  /// The server's primary message, or else the driver's description.
  std::string message;
  /// Unset unless the database itself reported the error.
  std::optional<EngineCode> code = {};
  Cause cause = Cause::Other;
  /// The server's detail line, such as the key that a row lacks; it may quote protected values.
  std::string detail = {};
  /// Raised once the statement had been read: while it was planned or ran, where the values of
  /// the rows it met can have raised it, whatever its code. PostgreSQL's guarded statements and
  /// MySQL's prepared ones tell.
  bool while_running = false;
};

template <class T = void>
using DriverResult = std::expected<T, DriverError>;

inline std::unexpected<DriverError> driver_error(std::string message) {
  return std::unexpected(DriverError{std::move(message)});
}

/// A driver's result as the outcome of ordinary work: a failure is a database error without a code.
template <class T>
Result<T> db_result(DriverResult<T> result) {
  if (!result) {
    DriverError error = std::move(result).error();
    return std::unexpected(Error{.kind = Error::Kind::Database,
                                 .message = std::move(error.message),
                                 .detail = std::move(error.detail)});
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return *std::move(result);
  }
}

/// A failure to open a session, with the server's code where it refused it.
inline Error connection_error(DriverError error) {
  return Error{
      .kind = Error::Kind::Connection, .message = std::move(error.message), .code = error.code};
}

struct RowCap {
  /// What becomes of a statement that has more rows than are kept.
  enum class Excess : std::uint8_t {
    Drain,    ///< It runs to its end, so that all its effects and errors happen.
    Abandon,  ///< It is cancelled, which is right only if it writes nothing.
  };

  std::size_t max_rows = std::numeric_limits<std::size_t>::max();
  Excess excess = Excess::Drain;
  /// The most of a text or bytes cell's text form that is read, in characters. A longer cell keeps
  /// its start and is listed in the result's `cut`, unless its column is masked.
  std::size_t cell_chars = std::numeric_limits<std::size_t>::max();
  /// The mask of each masked column, by position. Its cells are read whole, which their masks
  /// need, and kept only as masked, so that what a row takes of `bytes` is what the agent sees.
  std::vector<std::optional<quillet_policy::model::MaskStyle>> masks = {};
  /// What the hash mask hashes with; set wherever `masks` has one.
  const quillet_policy::model::MaskHasher* hasher = nullptr;
  /// Once the kept rows would take this many bytes written out as JSON, the rest are only counted
  /// (`rows_not_kept`), up to `max_rows` in all.
  std::size_t bytes = std::numeric_limits<std::size_t>::max();

  bool cuts(std::size_t column) const {
    return cell_chars != std::numeric_limits<std::size_t>::max() &&
           !(column < masks.size() && masks[column]);
  }
};

/// How much of an agent's results its answer can show, so that no more is read or kept.
struct ResultBounds {
  /// Characters of a text or bytes cell's text form; of a longer one only the start is read, unless
  /// its column is masked.
  std::size_t cell_chars = std::numeric_limits<std::size_t>::max();
  /// What the kept rows of all the statements may take written out as JSON, at the least; rows
  /// past it are only counted.
  std::size_t bytes = std::numeric_limits<std::size_t>::max();
  /// The key of the hash mask, which a plan that hashes a column can't run without.
  std::shared_ptr<const quillet_policy::model::MaskHasher> hasher = nullptr;
};

/// Keeps the rows of one statement under its cap as they arrive into its result, for the engines.
class RowKeeper {
 public:
  enum class Next : std::uint8_t { Keep, Count, PastCap };
  /// What to do with the row that has arrived; past the cap, `truncated` is set.
  Next next(value::QueryResult& result, const RowCap& cap);
  /// Appends a row that `next` said to keep, with the cells that were cut in it, its masked cells
  /// masked first.
  void keep(value::QueryResult& result, const RowCap& cap, value::Row row,
            std::span<const std::pair<std::size_t, std::uint64_t>> cut = {});

  /// At least the bytes that a row takes as a JSON array of its cells.
  static std::size_t json_floor(const value::Row& row);

 private:
  std::size_t bytes_ = 0;
};

/// The conditions that an agent's statements run under.
struct Guard {
  bool read_only = true;
  /// 0 means no limit.
  std::uint32_t timeout_ms = 0;
  /// Exactly one statement will run under the guard. An engine may then send the commit of a
  /// read-only guard together with that statement.
  bool one_statement = false;
  /// What the statements were checked under. The session is held to it, so that it reads them as
  /// the check did even if the server's settings have changed since.
  const quillet_data::DialectSettings* checked_under = nullptr;
  /// The statements name a table whose rules hide or mask a column, or a view, so the engine's
  /// order among rows that they leave tied must be the same in every session.
  bool settles_order = false;
};

enum class Ending : std::uint8_t { Commit, Rollback };

/// Column name to type name.
using ColumnTypes = std::map<std::string, std::string, std::less<>>;

/// Where to connect, with the defaults filled in: a server's coordinates, and how to prove who
/// connects and over what.
struct Endpoint {
  store::Coordinates where;
  std::optional<std::string> password;
  store::SslMode ssl = store::SslMode::Prefer;
  /// The record allows a MySQL server to ask for the password in clear without TLS.
  bool clear_text_password = false;
};

/// One session with a database, used by one thread at a time.
class Connection {
 public:
  virtual ~Connection() = default;

  /// Runs exactly one statement, decoding rows as they arrive.
  DriverResult<value::QueryResult> run(const std::string& sql,
                                       std::span<const value::Value> params = {}, RowCap cap = {});

  /// Opens a transaction in a session that reads SQL exactly as the policy engine does. An engine
  /// may put this off and send it together with the next statement.
  virtual DriverResult<> begin_guard(const Guard& guard) = 0;
  /// Ends the transaction and restores the session. Success of a commit means that it committed;
  /// a read-only guard that has already committed ends either way without a round trip.
  virtual DriverResult<> end_guard(Ending ending) = 0;

  /// Asks the server for an answer, and leaves the session as it is: unlike other statements, this
  /// one doesn't count as a use that may have changed it.
  virtual DriverResult<> ping();

  virtual DriverResult<quillet_data::SchemaInfo> schema() = 0;
  /// What `sql::Builder` needs to know of a table's columns on this engine.
  virtual DriverResult<ColumnTypes> column_types(const quillet_data::TableId& table) = 0;

  /// How this session reads SQL, as it found its settings when it opened.
  virtual quillet_data::DialectSettings dialect_settings() const = 0;

  virtual bool in_transaction() const = 0;
  /// Whether a backslash escapes in ordinary string literals, as the session stands now.
  virtual bool backslash_escapes() const = 0;
  /// False once the session is lost or in an unknown state.
  virtual bool is_intact() const = 0;
  /// False if the server has said something, or hung up, while nothing was asked. No round trip.
  virtual bool is_quiet() const = 0;
  /// Whether the password went to the server, as it opened the session, over a link without TLS
  /// where a server that asks for it in clear gets it so.
  virtual bool password_went_in_clear() const { return false; }
  /// The bytes that the driver keeps for reading replies: it grows its buffer to the longest row it
  /// has read, and never shrinks it.
  virtual std::size_t reply_buffer() const { return 0; }
  /// What the server warned of as the last statement without result columns ran: a value that it
  /// cut or coerced to fit, say. Only MySQL counts them. No round trip.
  virtual std::uint64_t warnings() const { return 0; }

  /// Makes the running call and every later one fail promptly. The one operation that another
  /// thread may use.
  virtual void sever() = 0;
  /// Asks the server, over a connection of its own, to stop this session's statement. True if the
  /// request was delivered within `cancel_timeout`.
  virtual bool cancel_statement() = 0;

 private:
  /// `run`, but for the elapsed time.
  virtual DriverResult<value::QueryResult> execute(const std::string& sql,
                                                   std::span<const value::Value> params,
                                                   RowCap cap) = 0;
};

using OpenedConnection = DriverResult<std::unique_ptr<Connection>>;

// Each engine's driver is a module of its own, loaded by the first connection to that engine. A
// driver that can't be loaded fails to connect: "could not load the PostgreSQL driver: …".
OpenedConnection connect_postgres(const Endpoint& endpoint);
OpenedConnection connect_mysql(const Endpoint& endpoint);
OpenedConnection connect_sqlite(const std::string& path);

/// What the PostgreSQL and MySQL modules export (base/shared_module.h).
struct ServerEngine {
  OpenedConnection (*connect)(const Endpoint& endpoint);
};

/// What the SQLite module exports.
struct FileEngine {
  OpenedConnection (*connect)(const std::string& path);
};

}  // namespace quillet_core::db
