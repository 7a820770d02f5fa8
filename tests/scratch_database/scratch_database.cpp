/*
 * Gives a test a database of its own and the helpers to print and compare what it holds. For the
 * server engines, the constructor creates the database over a short administrative connection
 * before opening the lasting one, and the destructor closes that one before dropping the database.
 * SQLite needs only a file. Errors end the program through must and fail_with, so tests needn't
 * handle them.
 */
#include "scratch_database/scratch_database.h"

#include <limits>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/files.h"
#include "base/number.h"

void quillet_data::PrintTo(Dialect dialect, std::ostream* out) {
  *out << stored_name(dialect);
}

void quillet_core::PrintTo(const Error& error, std::ostream* out) {
  *out << error.display();
}

void quillet_core::value::PrintTo(const Value& value, std::ostream* out) {
  // The names follow the order of the value's alternatives, since index() picks among them.
  constexpr std::array kinds{"null", "bool", "integer", "float", "text", "bytes"};
  *out << kinds[value.index()] << ' ' << value.display().value_or("");
}

namespace test {
namespace {

using quillet_core::Result;
using quillet_core::db::Db;

class MemorySecretStore final : public quillet_core::store::SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& account) override {
    const std::scoped_lock lock(mutex_);
    // For an unknown account, operator[] inserts an empty optional and returns it, so the caller
    // gets a success without a secret. Even a read may thus change the map and needs the lock.
    return secrets_[account];
  }

  Result<> set(const std::string& account, const std::string& secret) override {
    const std::scoped_lock lock(mutex_);
    secrets_[account] = secret;
    return {};
  }

  Result<> remove(const std::string& account) override {
    const std::scoped_lock lock(mutex_);
    secrets_.erase(account);
    return {};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::optional<std::string>> secrets_;
};

}  // namespace

void fail_with(const quillet_core::Error& error) {
  base::fatal(error.display());
}

std::vector<std::string> row_texts(const quillet_core::value::QueryResult& result) {
  std::vector<std::string> texts;
  for (const auto& row : result.rows) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(cell.display().value_or("NULL"));
    texts.push_back(fmt::format("{}", fmt::join(cells, "|")));
  }
  return texts;
}

std::unique_ptr<quillet_core::store::SecretStore> memory_secret_store() {
  return std::make_unique<MemorySecretStore>();
}

ScratchDatabase::ScratchDatabase(Dialect dialect, const char* port_variable)
    : config_{.id = quillet_core::store::ConnectionId::random(),
              .name = std::string(stored_name(dialect)),
              .dialect = dialect} {
  if (dialect == Dialect::Sqlite) {
    config_.path = folder_ / "scratch.sqlite";
    base::require(base::write_file(*config_.path, "").has_value(), "can't create a database file");
  } else {
    const char* port = port_variable                  ? port_variable
                       : dialect == Dialect::Postgres ? "QUILLET_TEST_POSTGRES_PORT"
                                                      : "QUILLET_TEST_MARIADB_PORT";
    config_.host = "127.0.0.1";
    config_.port = base::parse_number<std::uint16_t>(service_variable(port)).value();
    config_.user = "quillet";
    // Only the id's text from its 25th character on is used; a text shorter than 24 would throw.
    // The name goes unquoted into SQL, so it must stay a plain identifier.
    config_.database = "scratch_" + config_.id.text().substr(24);
    password_ = "secret";
    administer("CREATE DATABASE " + config_.database);
  }
  db_ = must(Db::connect(config_, password_));
}

ScratchDatabase::~ScratchDatabase() {
  // PostgreSQL refuses to drop a database that still has sessions. This closes our own, and FORCE
  // ends those a test left open.
  db_->close();
  if (dialect() == Dialect::Sqlite) return;
  administer("DROP DATABASE " + config_.database +
             (dialect() == Dialect::Postgres ? " WITH (FORCE)" : ""));
}

quillet_policy::model::TableId ScratchDatabase::table(std::string name) const {
  if (dialect() == Dialect::Sqlite) return {std::nullopt, std::move(name)};
  return {dialect() == Dialect::Postgres ? "public" : config_.database, std::move(name)};
}

std::vector<std::string> ScratchDatabase::run(std::string_view script) const {
  // The largest row limit keeps results from being cut short in practice.
  const auto results = db_->query(script, std::numeric_limits<std::uint32_t>::max());
  // The message quotes at most 2000 characters of the script.
  if (!results) base::fatal(fmt::format("{}\nin: {:.2000}", results.error().display(), script));
  return results->empty() ? std::vector<std::string>() : row_texts(results->back());
}

void ScratchDatabase::administer(const std::string& statement) const {
  // The copy keeps the server and user but not the scratch database, which doesn't exist yet when
  // it is created and can't be dropped from within on PostgreSQL.
  auto server = config_;
  server.database = dialect() == Dialect::Postgres ? "postgres" : "";
  must(must(Db::connect(server, password_)).query(statement, 0));
}

}  // namespace test
