/*
 * Builds the State that the demo starts from: connections with their policies and databases,
 * tokens, a log of agent calls and writes that wait for approval. seeded_state() adds the
 * connections first, because the log and the approvals refer to them by position. Times are
 * offsets back from `now` and ids come from fixed numbers, so the same `now` gives the same ids
 * and times.
 */
#include "quillet/backend/demo/seed.h"

#include <fmt/core.h>

namespace quillet::backend::demo {
namespace {

using namespace quillet_policy::model;
using quillet_core::audit::AuditOutcome;
using quillet_core::store::EnvTag;
using quillet_core::store::SslMode;
using quillet_policy::verdict::StatementKind;

// Zero-padding makes each half 16 hex digits, 32 in all, so the parse succeeds and its result can
// be dereferenced unchecked. `uuid(0x70c0, 1)` ends in 70c0, fifteen zeros and a 1.
base::Uuid uuid(std::uint64_t high, std::uint64_t low) {
  return *base::Uuid::parse(fmt::format("{:016x}{:016x}", high, low));
}

base::UtcTime seconds_before(base::UtcTime time, std::int64_t seconds) {
  time.seconds -= seconds;
  return time;
}

// The log in add_activity() has to agree with these rules: it shows `api_keys` as an unknown
// table, a filter on the masked `email` refused, and writes approved or rejected by hand.
// `std::nullopt` gives `users` no access of its own, just rules for its columns.
Policy production_policy() {
  return {.access = AgentAccess::AskForWrites,
          .tables = {{{"public", "api_keys"}, TableAccess::Hidden},
                     {{"public", "users"},
                      std::nullopt,
                      {{"email", ColumnAccess::masked(MaskStyle::Last4)},
                       {"ssn", ColumnAccess::masked(MaskStyle::Redact)},
                       {"password_hash", ColumnAccess::hidden()}}},
                     {{"public", "invoices"},
                      TableAccess::ReadOnly,
                      {{"pdf_url", ColumnAccess::read_only()}}}}};
}

// Agents may write here without asking, so the log shows an UPDATE on this connection as allowed,
// not approved. The hidden `password_hash` is reported there as an unknown column.
Policy staging_policy() {
  return {.access = AgentAccess::ReadWrite,
          .tables = {{{"public", "api_keys"}, TableAccess::Hidden},
                     {{"public", "users"},
                      std::nullopt,
                      {{"password_hash", ColumnAccess::hidden()},
                       {"ssn", ColumnAccess::masked(MaskStyle::Hash)}}}}};
}

// The order of the calls to `add` matters: add_activity() takes the first three connections by
// index, and add_approval() the first.
void add_connections(State& state) {
  auto add = [&](ConnectionConfig config, std::function<DemoDb()> make) {
    // Numbered by the count so far, read before the push below: the first id ends in 1, the second
    // in 2.
    config.id = {uuid(0x7a11000000004000, 0x8000000000000001 + state.connections.size())};
    config.ssl = SslMode::Require;
    // Uses the id before the config is moved from. The same id is the key of the database and the
    // mark of the connection, which is how the backend gets from one to the other.
    state.dbs.emplace(config.id, SampleDb(std::move(make)));
    state.connections.push_back(std::move(config));
  };
  add({.name = "Acme Production",
       .env = EnvTag::Production,
       .host = "db-prod.acme.internal",
       .port = 5432,
       .user = "app_rw",
       .database = "acme",
       .policy = production_policy()},
      [] { return shop("public", 0x2545F4914F6CDD1D, 1); });
  // The divisor of 2 makes this shop half the size of the production one, and another seed gives
  // it other rows.
  add({.name = "Acme Staging",
       .env = EnvTag::Staging,
       .host = "db-staging.acme.internal",
       .port = 5432,
       .user = "app_rw",
       .database = "acme",
       .policy = staging_policy()},
      [] { return shop("public", 0x123456789ABCDEF1, 2); });
  // SQLite tables get no schema here, as in save_connection().
  add({.name = "Local shop",
       .dialect = Dialect::Sqlite,
       .path = "~/code/acme/dev.sqlite",
       .policy = {.access = AgentAccess::ReadWrite}},
      [] { return shop(std::nullopt, 0x0F0F1234AAAA5555, 4); });
  // Names no policy, so it has the default one of ConnectionConfig.
  add({.name = "Analytics",
       .dialect = Dialect::MySql,
       .env = EnvTag::Development,
       .host = "127.0.0.1",
       .port = 3306,
       .user = "root",
       .database = "analytics"},
      analytics);
}

// The fourth value is padded to 64 hex digits and differs for each number. The age in seconds is
// computed as an int, which holds up to 24,855 days.
AgentToken token(base::UtcTime now, std::uint32_t number, std::string name, int age_in_days,
                 bool revoked) {
  return {token_id(number), std::move(name), seconds_before(now, age_in_days * 86400),
          fmt::format("{:064x}", number * 0x9E3779B9ull), revoked};
}

// Needs at least three connections in the state. Entries are appended from newest to oldest, the
// order in which audit() reads them, so a new one belongs where its number keeps the numbers
// rising.
void add_activity(State& state, base::UtcTime now) {
  using enum AuditOutcome::Kind;
  // Refers to a connection inside the state, which is valid as long as no connection is added
  // here.
  struct Caller {
    const char* agent;
    const ConnectionConfig& connection;
  };
  const Caller production{"claude-code", state.connections[0]},
      staging{"cursor", state.connections[1]}, local{"cursor", state.connections[2]};
  // `number` sets both the id and the age, so it must not repeat: 1 is 37 seconds ago and 88 is
  // 3,256 seconds, about 54 minutes. The entry has no SQL and a default outcome, which is enough
  // for the tools that take no query.
  auto call = [&](int number, const Caller& by, const char* tool, std::optional<std::uint64_t> rows,
                  std::uint64_t ms) -> AuditEntry& {
    return state.audit.emplace_back(uuid(0xa0d17, number), seconds_before(now, 37 * number),
                                    by.agent, by.connection.id, by.connection.name, tool,
                                    std::nullopt, AuditOutcome{}, rows, ms);
  };
  // Fills in the entry that `call` has just appended. That reference holds only until the next
  // append, so it isn't kept.
  auto query = [&](int number, const Caller& by, const char* sql, AuditOutcome outcome,
                   std::optional<std::uint64_t> rows, std::uint64_t ms) {
    AuditEntry& entry = call(number, by, "query", rows, ms);
    entry.sql = sql;
    entry.outcome = std::move(outcome);
  };

  query(1, production,
        "SELECT id, status, total_cents FROM orders WHERE user_id = 4182 ORDER BY created_at DESC "
        "LIMIT 20",
        {Allowed}, 20, 18);
  call(2, production, "describe_table", {}, 4);
  // A refused statement has no row count, unlike one that ran and returned nothing, which would
  // have 0.
  query(3, production, "SELECT * FROM api_keys WHERE user_id = 4182",
        {Denied, R"(unknown table "api_keys")"}, {}, 1);
  query(5, production, "UPDATE orders SET status = 'shipped' WHERE id = 10391", {Approved}, 1, 31);
  query(7, staging, "SELECT name, email, plan FROM users WHERE plan = 'team' LIMIT 50", {Allowed},
        50, 22);
  query(9, staging, "SELECT password_hash FROM users LIMIT 5",
        {Denied, R"(unknown column "password_hash" in users)"}, {}, 1);
  call(12, production, "list_tables", 7, 3);
  query(15, production, "DELETE FROM orders WHERE status = 'cancelled'",
        {Rejected, "Denied by the developer in Quillet"}, {}, 0);
  // This connection lets agents write, so the insert is logged as allowed with no approval.
  query(18, local,
        "INSERT INTO products (sku, name, price_cents, stock, active) VALUES ('SKU-20001', 'Desk "
        "Shelf', 4999, 12, true)",
        {Allowed}, 1, 6);
  query(22, staging, "SELECT count(*) FROM orders WHERE created_at > now() - interval '7 days'",
        {Allowed}, 1, 41);
  query(26, production,
        "SELECT u.name, sum(o.total_cents) FROM users u JOIN orders o ON o.user_id = u.id GROUP BY "
        "1 ORDER BY 2 DESC LIMIT 10",
        {Allowed}, 10, 64);
  query(31, production, "SELECT email FROM users WHERE email LIKE '%@acme.example'",
        {Denied, R"(masked column "email" can only be selected, not filtered on)"}, {}, 1);
  query(35, staging, "ALTER TABLE orders ADD COLUMN gift boolean",
        {Denied, "schema changes (DDL) are off for this connection"}, {}, 0);
  query(44, production, "SELECT * FROM order_summaries ORDER BY revenue_cents DESC LIMIT 25",
        {Allowed}, 25, 27);
  query(52, staging, "UPDATE users SET plan = 'pro' WHERE id = 77", {Allowed}, 1, 9);
  // The 15,000 ms go with the message: the statement ran until its timeout.
  query(61, production, "SELECT * FROM orders WHERE id = 99999999",
        {Failed, "canceling statement due to statement timeout"}, {}, 15000);
  call(73, local, "describe_table", {}, 2);
  call(88, production, "list_tables", 7, 3);
}

// The request goes to the first connection, whose policy asks before writes. `age` is in seconds.
// `effect` is shown as given and nothing derives it from `sql`, so the two must be kept in step by
// hand.
void add_approval(State& state, base::UtcTime now, int age, std::string sql, std::string effect,
                  std::string table, StatementKind kind) {
  const TableId id{"public", table};
  // The id is numbered from the list before the push, so the first request gets 1. The SQL is
  // stored twice, for the request and for the one statement of its plan.
  state.approvals.push_back(
      {.id = uuid(0xa990, state.approvals.size() + 1),
       .agent = "claude-code",
       .connection = state.connections[0].id,
       .connection_name = state.connections[0].name,
       .sql = sql,
       .tables = {table},
       .explanation = {"Writes on Acme Production wait for your approval (Ask for writes).",
                       std::move(effect)},
       .plan = {{{.sql = sql, .kind = kind, .tables_read = {id}, .tables_written = {id}}}},
       .asked_at = seconds_before(now, age)});
}

}  // namespace

// create_token() uses this as well, so its numbers must stay clear of 1 to 3, which the tokens
// below have.
base::Uuid token_id(std::uint32_t number) {
  return uuid(0x70c0, number);
}

// Tokens are listed from newest to oldest, as create_token() puts new ones in front. The third is
// already revoked.
State seeded_state(base::UtcTime now) {
  State state{.tokens = {token(now, 1, "claude-code", 3, false), token(now, 2, "cursor", 16, false),
                         token(now, 3, "codex-ci", 41, true)}};
  // Must come before the other two steps, which index into the connections.
  add_connections(state);
  add_activity(state, now);
  add_approval(state, now, 14,
               "UPDATE orders\n   SET status = 'refunded', note = 'Refund #4471: damaged in "
               "transit'\n WHERE id = 10482;",
               "Changes 1 row in orders · matched by primary key (id)", "orders",
               StatementKind::Update);
  add_approval(state, now, 52,
               "DELETE FROM order_items\n WHERE order_id = 10482\n   AND product_id = 31;",
               "Deletes 1 row from order_items · matched by (order_id, product_id)", "order_items",
               StatementKind::Delete);
  return state;
}

}  // namespace quillet::backend::demo
