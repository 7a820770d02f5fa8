// Leaves a Quillet home as a developer would: a SQLite database whose connection agents may read,
// with a masked column; the test PostgreSQL server, whose password goes to the keyring; and an
// agent token. Prints the token and the SQLite connection's id as JSON.
#include <cstdlib>
#include <iostream>

#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "base/files.h"
#include "quillet_core/store/store.h"
#include "scratch_database/scratch_database.h"

int main(int argc, char** argv) {
  using namespace quillet_policy::model;
  base::require(argc == 2, "usage: prepare_home FOLDER");
  const std::string home = argv[1];

  quillet_core::store::ConnectionConfig config{.id = quillet_core::store::ConnectionId::random(),
                                               .name = "shop",
                                               .dialect = Dialect::Sqlite,
                                               .path = home + "/shop.sqlite",
                                               .policy = {.access = AgentAccess::ReadOnly}};
  config.policy.rule_mut({std::nullopt, "users"}).columns = {
      {"email", ColumnAccess::masked(MaskStyle::Last4)}};
  base::require(base::write_file(*config.path, "").has_value(), "can't create the database");
  const auto db = test::must(quillet_core::db::Db::connect(config, std::nullopt));
  test::must(
      db.query("CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT);"
               "INSERT INTO users VALUES (1, 'alice@example.com')",
               0));
  db.close();

  const quillet_core::store::ConnectionConfig server{
      .id = quillet_core::store::ConnectionId::random(),
      .name = "warehouse",
      .host = "127.0.0.1",
      .port = static_cast<std::uint16_t>(std::atoi(std::getenv("QUILLET_TEST_POSTGRES_PORT"))),
      .user = "quillet",
      .database = "postgres",
      .ssl = quillet_core::store::SslMode::Disable,
      .policy = {.access = AgentAccess::ReadOnly}};

  const auto store = test::must(
      quillet_core::store::Store::open(home, quillet_core::store::system_secret_store()));
  test::must(store->save_connection(config, std::nullopt));
  test::must(store->save_connection(server, "secret"));
  const auto token = test::must(store->create_agent_token("program-test"));
  std::cout << nlohmann::json{{"connection", config.id.text()}, {"token", token.secret}} << "\n";
}
