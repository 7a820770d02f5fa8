// For tests: connections that fail on cue, as a server would make them fail, without a server
// having to be killed or locked up. Nothing but a test makes a `Cue`; without one, a connection is
// the engine's own, and opening one costs a relaxed load.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "quillet_core/db/connection.h"

namespace quillet_core::db {

/// A real session that passes everything on, for a test to alter what it likes of it.
class ForwardingConnection : public Connection {
 public:
  explicit ForwardingConnection(std::unique_ptr<Connection> real) : real_(std::move(real)) {}

  DriverResult<> begin_guard(const Guard& guard) override { return real_->begin_guard(guard); }
  DriverResult<> end_guard(Ending ending) override { return real_->end_guard(ending); }
  DriverResult<> ping() override { return real_->ping(); }
  DriverResult<quillet_data::SchemaInfo> schema() override { return real_->schema(); }
  DriverResult<ColumnTypes> column_types(const quillet_data::TableId& table) override {
    return real_->column_types(table);
  }
  quillet_data::DialectSettings dialect_settings() const override {
    return real_->dialect_settings();
  }
  bool in_transaction() const override { return real_->in_transaction(); }
  bool backslash_escapes() const override { return real_->backslash_escapes(); }
  bool is_intact() const override { return real_->is_intact(); }
  bool is_quiet() const override { return real_->is_quiet(); }
  std::size_t reply_buffer() const override { return real_->reply_buffer(); }
  void sever() override { real_->sever(); }
  bool cancel_statement() override { return real_->cancel_statement(); }

 protected:
  Connection& real() const { return *real_; }

 private:
  DriverResult<value::QueryResult> execute(const std::string& sql,
                                           std::span<const value::Value> params,
                                           RowCap cap) override {
    return real_->run(sql, params, cap);
  }

  std::unique_ptr<Connection> real_;
};

namespace cue {

enum class Step : std::uint8_t {
  Open,       ///< Connecting: the engine is never asked.
  Statement,  ///< `Connection::run`: the statement is not sent.
  Commit,     ///< `end_guard(Ending::Commit)`: the commit is not sent. A rollback never fails.
  Schema,     ///< `Connection::schema`: the catalogue is not read. Only held, never failed.
};

struct Fault {
  Step step;
  /// As the engine would give it, such as SQLSTATE 40001 with the server's message.
  DriverError error;
  /// The session is lost with it, as when the server hangs up: it is severed and no longer intact.
  bool loses_session = false;
  /// For a statement: only one whose SQL contains this fails, so that a ping is never the one.
  std::string in_sql = {};
};

/// A step that a test holds, as a server that takes its time would: the thread that takes it waits
/// there until `release`, or, on a connection, until that is severed, and then goes on as it would
/// have, or fails as a severed connection does. Any thread.
class Hold {
 public:
  /// Whether a step was caught within `limit`.
  bool wait_until_caught(std::chrono::steady_clock::duration limit);
  /// Whether the step caught was let go by its connection being severed within `limit`.
  bool wait_until_severed(std::chrono::steady_clock::duration limit);
  void release();

  /// On the thread that took the step: waits, and gives whether its connection was severed.
  bool keep();
  /// When a connection is severed, so that a step held on it stops waiting.
  void wake();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool caught_ = false;
  bool released_ = false;
  bool severed_ = false;
};

/// While it lives, connections that open in this process can be made to fail. Connections opened
/// before it are not affected; those opened under it fail no more once it is gone. One at a time.
class Cue {
 public:
  Cue();
  ~Cue();
  Cue(const Cue&) = delete;
  Cue& operator=(const Cue&) = delete;

  /// The next such step, on any connection, fails with the fault; faults queue in order.
  void fail_next(Fault fault);
  /// The next such step, on any connection or opening, waits as `Hold` says.
  std::shared_ptr<Hold> hold_next(Step step);
  /// The faults that have not happened yet.
  std::size_t pending() const;
  /// The connections that engines opened under it, which a fault kept from opening are not.
  std::size_t opened() const;
};

/// How the engines' connect functions open: `connect()` itself unless a `Cue` lives.
template <class Connect>
OpenedConnection open(const Connect& connect);

namespace detail {
extern std::atomic<bool> armed;
/// The open's fault if one is due, else the connection wrapped so that it fails on cue.
OpenedConnection open_under_cue(const std::function<OpenedConnection()>& connect);
}  // namespace detail

template <class Connect>
OpenedConnection open(const Connect& connect) {
  if (!detail::armed.load(std::memory_order_relaxed)) return connect();
  return detail::open_under_cue(connect);
}

}  // namespace cue
}  // namespace quillet_core::db
