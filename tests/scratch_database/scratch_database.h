// An empty database on a real engine, for one test. Link `scratch_database`, and ask for the
// services `postgres` and `mariadb`.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quillet_core/db/db.h"
#include "quillet_core/store/secret_store.h"
#include "support/environment.h"

namespace quillet_data {

/// "postgres", "my_sql" or "sqlite"; with `testing::PrintToStringParamName()` it names test cases.
void PrintTo(Dialect dialect, std::ostream* out);

}  // namespace quillet_data

namespace quillet_core {

void PrintTo(const Error& error, std::ostream* out);

namespace value {
void PrintTo(const Value& value, std::ostream* out);
}  // namespace value

}  // namespace quillet_core

namespace test {

using quillet_data::Dialect;

inline constexpr std::array all_dialects{Dialect::Postgres, Dialect::MySql, Dialect::Sqlite};

/// The value of a result that must not have failed; fatal otherwise.
template <class T>
T must(quillet_core::Result<T> result);

/// Rows as text, such as "1|ada|NULL" for one row.
std::vector<std::string> row_texts(const quillet_core::value::QueryResult& result);

/// Keeps passwords in memory, for tests that need a store but aren't about the keyring.
std::unique_ptr<quillet_core::store::SecretStore> memory_secret_store();

/// Created empty, under a name of its own, and dropped on destruction. Failures are fatal.
class ScratchDatabase {
 public:
  /// `port_variable` names the service's port, such as "QUILLET_TEST_MARIADB_MODES_PORT", where
  /// it isn't the engine's usual one.
  explicit ScratchDatabase(Dialect dialect, const char* port_variable = nullptr);
  ~ScratchDatabase();

  Dialect dialect() const { return config_.dialect; }
  /// A record that reaches this database, named after its dialect and with the default policy.
  const quillet_core::store::ConnectionConfig& config() const { return config_; }
  /// None on SQLite.
  const std::optional<std::string>& password() const { return password_; }
  const quillet_core::db::Db& db() const { return *db_; }

  /// The id that this database's snapshots give a table of the default schema.
  quillet_policy::model::TableId table(std::string name) const;

  /// Runs a script, and gives the last statement's rows as `row_texts` does.
  std::vector<std::string> run(std::string_view script) const;

 private:
  void administer(const std::string& statement) const;

  TempDir folder_;
  quillet_core::store::ConnectionConfig config_;
  std::optional<std::string> password_;
  std::optional<quillet_core::db::Db> db_;
};

[[noreturn]] void fail_with(const quillet_core::Error& error);

template <class T>
T must(quillet_core::Result<T> result) {
  if (!result) fail_with(result.error());
  if constexpr (!std::is_void_v<T>) return *std::move(result);
}

}  // namespace test
