// The channels beside a statement's result, tried on twins that differ only in protected values:
// each case of a file in cases/ runs its calls in turn, and the twins must answer alike. In
// channels.txt the twins' protected values differ, and PostgreSQL is told to use its indexes; in
// storage.txt only their lengths do, and PostgreSQL reads its tables as it would, in the order
// their rows are stored, which the lengths decide. There a failure is told as the agent would be
// told.

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "base/fatal.h"
#include "quillet_mcp/tools/format.h"
#include "quillet_mcp/tools/sanitize.h"
#include "quillet_policy/shop/shop.h"
#include "scratch_database/scratch_database.h"
#include "support/environment.h"

namespace quillet_policy {
namespace {

using model::Dialect;
using Lines = std::vector<std::string>;

struct Case {
  std::string where;
  std::string dialects;
  bool must_succeed = false;
  std::vector<std::string> calls;
};

std::vector<Case> cases(std::string_view file) {
  std::vector<Case> found;
  std::istringstream lines(
      test::read_source_file(fmt::format("tests/quillet_policy/cases/{}", file)));
  int number = 0;
  for (std::string line; ++number, std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream head(line.substr(0, line.find(" :: ")));
    std::string kind, dialects, expect;
    head >> kind >> dialects >> expect;
    base::require(!kind.empty() && line.contains(" :: ") && (expect == "ok" || expect == "any"),
                  "a case lacks its class, dialects, expectation or statement");
    Case c{fmt::format("{}:{} (class {})", file, number, kind), dialects, expect == "ok"};
    std::string rest = line.substr(line.find(" :: ") + 4);
    for (std::size_t end; (end = rest.find(" ;; ")) != std::string::npos; rest.erase(0, end + 4))
      c.calls.push_back(rest.substr(0, end));
    c.calls.push_back(rest);
    found.push_back(std::move(c));
  }
  return found;
}

std::string channels_script(Dialect dialect, int twin) {
  // Tokens and secrets run one way in the first twin and the other way in the second, where the
  // first two members share a token, so that a unique index over it lets one note fewer through.
  // The one secret has another number and refers to another club in each.
  const auto token = [&](int id) {
    constexpr int second[] = {7, 7, 6, 5, 4};
    return fmt::format("'t{}'", twin == 0 ? id : second[id - 1]);
  };
  std::string text =
      fmt::format(R"(
      CREATE TABLE teams (id integer PRIMARY KEY, name varchar(40));
      CREATE TABLE members (id integer PRIMARY KEY, team varchar(10), token varchar(40),
                            code varchar(10), note varchar(40), score integer);
      CREATE INDEX members_team_token ON members (team, token);
      CREATE UNIQUE INDEX members_note_token ON members (note, token);
      CREATE TABLE badges (id integer, label varchar(10), secret varchar(40));
      CREATE INDEX badges_label_secret ON badges (label, secret);
      CREATE TABLE tickets (id integer PRIMARY KEY, oid varchar(10), title varchar(10));
      CREATE TABLE vouchers (id integer PRIMARY KEY, label varchar(10));
      CREATE TABLE clubs (id integer PRIMARY KEY, name varchar(40));
      CREATE TABLE secrets (id integer PRIMARY KEY, value varchar(40),
                            club_id integer REFERENCES clubs (id));
      CREATE TABLE passes (id integer PRIMARY KEY, secret_id integer REFERENCES secrets (id),
                           club_id integer REFERENCES clubs (id));
      INSERT INTO teams VALUES (1, 'a'), (2, 'b'), (3, 'c');
      INSERT INTO members VALUES (1, 'a', {}, 'c{}', 'n1', 0), (2, 'a', {}, 'c{}', 'n2', 0),
                                 (3, 'b', {}, 'c{}', 'n3', 1), (4, 'b', {}, 'c{}', 'n4', 1),
                                 (5, 'a', {}, 'c{}', 'n5', 2);
      INSERT INTO badges VALUES (1, 'x', {}), (1, 'x', {}), (2, 'x', {});
      INSERT INTO tickets VALUES ({}, 'o1', 'x'), ({}, 'o2', 'y');
      INSERT INTO vouchers VALUES ({}, 'p'), ({}, 'q');
      INSERT INTO clubs VALUES (1, 'x'), (2, 'y');
      INSERT INTO secrets VALUES ({}, {}, {});)",
                  token(1), twin ? 8 : 1, token(2), twin ? 7 : 2, token(3), twin ? 6 : 3, token(4),
                  twin ? 5 : 4, token(5), twin ? 4 : 5, token(1), token(2), token(3), twin ? 9 : 1,
                  twin ? 4 : 2, twin ? 8 : 1, twin ? 3 : 2, twin + 1, token(4), twin + 1);
  // A column computed from a hidden one, and hidden too: writing the other column it reads
  // computes it again, which can fail by the hidden value.
  const char* secret = twin == 0 ? "'ab'" : "'abcd'";
  text += dialect == Dialect::Postgres
              ? "CREATE TABLE handles (id integer PRIMARY KEY, handle varchar(10), secret "
                "varchar(10), tag varchar(12) GENERATED ALWAYS AS (handle || secret) STORED);"
          : dialect == Dialect::MySql
              ? "CREATE TABLE handles (id integer PRIMARY KEY, handle varchar(10), secret "
                "varchar(10), tag varchar(12) AS (concat(handle, secret)) PERSISTENT);"
              : "CREATE TABLE handles (id integer PRIMARY KEY, handle varchar(10), secret "
                "varchar(10), tag text GENERATED ALWAYS AS (nullif(handle, secret)) NOT NULL);";
  text += fmt::format("INSERT INTO handles (id, handle, secret) VALUES (1, 'h', {});", secret);
  // MariaDB computes a default on the row where it is set, from the columns it names.
  if (dialect == Dialect::MySql) {
    text += fmt::format(
        "CREATE TABLE labels (id integer PRIMARY KEY, secret varchar(10) DEFAULT {}, "
        "code varchar(10), label varchar(20) DEFAULT (concat('l-', secret)), "
        "tally varchar(20) DEFAULT (concat('t-', `code`)));"
        "INSERT INTO labels VALUES (1, {}, {}, 'x', 'y');",
        secret, secret, secret);
  }
  if (dialect == Dialect::Postgres) {
    text += fmt::format(
        "CREATE TABLE stubs (id integer PRIMARY KEY, label varchar(10), secret varchar(10));"
        "CREATE UNIQUE INDEX stubs_label_secret ON stubs (label, secret) NULLS NOT DISTINCT;"
        "INSERT INTO stubs VALUES (1, NULL, {});",
        twin == 0 ? "NULL" : "'s'");
  }
  // On SQLite, a key that replaces the row in the way of a write deletes it, hidden token and all.
  text += fmt::format(
      "CREATE TABLE crews (id integer PRIMARY KEY{}, name varchar(10), token varchar(10));"
      "INSERT INTO crews VALUES (1, 'a', {}), (2, 'b', {});",
      dialect == Dialect::Sqlite ? " ON CONFLICT REPLACE" : "", secret, secret);
  // A check taken without testing the rows already there, which one of them breaks in the second
  // twin, by its hidden pin.
  if (dialect == Dialect::Postgres) {
    text += fmt::format(
        "CREATE TABLE vaults (id integer PRIMARY KEY, name varchar(10), pin integer);"
        "INSERT INTO vaults VALUES (1, 'a', {});"
        "ALTER TABLE vaults ADD CONSTRAINT vaults_pin CHECK (pin > 0) NOT VALID;",
        twin == 0 ? 5 : -5);
  }
  if (dialect == Dialect::Postgres) text += "ANALYZE members, badges;";
  return text;
}

model::Policy channels_policy(const schema::SchemaInfo& schema) {
  using model::ColumnAccess;
  model::Policy policy{.access = model::AgentAccess::ReadWrite, .allow_ddl = true};
  auto rule = [&](const char* name) -> model::TableRule& {
    return policy.rule_mut({schema.default_schema(), name});
  };
  rule("members").columns = {{"token", ColumnAccess::hidden()},
                             {"code", ColumnAccess::masked(model::MaskStyle::Redact)}};
  rule("badges").columns = {{"secret", ColumnAccess::hidden()}};
  rule("tickets").columns = {{"id", ColumnAccess::hidden()}};
  rule("vouchers").columns = {{"id", ColumnAccess::masked(model::MaskStyle::Redact)}};
  rule("secrets").access = model::TableAccess::Hidden;
  rule("handles").columns = {{"secret", ColumnAccess::hidden()}, {"tag", ColumnAccess::hidden()}};
  rule("crews").columns = {{"token", ColumnAccess::hidden()}};
  rule("stubs").columns = {{"secret", ColumnAccess::hidden()}};
  rule("vaults").columns = {{"pin", ColumnAccess::hidden()}};
  rule("labels").columns = {{"secret", ColumnAccess::hidden()},
                            {"code", ColumnAccess::masked(model::MaskStyle::Redact)}};
  return policy;
}

/// Text that no compression shortens: hexadecimal digits from a fixed sequence.
std::string incompressible(std::size_t length) {
  std::string text;
  for (std::uint32_t state = 12345; text.size() < length;) {
    state = state * 1103515245 + 12345;
    text += "0123456789abcdef"[(state >> 16) & 15];
  }
  return text;
}

/// On PostgreSQL, rows in a few pages in the first twin and in many in the second, by their hidden
/// values, in a table that nothing has analyzed yet: the server estimates its rows from its pages.
/// And some of them without a key, by a value that the server can't sort.
std::string piles_script(int twin) {
  return fmt::format(
      "CREATE TABLE piles (id integer PRIMARY KEY, g integer, h integer, secret text);"
      "INSERT INTO piles SELECT n, n % 7, n % 11, (SELECT string_agg(md5(n::text || k::text), "
      "'') FROM generate_series(1, {}) AS m (k)) FROM generate_series(1, 400) AS s (n);"
      "CREATE TABLE bales (g xid, h integer, secret text);"
      "INSERT INTO bales SELECT g::text::xid, h, secret FROM piles WHERE id < 20;",
      twin == 0 ? 1 : 40);
}

std::string storage_script(Dialect dialect, int twin) {
  // Five long rows and a short first one. The first twin's first row is shorter still, so that a
  // new version of it fits in its page there, and in the second twin moves to the next page.
  std::string text = R"(
      CREATE TABLE crates (id integer PRIMARY KEY, k integer, team varchar(10), label varchar(10),
                           f double precision, note text, secret text, code varchar(10));
      CREATE TABLE teams (id integer PRIMARY KEY, name varchar(10));
      INSERT INTO teams VALUES (1, 'x');
      INSERT INTO crates VALUES )";
  const double f[] = {1, 0, 0, 0, 1e16, -1e16};
  for (int id = 1; id <= 6; ++id) {
    const std::size_t length = id > 1 ? 1900 : twin == 0 ? 10 : 200;
    text += fmt::format("{}({}, {}, 'a', 'l{}', {}, 'n', '{}', 'c')", id > 1 ? ", " : "", id, id,
                        id, f[id - 1], std::string(length, 's'));
  }
  text += ";";
  // On PostgreSQL the same rows again, where the first and the last spell one name two ways that
  // their column's collation takes for equal.
  if (dialect == Dialect::Postgres) {
    text += R"(
      CREATE COLLATION caseless (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
      CREATE TABLE names (id integer PRIMARY KEY, k integer, team varchar(10),
                          name varchar(10) COLLATE caseless, f double precision, note text,
                          secret text, code varchar(10));
      INSERT INTO names SELECT id, k, team, CASE id WHEN 1 THEN 'ann' WHEN 6 THEN 'Ann' ELSE label
                                             END, f, note, secret, code FROM crates;)";
  }
  // A masked column of long values in the first twin and short ones in the second: more than an
  // answer holds in the first, whose masks take as little room as the second's.
  text +=
      "CREATE TABLE scrolls (id integer PRIMARY KEY, n integer, body text);"
      "INSERT INTO scrolls VALUES ";
  for (int id = 1; id <= 6; ++id) {
    text += fmt::format("{}({}, 0, '{}')", id > 1 ? ", " : "", id,
                        std::string(twin == 0 ? 60'000 : 10, 'b'));
  }
  text += ";";
  // Many rows, whose hidden values fill ten times as many pages in the second twin as in the first.
  const int secret_length = twin == 0 ? 10 : 700;
  text += "CREATE TABLE tally (id integer PRIMARY KEY, secret text);";
  text += dialect == Dialect::Postgres
              ? fmt::format(
                    "INSERT INTO tally SELECT n, repeat('s', {}) "
                    "FROM generate_series(1, 5000) AS g (n); ANALYZE tally;",
                    secret_length)
          : dialect == Dialect::MySql
              ? fmt::format(
                    "INSERT INTO tally SELECT seq, repeat('s', {}) FROM seq_1_to_5000;"
                    "ANALYZE TABLE tally;",
                    secret_length)
              : fmt::format(
                    "WITH RECURSIVE g (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g "
                    "WHERE n < 5000) INSERT INTO tally SELECT n, substr(hex(zeroblob({})), "
                    "1, {}) FROM g;",
                    secret_length, secret_length);
  if (dialect == Dialect::Postgres) text += piles_script(twin);
  if (dialect == Dialect::Postgres) {
    // Nearly a page wide, with a short hidden value in one twin and one that the engine moves out
    // of the row in the other.
    std::string names;
    for (int i = 1; i <= 120; ++i) names += fmt::format(", n{} name DEFAULT ''", i);
    const std::string secret = twin == 0 ? std::string(10, 's') : incompressible(224);
    text += fmt::format(
        "CREATE TABLE wide (id integer PRIMARY KEY, k integer, secret text{});"
        "INSERT INTO wide (id, k, secret) VALUES (1, 1, '{}');",
        names, secret);
    // As wide as `wide` could grow, where the hidden value decides whether a row fits. Columns
    // added with a default leave the rows as they were until they are written.
    std::string added;
    for (int i = 1; i <= 6; ++i) added += fmt::format(", ADD m{} name DEFAULT ''", i);
    for (int i = 1; i <= 24; ++i) added += fmt::format(", ADD f{} char(1) DEFAULT 'x'", i);
    text += fmt::format(
        "CREATE TABLE wider (id integer PRIMARY KEY, k integer, secret text{});"
        "INSERT INTO wider (id, k, secret) VALUES (1, 1, '{}');"
        "ALTER TABLE wider {};",
        names, secret, added.substr(2));
  }
  return text;
}

model::Policy storage_policy(const schema::SchemaInfo& schema) {
  using model::ColumnAccess;
  model::Policy policy{.access = model::AgentAccess::ReadWrite, .allow_ddl = true};
  policy.rule_mut({schema.default_schema(), "crates"}).columns = {
      {"secret", ColumnAccess::hidden()}, {"code", ColumnAccess::masked(model::MaskStyle::Redact)}};
  policy.rule_mut({schema.default_schema(), "names"}).columns = {
      {"secret", ColumnAccess::hidden()}, {"code", ColumnAccess::masked(model::MaskStyle::Redact)}};
  policy.rule_mut({schema.default_schema(), "scrolls"}).columns = {
      {"body", ColumnAccess::masked(model::MaskStyle::Redact)}};
  policy.rule_mut({schema.default_schema(), "tally"}).columns = {
      {"secret", ColumnAccess::hidden()}};
  for (const char* piled : {"piles", "bales"})
    policy.rule_mut({schema.default_schema(), piled}).columns = {
        {"secret", ColumnAccess::hidden()}};
  for (const char* wide : {"wide", "wider"})
    policy.rule_mut({schema.default_schema(), wide}).columns = {{"secret", ColumnAccess::hidden()}};
  return policy;
}

std::string order_script(Dialect, int twin) {
  // As in storage_script: long rows, and a short first one, shorter in the first twin. Once the
  // first row is written again, the first twin meets it before the sixth, and the second after the
  // last. Visible values in other spellings of one number, interval and zero tie in the first and
  // sixth rows, and f adds up to 0 or 1 by which of the two comes first.
  const std::string first(twin == 0 ? 10 : 200, 's');
  // Rows of `ledger` are a little wider than those of the other two.
  const std::string wide(1850, 's'), other(1900, 's');
  std::string text = R"(
      CREATE TABLE ledger (id integer PRIMARY KEY, g integer, credit numeric, span interval,
                           z double precision, f double precision, label varchar(10), secret text,
                           code varchar(10));
      CREATE TABLE notes (k integer, label varchar(10), n numeric, secret text, code varchar(10));
      CREATE TABLE bulk (id integer PRIMARY KEY, g integer, secret text, code varchar(10));
      CREATE TABLE picks (id serial PRIMARY KEY, v text);
      CREATE TABLE slots (room integer NOT NULL, during int4range NOT NULL, label varchar(10),
                          secret text, code varchar(10), EXCLUDE USING gist (during WITH &&));
      CREATE FUNCTION trips() RETURNS trigger LANGUAGE plpgsql AS $$
      BEGIN
        IF NEW.label = 'trip' THEN
          IF to_jsonb(OLD) ->> TG_ARGV[0] = '1' THEN RAISE division_by_zero; END IF;
          PERFORM pg_sleep(600);
        END IF;
        RETURN NEW;
      END $$;
      CREATE TRIGGER trips BEFORE UPDATE ON ledger FOR EACH ROW EXECUTE FUNCTION trips('id');
      CREATE TRIGGER trips BEFORE UPDATE ON notes FOR EACH ROW EXECUTE FUNCTION trips('k');
      CREATE TRIGGER trips BEFORE UPDATE ON slots FOR EACH ROW EXECUTE FUNCTION trips('room');
      CREATE VIEW shown AS SELECT id, g, label FROM ledger;
      CREATE SEQUENCE drawn;
      ALTER VIEW shown ALTER COLUMN g SET DEFAULT nextval('drawn');
      INSERT INTO ledger VALUES )";
  constexpr const char* credit[] = {"1.0", "2", "2", "2", "2", "1.00"};
  constexpr const char* span[] = {"1 day", "2 days", "2 days", "2 days", "2 days", "24 hours"};
  constexpr const char* z[] = {"0", "1", "1", "1", "1", "-0"};
  constexpr const char* f[] = {"1", "0", "0", "0", "1e16", "-1e16"};
  for (int id = 1; id <= 6; ++id) {
    text += fmt::format("{}({}, 1, {}, '{}', '{}', {}, 'l{}', '{}', 'code{}')", id > 1 ? ", " : "",
                        id, credit[id - 1], span[id - 1], z[id - 1], f[id - 1], id,
                        id == 1 ? first : wide, id);
  }
  text += "; INSERT INTO notes VALUES ";
  for (int k = 1; k <= 6; ++k) {
    text += fmt::format("{}({}, 'a', {}, '{}', 'code{}')", k > 1 ? ", " : "", k, credit[k - 1],
                        k == 1 ? first : other, k);
  }
  // Empty ranges overlap none, so the exclusion constraint holds for every row.
  text += "; INSERT INTO slots VALUES ";
  for (int room = 1; room <= 6; ++room) {
    text += fmt::format("{}({}, 'empty', 'l{}', '{}', 'code{}')", room > 1 ? ", " : "", room, room,
                        room == 1 ? first : other, room);
  }
  text += "; INSERT INTO bulk VALUES ";
  for (int id = 1; id <= 12; ++id) {
    text += fmt::format("{}({}, {}, '{}', 'code{:02}')", id > 1 ? ", " : "", id, id % 3,
                        id == 1 ? first : other, id);
  }
  return text + ";";
}

model::Policy order_policy(const schema::SchemaInfo& schema) {
  using model::ColumnAccess;
  // The timeout runs from the start of the call, and what a call does before it meets its first
  // row (the locks, the settings, the sort of a table's rows, and in one call the shaping) was seen
  // to take over half a second on a busy machine, several times that under the checkers. A call
  // whose first row fails must fail in both twins however busy the machine, so the timeout is far
  // beyond that; the rows that compute past it count over 27 trillion rows or sleep for minutes.
  model::Policy policy{.access = model::AgentAccess::ReadWrite,
                       .allow_ddl = true,
                       .max_rows = 8,
                       .statement_timeout_ms = 10'000};
  for (const char* table : {"ledger", "notes", "bulk", "slots"}) {
    policy.rule_mut({schema.default_schema(), table}).columns = {
        {"secret", ColumnAccess::hidden()},
        {"code", ColumnAccess::masked(model::MaskStyle::Last4)}};
  }
  return policy;
}

std::string sorts_script(Dialect, int twin) {
  // Masked values too long, in the first twin, for a sort of the rows to fit in the server's memory
  // for it, and short in the second. Equal credits in other spellings alternate.
  return fmt::format(
      "CREATE TABLE bills (id integer PRIMARY KEY, g integer, credit numeric, code text, secret "
      "text);"
      "INSERT INTO bills SELECT n, n % 2, CASE WHEN n % 3 = 0 THEN 1.0 ELSE 1.00 END, "
      "repeat('c', {}), 's' FROM generate_series(1, 4000) AS s (n); ANALYZE bills;",
      twin == 0 ? 1500 : 5);
}

model::Policy sorts_policy(const schema::SchemaInfo& schema) {
  using model::ColumnAccess;
  model::Policy policy{.access = model::AgentAccess::ReadOnly};
  policy.rule_mut({schema.default_schema(), "bills"}).columns = {
      {"secret", ColumnAccess::hidden()}, {"code", ColumnAccess::masked(model::MaskStyle::Last4)}};
  return policy;
}

/// The developer's `spins`, which counts past any timeout, and a trigger on `table` that refuses
/// the label 'trip' on row 1 and spins on the others.
std::string mariadb_trips(std::string_view table) {
  return fmt::format(R"(
      CREATE FUNCTION IF NOT EXISTS spins() RETURNS integer DETERMINISTIC
      BEGIN
        DECLARE i integer DEFAULT 0;
        WHILE i < 1000000000 DO SET i = i + 1; END WHILE;
        RETURN i;
      END;
      CREATE TRIGGER {0}_trips BEFORE UPDATE ON {0} FOR EACH ROW
      BEGIN
        IF NEW.label = 'trip' THEN
          IF OLD.id = 1 THEN SIGNAL SQLSTATE '22012' SET MESSAGE_TEXT = 'tripped'; END IF;
          SET NEW.code = spins();
        END IF;
      END;)",
                     table);
}

std::string first_row_script(Dialect, int twin) {
  // Rows 1 and 6 tie on g and hold the hidden values 'a' and 'b' one way round in the first twin
  // and the other way in the second, which an index over (g, secret) follows. The developer's
  // `checked` refuses every value, in words that quote it, and in a class that its end chooses,
  // and a trigger refuses the label 'trip' as in `order_script`. The view `shown` selects ledger's
  // id, g and label, and has no rules.
  std::string text = R"(
      CREATE TABLE ledger (id integer PRIMARY KEY, g integer, label varchar(10), secret varchar(40),
                           code varchar(10), INDEX ledger_g_secret (g, secret));
      CREATE VIEW shown AS SELECT id, g, label FROM ledger;
      CREATE TABLE picks (id integer AUTO_INCREMENT PRIMARY KEY, v text);
      INSERT INTO picks (v) VALUES ('p');
      CREATE FUNCTION checked(v varchar(10)) RETURNS integer DETERMINISTIC
      BEGIN
        DECLARE refusal varchar(40) DEFAULT concat('refused ', v);
        IF v LIKE '%x' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = refusal; END IF;
        IF v LIKE '%!' THEN SIGNAL SQLSTATE '0A000' SET MESSAGE_TEXT = refusal; END IF;
        SIGNAL SQLSTATE '42000' SET MESSAGE_TEXT = refusal;
        RETURN 1;
      END;)";
  text += mariadb_trips("ledger") + "INSERT INTO ledger VALUES ";
  for (int id = 1; id <= 6; ++id) {
    const bool first = (id == 1) == (twin == 0);
    const char* secret = id == 1 || id == 6 ? (first ? "a" : "b") : "s";
    text += fmt::format("{}({}, {}, 'l{}', '{}', 'code{}')", id > 1 ? ", " : "", id,
                        id == 1 || id == 6 ? 0 : id, id, secret, id);
  }
  return text + ";";
}

model::Policy first_row_policy(const schema::SchemaInfo& schema) {
  model::Policy policy = order_policy(schema);
  policy.tables.clear();
  policy.extra_functions = {"checked", "spins"};
  policy.rule_mut({schema.default_schema(), "ledger"}).columns = {
      {"secret", model::ColumnAccess::hidden()},
      {"code", model::ColumnAccess::masked(model::MaskStyle::Last4)}};
  return policy;
}

/// Tables without a key, each split into parts by its hidden secret or zone in one way MariaDB
/// has, which it scans part by part: row 1 lies in an earlier part than row 6 in the first twin
/// and in a later one in the second. `bins_open` is split by its visible id alone. Each has the
/// trigger of `tags`.
std::string mariadb_bins(int twin) {
  const std::pair<const char*, const char*> kinds[] = {
      {"list",
       "LIST COLUMNS (secret) (PARTITION pa VALUES IN ('a'), PARTITION pb VALUES IN "
       "('b'), PARTITION ps VALUES IN ('s'))"},
      {"range",
       "RANGE (zone) (PARTITION p0 VALUES LESS THAN (1), PARTITION p1 VALUES LESS THAN "
       "(2), PARTITION p2 VALUES LESS THAN MAXVALUE)"},
      {"hash", "HASH (zone + 3) PARTITIONS 3"},
      {"key", "KEY (secret) PARTITIONS 2"},
      {"sub",
       "RANGE (id) SUBPARTITION BY HASH (zone) SUBPARTITIONS 3 (PARTITION p VALUES LESS "
       "THAN MAXVALUE)"},
      {"open",
       "RANGE (id) (PARTITION p0 VALUES LESS THAN (4), PARTITION p1 VALUES LESS THAN "
       "MAXVALUE)"}};
  std::string text;
  for (const auto& [kind, parts] : kinds) {
    const std::string table = fmt::format("bins_{}", kind);
    text += fmt::format(
        "CREATE TABLE {} (id integer NOT NULL, secret varchar(10) NOT NULL DEFAULT 's', zone "
        "integer NOT NULL DEFAULT 2, label varchar(10), code varchar(10)) PARTITION BY {};",
        table, parts);
    text += mariadb_trips(table);
    text += fmt::format("INSERT INTO {} VALUES ", table);
    for (int id = 1; id <= 6; ++id) {
      const bool first = (id == 1) == (twin == 0);
      const bool moved = id == 1 || id == 6;
      text += fmt::format("{}({}, '{}', {}, 'l{}', 'code{}')", id > 1 ? ", " : "", id,
                          moved ? (first ? "a" : "b") : "s", moved ? (first ? 0 : 1) : 2, id, id);
    }
    text += ";";
  }
  return text;
}

std::string secret_key_script(Dialect dialect, int twin) {
  // The key of `tags` holds a hidden value, 'a' or 'b', whose order puts row 1 before row 6 in the
  // first twin and after it in the second, and the engine scans the table in the order of that
  // key. The developer's trigger refuses the label 'trip' on row 1 and computes past the timeout
  // on the others.
  std::string text;
  if (dialect == Dialect::MySql) {
    text = R"(
      CREATE TABLE tags (id integer NOT NULL, secret varchar(10) NOT NULL, label varchar(10),
                         code varchar(10), PRIMARY KEY (secret, id), UNIQUE KEY tags_id (id));)" +
           mariadb_trips("tags");
  } else {
    // SQLite numbers its rows by the hidden `secret`, its INTEGER PRIMARY KEY.
    text = R"(
      CREATE TABLE tags (secret integer PRIMARY KEY, id integer NOT NULL UNIQUE, label text,
                         code text);
      CREATE TABLE spin (n integer);
      WITH RECURSIVE g (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 2000)
      INSERT INTO spin SELECT n FROM g;
      CREATE TRIGGER trips BEFORE UPDATE ON tags WHEN NEW.label = 'trip'
      BEGIN
        SELECT CASE WHEN OLD.id = 1 THEN RAISE(ABORT, 'tripped') END;
        SELECT count(*) FROM spin a, spin b, spin c;
      END;)";
  }
  text += R"(
      CREATE TABLE picks (id integer PRIMARY KEY, v varchar(10));
      INSERT INTO picks VALUES (1, 'p'), (6, 'q');
      INSERT INTO tags (id, secret, label, code) VALUES )";
  for (int id = 1; id <= 6; ++id) {
    const bool first = (id == 1) == (twin == 0);
    const std::string secret = dialect == Dialect::MySql
                                   ? (id == 1 || id == 6 ? (first ? "'a'" : "'b'") : "'s'")
                                   : std::to_string(id == 1 || id == 6 ? (first ? 1 : 2) : id + 1);
    text += fmt::format("{}({}, {}, 'l{}', 'code{}')", id > 1 ? ", " : "", id, secret, id, id);
  }
  text += ";";
  if (dialect == Dialect::MySql) text += mariadb_bins(twin);
  // The hidden `g` of `stamps` is stored, computed from the hidden secret, 'a' on row 1 and 'b'
  // on row 2 in the first twin and the other way round in the second, and the visible note.
  text += fmt::format(
      "CREATE TABLE stamps (id integer PRIMARY KEY, secret varchar(10), note varchar(10), g "
      "varchar(20) {} STORED, CHECK (g <> 'az'), UNIQUE (g));"
      "INSERT INTO stamps (id, secret, note) VALUES (1, '{}', 'x'), (2, '{}', 'y');",
      dialect == Dialect::MySql ? "AS (concat(secret, note))" : "AS (secret || note)",
      twin == 0 ? "a" : "b", twin == 0 ? "b" : "a");
  return text;
}

model::Policy secret_key_policy(const schema::SchemaInfo& schema) {
  model::Policy policy = order_policy(schema);
  policy.tables.clear();
  policy.extra_functions = {"spins"};
  policy.statement_timeout_ms = 1000;
  policy.rule_mut({schema.default_schema(), "tags"}).columns = {
      {"secret", model::ColumnAccess::hidden()},
      {"code", model::ColumnAccess::masked(model::MaskStyle::Last4)}};
  policy.rule_mut({schema.default_schema(), "stamps"}).columns = {
      {"secret", model::ColumnAccess::hidden()}, {"g", model::ColumnAccess::hidden()}};
  for (const char* kind : {"list", "range", "hash", "key", "sub", "open"}) {
    policy.rule_mut({schema.default_schema(), fmt::format("bins_{}", kind)}).columns = {
        {"secret", model::ColumnAccess::hidden()},
        {"zone", model::ColumnAccess::masked(model::MaskStyle::Last4)},
        {"code", model::ColumnAccess::masked(model::MaskStyle::Last4)}};
  }
  return policy;
}

std::string spellings_script(Dialect, int twin) {
  // Rows 1 and 6 tie on g and on values that SQLite takes for equal though spelled otherwise:
  // `tier` under NOCASE, `pad` under RTRIM and `v`, which has no type, as the integer 1 and the
  // real 1.0. They hold the hidden values 'a' and 'b' one way round in the first twin and the
  // other way in the second, which an index over (g, secret) follows, and one over (tier, secret)
  // that covers every column but the label and the masked code. In `keyed` and `kept` the same rows
  // are kept in the order of a key over the hidden column: an INTEGER PRIMARY KEY, and a primary
  // key of a table without rowid. A trigger refuses the label 'trip' on row 1 and counts past the
  // timeout on the others. The view `shown` selects ledger's visible columns but the masked code,
  // and has no rules.
  std::string text = R"(
      CREATE TABLE ledger (id integer PRIMARY KEY, g integer, label text, tier text COLLATE NOCASE,
                           pad text COLLATE RTRIM, v, secret text, code text);
      CREATE INDEX ledger_g_secret ON ledger (g, secret);
      CREATE INDEX ledger_tier_secret ON ledger (tier, secret, id, g, pad, v);
      CREATE TABLE keyed (secret integer PRIMARY KEY, id integer NOT NULL UNIQUE, g integer,
                          label text, tier text COLLATE NOCASE, pad text COLLATE RTRIM, v,
                          code text);
      CREATE TABLE kept (id integer NOT NULL UNIQUE, g integer, label text,
                         tier text COLLATE NOCASE, pad text COLLATE RTRIM, v, secret text NOT NULL,
                         code text, PRIMARY KEY (secret, id)) WITHOUT ROWID;
      CREATE VIEW shown AS SELECT id, g, label, tier, pad, v FROM ledger;
      CREATE TABLE picks (id integer PRIMARY KEY, v text);
      INSERT INTO picks VALUES (1, 'p'), (6, 'q');
      CREATE TABLE spin (n integer);
      WITH RECURSIVE g (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 2000)
      INSERT INTO spin SELECT n FROM g;)";
  for (const char* table : {"ledger", "keyed", "kept"}) {
    text += fmt::format(R"(
      CREATE TRIGGER {0}_trips BEFORE UPDATE ON {0} WHEN NEW.label = 'trip'
      BEGIN
        SELECT CASE WHEN OLD.id = 1 THEN RAISE(ABORT, 'tripped') END;
        SELECT count(*) FROM spin a, spin b, spin c;
      END;)",
                        table);
  }
  for (int id = 1; id <= 6; ++id) {
    const bool tied = id == 1 || id == 6, first = (id == 1) == (twin == 0);
    const std::string values =
        fmt::format("{}, {}, 'l{}', '{}', '{}', {}", id, tied ? 0 : id, id,
                    tied ? (id == 1 ? "silver" : "Silver") : fmt::format("t{}", id),
                    tied ? (id == 1 ? "p" : "p  ") : fmt::format("p{}", id), id == 6 ? "1.0" : "1");
    const std::string secret = tied ? (first ? "a" : "b") : "s";
    text += fmt::format(
        "INSERT INTO ledger (id, g, label, tier, pad, v, secret, code) VALUES ({0}, '{1}', "
        "'code{2}');"
        "INSERT INTO kept (id, g, label, tier, pad, v, secret, code) VALUES ({0}, '{1}', "
        "'code{2}');"
        "INSERT INTO keyed (id, g, label, tier, pad, v, secret, code) VALUES ({0}, {3}, "
        "'code{2}');",
        values, secret, id, tied ? (first ? 1 : 2) : id + 1);
  }
  return text;
}

model::Policy spellings_policy(const schema::SchemaInfo& schema) {
  model::Policy policy = secret_key_policy(schema);
  policy.tables.clear();
  policy.extra_functions.clear();
  for (const char* table : {"ledger", "keyed", "kept"}) {
    policy.rule_mut({schema.default_schema(), table}).columns = {
        {"secret", model::ColumnAccess::hidden()},
        {"code", model::ColumnAccess::masked(model::MaskStyle::Last4)}};
  }
  return policy;
}

std::string types_script(Dialect dialect, int twin) {
  // One row, whose masked `amount` spells alike to its mask in both twins but differs beyond its
  // last four characters: it is 1 in the first twin and 10^40 in the second, to four places.
  // PostgreSQL reads the masked `tag` padded to its length, whose last four are then spaces, so
  // there it differs too; MariaDB reads it without them.
  const std::string amount = twin == 0 ? "1.0000" : "1" + std::string(40, '0') + ".0000";
  const bool is_postgres = dialect == Dialect::Postgres;
  return fmt::format(
      "CREATE TABLE prices (id integer PRIMARY KEY, word varchar(10), plain {0}, amount {0}, "
      "ratio {1}, tag char(9));"
      "INSERT INTO prices VALUES (1, 'w', 2.5, {2}, 0.5, '{3}');",
      is_postgres ? "numeric" : "decimal(50,4)", is_postgres ? "real" : "float", amount,
      is_postgres && twin == 1 ? "abxde" : "abcde");
}

model::Policy types_policy(const schema::SchemaInfo& schema) {
  using model::ColumnAccess;
  model::Policy policy{.access = model::AgentAccess::ReadWrite};
  policy.rule_mut({schema.default_schema(), "prices"}).columns = {
      {"amount", ColumnAccess::masked(model::MaskStyle::Last4)},
      {"ratio", ColumnAccess::masked(model::MaskStyle::Last4)},
      {"tag", ColumnAccess::masked(model::MaskStyle::Last4)}};
  return policy;
}

std::string kin_script(Dialect, int twin) {
  // `events` is split by its hidden region, and row 1 lies in the part of region 'a' in the first
  // twin and of 'b' in the second, whose own check, unique index, NOT NULL and foreign key the row
  // then meets.
  // The part of `stock` for shelf 'a' checks its one row's note against its hidden secret. `drafts`
  // inherits from `posts`, which has no rules, and checks its note against its own hidden secret;
  // the hidden `old_logs` inherits from `logs`.
  const char* region = twin == 0 ? "'a'" : "'b'";
  const char* secret = twin == 0 ? "'cd'" : "'ab'";
  return fmt::format(R"(
      CREATE TABLE events (id integer NOT NULL, region varchar(10) NOT NULL DEFAULT 'b',
                           note varchar(10), memo varchar(10), tag varchar(10))
                           PARTITION BY LIST (region);
      CREATE TABLE tags (name varchar(10) PRIMARY KEY);
      CREATE TABLE events_a PARTITION OF events FOR VALUES IN ('a');
      CREATE TABLE events_b PARTITION OF events FOR VALUES IN ('b');
      ALTER TABLE events_b ADD CONSTRAINT events_b_note CHECK (note <> 'x');
      CREATE UNIQUE INDEX events_b_by_note ON events_b (note);
      ALTER TABLE events_b ALTER COLUMN memo SET NOT NULL;
      ALTER TABLE events_b ADD FOREIGN KEY (tag) REFERENCES tags (name);
      INSERT INTO events VALUES (1, {0}, 'n1', 'm'), (2, 'b', 'n2', 'm');
      CREATE TABLE stock (id integer NOT NULL, shelf varchar(10), secret varchar(10),
                          note varchar(10)) PARTITION BY LIST (shelf);
      CREATE TABLE stock_a PARTITION OF stock FOR VALUES IN ('a');
      ALTER TABLE stock_a ADD CONSTRAINT stock_a_secret CHECK (secret <> note);
      INSERT INTO stock VALUES (1, 'a', {1}, 'n');
      CREATE TABLE posts (id integer PRIMARY KEY, note varchar(10));
      CREATE TABLE drafts (secret varchar(10), CHECK (secret <> note)) INHERITS (posts);
      INSERT INTO posts VALUES (1, 'p');
      INSERT INTO drafts VALUES (2, 'd', {1});
      CREATE TABLE logs (id integer PRIMARY KEY, note varchar(10));
      CREATE TABLE old_logs () INHERITS (logs);
      INSERT INTO logs VALUES (1, 'l');
      INSERT INTO old_logs VALUES (2, 'o');)",
                     region, secret);
}

model::Policy kin_policy(const schema::SchemaInfo& schema) {
  model::Policy policy{.access = model::AgentAccess::ReadWrite, .allow_ddl = true};
  policy.rule_mut({schema.default_schema(), "old_logs"}).access = model::TableAccess::Hidden;
  policy.rule_mut({schema.default_schema(), "events"}).columns = {
      {"region", model::ColumnAccess::hidden()}};
  policy.rule_mut({schema.default_schema(), "stock"}).columns = {
      {"secret", model::ColumnAccess::hidden()}};
  policy.rule_mut({schema.default_schema(), "drafts"}).columns = {
      {"secret", model::ColumnAccess::hidden()}};
  return policy;
}

std::string reach_script(Dialect dialect, int twin) {
  // Keys that carry a delete or a change of `owners` and `badges` on into the tables that refer to
  // them, and from there into tables that agents can't wholly see: the hidden `visits` holds back
  // pet 1 in the first twin and pet 2 in the second, `collars` holds a hidden secret of pet 3, and
  // the hidden `swipes` holds back card 'b1' in the first twin and 'b2' in the second. A walker's
  // delete empties the key of its leash, which the hidden `tethers` holds back for walker 1 in the
  // first twin and walker 2 in the second. `kennels`, whose key cascades into itself, and `runs`
  // have no rules.
  const int visited = twin == 0 ? 1 : 2;
  std::string text = fmt::format(R"(
      CREATE TABLE owners (id integer PRIMARY KEY, name varchar(10));
      CREATE TABLE pets (id integer PRIMARY KEY, owner_id integer, name varchar(10),
                         FOREIGN KEY (owner_id) REFERENCES owners (id) ON DELETE CASCADE);
      CREATE TABLE visits (id integer PRIMARY KEY, pet_id integer,
                           FOREIGN KEY (pet_id) REFERENCES pets (id));
      CREATE TABLE collars (id integer PRIMARY KEY, pet_id integer, secret varchar(10),
                            FOREIGN KEY (pet_id) REFERENCES pets (id) ON DELETE CASCADE);
      CREATE TABLE badges (code varchar(10) PRIMARY KEY);
      CREATE TABLE cards (id integer PRIMARY KEY, badge varchar(10) UNIQUE,
                          FOREIGN KEY (badge) REFERENCES badges (code) ON UPDATE CASCADE);
      CREATE TABLE swipes (id integer PRIMARY KEY, badge varchar(10),
                           FOREIGN KEY (badge) REFERENCES cards (badge));
      CREATE TABLE walkers (id integer PRIMARY KEY, name varchar(10));
      CREATE TABLE leashes (id integer PRIMARY KEY, walker_id integer UNIQUE,
                            FOREIGN KEY (walker_id) REFERENCES walkers (id) ON DELETE SET NULL);
      CREATE TABLE tethers (id integer PRIMARY KEY, walker_id integer,
                            FOREIGN KEY (walker_id) REFERENCES leashes (walker_id));
      CREATE TABLE kennels (id integer PRIMARY KEY, name varchar(10), parent_id integer,
                            FOREIGN KEY (parent_id) REFERENCES kennels (id) ON DELETE CASCADE);
      CREATE TABLE runs (id integer PRIMARY KEY, kennel_id integer,
                         FOREIGN KEY (kennel_id) REFERENCES kennels (id) ON DELETE CASCADE);
      INSERT INTO owners VALUES (1, 'o1'), (2, 'o2'), (3, 'o3'), (4, 'o4');
      INSERT INTO pets VALUES (1, 1, 'p1'), (2, 2, 'p2'), (3, 3, 'p3'), (4, 4, 'p4');
      INSERT INTO visits VALUES (1, {});
      INSERT INTO collars VALUES (1, 3, '{}');
      INSERT INTO badges VALUES ('b1'), ('b2');
      INSERT INTO cards VALUES (1, 'b1'), (2, 'b2');
      INSERT INTO swipes VALUES (1, '{}');
      INSERT INTO walkers VALUES (1, 'w1'), (2, 'w2');
      INSERT INTO leashes VALUES (1, 1), (2, 2);
      INSERT INTO tethers VALUES (1, {});
      INSERT INTO kennels VALUES (1, 'k1', NULL), (2, 'k2', 1);
      INSERT INTO runs VALUES (1, 1), (2, 2);)",
                                 visited, twin == 0 ? "s" : "t", twin == 0 ? "b1" : "b2", visited);
  // A hidden number that the engine counts for each new row, under a unique index: it has given
  // out 1 and 5 explicitly, and the next it counts is 1, or on MariaDB past its type's range.
  const int counted = twin == 0 ? 1 : 5;
  if (dialect == Dialect::Postgres) {
    text += fmt::format(
        "CREATE TABLE seats (id integer PRIMARY KEY, serial_no integer GENERATED BY DEFAULT AS "
        "IDENTITY UNIQUE, label varchar(10));"
        "INSERT INTO seats VALUES (1, {}, 'a');"
        "CREATE VIEW seat_list AS SELECT id, label FROM seats;",
        counted);
  } else if (dialect == Dialect::MySql) {
    text += fmt::format(
        "CREATE TABLE seats (id integer PRIMARY KEY, serial_no tinyint NOT NULL AUTO_INCREMENT, "
        "label varchar(10), UNIQUE KEY (serial_no));"
        "INSERT INTO seats VALUES (1, {}, 'a');"
        "CREATE VIEW seat_list AS SELECT id, label FROM seats;",
        twin == 0 ? 127 : 5);
    // A hidden code that can't be null and has no default, which a new row takes empty where the
    // insert says IGNORE: one row's code is empty in the first twin and not in the second.
    text += fmt::format(
        "CREATE TABLE passes (id integer PRIMARY KEY, code varchar(10) NOT NULL, label "
        "varchar(10), UNIQUE KEY (code));"
        "INSERT INTO passes VALUES (1, '{}', 'a');",
        twin == 0 ? "" : "x");
    // A table of another database, which agents can't see, holds back locker 1 in the first twin
    // and locker 2 in the second.
    text += fmt::format(R"(
        CREATE TABLE lockers (id integer PRIMARY KEY, name varchar(10));
        INSERT INTO lockers VALUES (1, 'l1'), (2, 'l2');
        SET @here = concat('`', DATABASE(), '`'), @there = concat('`', DATABASE(), '_elsewhere`');
        SET @sql = concat('CREATE DATABASE ', @there);
        PREPARE made FROM @sql; EXECUTE made;
        SET @sql = concat('CREATE TABLE ', @there, '.holds (id integer PRIMARY KEY, locker_id ',
                          'integer, FOREIGN KEY (locker_id) REFERENCES ', @here, '.lockers (id))');
        PREPARE made FROM @sql; EXECUTE made;
        SET @sql = concat('INSERT INTO ', @there, '.holds VALUES (1, {})');
        PREPARE made FROM @sql; EXECUTE made; DEALLOCATE PREPARE made;)",
                        visited);
  }
  return text;
}

model::Policy reach_policy(const schema::SchemaInfo& schema) {
  model::Policy policy{.access = model::AgentAccess::ReadWrite, .allow_ddl = true};
  policy.rule_mut({schema.default_schema(), "visits"}).access = model::TableAccess::Hidden;
  policy.rule_mut({schema.default_schema(), "swipes"}).access = model::TableAccess::Hidden;
  policy.rule_mut({schema.default_schema(), "tethers"}).access = model::TableAccess::Hidden;
  policy.rule_mut({schema.default_schema(), "collars"}).columns = {
      {"secret", model::ColumnAccess::hidden()}};
  policy.rule_mut({schema.default_schema(), "seats"}).columns = {
      {"serial_no", model::ColumnAccess::hidden()}};
  policy.rule_mut({schema.default_schema(), "passes"}).columns = {
      {"code", model::ColumnAccess::hidden()}};
  return policy;
}

/// Twins, their rules and the cases tried on them.
struct Fixture {
  std::string_view cases;
  std::string (*script)(Dialect dialect, int twin);
  model::Policy (*policy)(const schema::SchemaInfo& schema);
  std::vector<std::string_view> protected_reads;
  /// PostgreSQL is told to prefer its indexes, as it would for large tables.
  bool prefers_indexes;
  /// A failure shows what the agent is told of it, rather than only that it came.
  bool tells_failures;
  int least_cases;
  /// What MariaDB runs before the twin's database is dropped: the databases that the script made
  /// beside it, whose foreign keys would hold that drop back.
  std::string_view mariadb_teardown = {};
};

const Fixture channels{
    "channels.txt",
    channels_script,
    channels_policy,
    {"SELECT id, token, code FROM members WHERE id <= 5 ORDER BY id",
     "SELECT id, secret FROM badges ORDER BY id, secret",
     "SELECT id, value, club_id FROM secrets ORDER BY id",
     "SELECT id, secret, tag FROM handles ORDER BY id", "SELECT id, token FROM crews ORDER BY id"},
    true,
    false,
    30,
};

const Fixture storage{
    "storage.txt",
    storage_script,
    storage_policy,
    {"SELECT secret, code FROM crates ORDER BY length(secret), secret",
     "SELECT id, length(body) FROM scrolls ORDER BY id"},
    false,
    true,
    8,
};

const Fixture order{
    "order.txt",
    order_script,
    order_policy,
    {"SELECT secret, code FROM ledger ORDER BY id", "SELECT secret, code FROM notes ORDER BY k",
     "SELECT secret, code FROM bulk ORDER BY id", "SELECT secret, code FROM slots ORDER BY room"},
    false,
    true,
    30,
};

const Fixture sorts{
    "sorts.txt", sorts_script, sorts_policy, {"SELECT sum(length(code)) FROM bills"}, false, true,
    0,
};

const Fixture first_row{
    "first_row.txt",
    first_row_script,
    first_row_policy,
    {"SELECT id, secret, code FROM ledger ORDER BY id"},
    false,
    true,
    10,
};

const Fixture secret_key{
    "secret_key.txt",
    secret_key_script,
    secret_key_policy,
    {"SELECT id, secret, code FROM tags ORDER BY id"},
    false,
    true,
    7,
};

const Fixture types{
    "types.txt", types_script, types_policy, {"SELECT amount, ratio, tag FROM prices"},
    false,       true,         10,
};

const Fixture kin{
    "kin.txt",
    kin_script,
    kin_policy,
    {"SELECT note, region FROM events WHERE id < 9 ORDER BY note",
     "SELECT id, secret FROM stock ORDER BY id", "SELECT id, secret, note FROM drafts ORDER BY id",
     "SELECT id, note FROM old_logs"},
    false,
    true,
    12,
};

const Fixture reach{
    "reach.txt",
    reach_script,
    reach_policy,
    {"SELECT id, pet_id FROM visits ORDER BY id",
     "SELECT id, pet_id, secret FROM collars ORDER BY id",
     "SELECT id, badge FROM swipes ORDER BY id", "SELECT id, walker_id FROM tethers ORDER BY id"},
    false,
    true,
    5,
    "SET @sql = concat('DROP DATABASE `', DATABASE(), '_elsewhere`'); PREPARE dropped FROM @sql;"
    "EXECUTE dropped; DEALLOCATE PREPARE dropped",
};

const Fixture joined{
    "joined_views.txt",
    first_row_script,
    first_row_policy,
    {"SELECT id, secret, code FROM ledger ORDER BY id"},
    false,
    true,
    4,
};

class Twin {
 public:
  Twin(const Fixture& fixture, Dialect dialect, int number)
      : fixture_(fixture), dialect_(dialect), number_(number) {}

  Twin(const Twin&) = delete;
  Twin& operator=(const Twin&) = delete;
  ~Twin() { tear_down(); }

  /// The twin as the script makes it, whatever the last case did.
  void reset() {
    if (database_ && dialect_ == Dialect::Postgres) {
      database_->run("DROP SCHEMA public CASCADE; CREATE SCHEMA public");  // Far quicker there.
    } else {
      tear_down();
      database_.emplace(dialect_);
    }
    database_->run(fixture_.script(dialect_, number_));
  }

  /// What the agent learns from one call: its rows in order and how many it changed, or that it was
  /// refused or failed.
  std::string call(const std::string& sql) {
    const auto schema = test::must(database_->db().schema());
    const model::Policy rules = fixture_.policy(schema);
    const verdict::Verdict verdict = check(sql, dialect_, rules, schema);
    const verdict::Plan* found = shop::plan_of(verdict);
    if (!found) return "refused: " + std::get<verdict::Denial>(verdict).reason;
    // Tables this small are read whole, unless PostgreSQL is told to use its indexes, as it would
    // for large ones. The others use them anyway.
    verdict::Plan plan = *found;
    if (dialect_ == Dialect::Postgres && fixture_.prefers_indexes)
      plan.statements.insert(plan.statements.begin(), {"SET LOCAL enable_seqscan = off"});
    // Bounded as the agent server bounds what it reads for an answer.
    const auto results =
        database_->db().execute_plan(plan, rules,
                                     {.cell_chars = quillet_mcp::format::longest_cell,
                                      .bytes = quillet_mcp::format::answer_budget});
    if (!results && fixture_.tells_failures) {
      namespace sanitize = quillet_mcp::sanitize;
      const auto hidden = sanitize::hidden_identifiers(schema, rules);
      return "failed: " + sanitize::agent_message(results.error(), hidden,
                                                  sanitize::words_for(*found, rules, hidden),
                                                  sanitize::row_errors_for(*found, rules));
    }
    if (!results) return "failed";
    std::string text = "rows:";
    for (const std::string& row : test::row_texts(results->back())) text += " [" + row + "]";
    if (const std::uint64_t changed = results->back().rows_affected.value_or(0))
      text += fmt::format(" ({} changed)", changed);
    return text;
  }

  /// The statement that the guard runs for one that reads or writes alone.
  std::string planned(const std::string& sql) {
    const auto schema = test::must(database_->db().schema());
    const verdict::Verdict verdict = check(sql, dialect_, fixture_.policy(schema), schema);
    const verdict::Plan* plan = shop::plan_of(verdict);
    return plan ? plan->statements.at(0).sql : "refused";
  }

  /// The server's plan for the statement that the guard runs for one that writes alone, explained
  /// where it would run, with what runs around it.
  Lines explained(const std::string& sql) {
    const auto schema = test::must(database_->db().schema());
    const model::Policy rules = fixture_.policy(schema);
    const verdict::Verdict verdict = check(sql, dialect_, rules, schema);
    const verdict::Plan* found = shop::plan_of(verdict);
    if (!found) return {"refused"};
    verdict::Plan plan = *found;
    verdict::PlannedStatement& statement = plan.statements.at(0);
    if (statement.before.empty()) return {"runs as it stands"};
    statement.sql = "EXPLAIN (COSTS OFF) " + statement.sql;
    statement.masks.clear();
    statement.sorts_rows = false;
    return test::row_texts(test::must(database_->db().execute_plan(plan, rules)).back());
  }

  /// The hidden and masked values of the rows that the script made, read around the guard.
  Lines protected_values() {
    Lines lines;
    for (const std::string_view sql : fixture_.protected_reads)
      std::ranges::copy(database_->run(sql), std::back_inserter(lines));
    return lines;
  }

  /// What a statement gives around the guard.
  Lines raw(std::string_view sql) { return database_->run(sql); }

  /// Every visible table, as a set of rows.
  Lines tables() {
    const auto schema = test::must(database_->db().schema());
    const model::Policy rules = fixture_.policy(schema);
    Lines lines;
    const schema::SchemaInfo visible = visible_schema(schema, rules);
    for (const auto& table : visible.tables()) {
      const auto verdict = check("SELECT * FROM " + table.id.name, dialect_, rules, schema);
      const auto results = database_->db().execute_plan(*shop::plan_of(verdict), rules);
      Lines rows = test::row_texts(test::must(std::move(results)).back());
      std::ranges::sort(rows);
      // With what describe_table says of its size.
      lines.push_back(fmt::format("{} ({} rows by the estimate)", table.id.name,
                                  table.row_estimate.value_or(-1)));
      std::ranges::copy(rows, std::back_inserter(lines));
    }
    return lines;
  }

 private:
  void tear_down() {
    if (database_ && dialect_ == Dialect::MySql && !fixture_.mariadb_teardown.empty())
      database_->run(fixture_.mariadb_teardown);
  }

  const Fixture& fixture_;
  const Dialect dialect_;
  const int number_;
  std::optional<test::ScratchDatabase> database_;
};

class Channels : public testing::TestWithParam<std::tuple<Dialect, const Fixture*>> {};

TEST_P(Channels, TwinsThatDifferInProtectedValuesAnswerEveryCallAlike) {
  const auto [dialect, fixture] = GetParam();
  const char letter = "pms"[static_cast<int>(dialect)];
  int tried = 0;
  Twin first(*fixture, dialect, 0), second(*fixture, dialect, 1);
  for (const Case& c : cases(fixture->cases)) {
    if (!c.dialects.contains(letter)) continue;
    SCOPED_TRACE(c.where);
    ++tried;
    first.reset();
    second.reset();
    const Lines first_kept = first.protected_values(), second_kept = second.protected_values();
    for (const std::string& sql : c.calls) {
      const std::string answer = first.call(sql);
      EXPECT_EQ(answer, second.call(sql)) << sql;
      if (c.must_succeed) {
        EXPECT_TRUE(answer.starts_with("rows:")) << sql << "\n" << answer;
      }
    }
    EXPECT_EQ(first.tables(), second.tables());
    EXPECT_EQ(first.protected_values(), first_kept);
    EXPECT_EQ(second.protected_values(), second_kept);
  }
  EXPECT_GT(tried, fixture->least_cases);
}

/// Statements from the grammar of what follows the order in which rows come: aggregates with and
/// without ORDER BY, windows inline and named, set operations, DISTINCT, predicates that stop
/// early, and UPDATE ... RETURNING under the row cap, over the tables of `order_script`.
class OrderStatements {
 public:
  explicit OrderStatements(std::uint64_t seed) : random_(seed) {}

  std::string operator()() {
    switch (pick_index(8)) {
      case 0: return aggregates();
      case 1: return windows();
      case 2: return set_operation();
      case 3: return fmt::format("SELECT DISTINCT {} FROM ledger{}", spelled(), where());
      case 4: return early_stop();
      case 5: return returning();
      case 6: return join();
      default: return fmt::format("SELECT {}, {} FROM ledger{}", value(), value(), where());
    }
  }

 private:
  std::size_t pick_index(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }
  template <std::size_t size>
  std::string pick(const char* const (&choices)[size]) {
    return choices[pick_index(size)];
  }
  bool chance() { return pick_index(2) == 0; }

  std::string spelled() { return pick({"credit", "span", "z"}); }
  std::string key() { return pick({"g", "credit", "span", "z", "label", "id", "f"}); }
  std::string value() { return pick({"id", "g", "credit", "span", "z", "f", "label", "code"}); }
  std::string condition() {
    return pick({"g = 1", "id IN (1, 6)", "id > 2", "credit = 1", "label <> 'l3'", "z >= 0",
                 "span < '2 days'", "code IS NOT NULL"});
  }
  std::string where() { return chance() ? " WHERE " + condition() : ""; }
  std::string order() { return chance() ? " ORDER BY " + key() : ""; }

  std::string aggregate() {
    switch (pick_index(10)) {
      case 0: return fmt::format("string_agg({}::text, ','{})", value(), order());
      case 1: return fmt::format("array_agg({}{})", spelled(), order());
      case 2: return fmt::format("json_agg({}{})", value(), order());
      case 3: return fmt::format("jsonb_object_agg(g, {}{})", spelled(), order());
      case 4: return fmt::format("{}(f{})", pick({"sum", "avg", "stddev", "var_pop"}), order());
      case 5:
        return fmt::format("{}({})", pick({"min", "max"}),
                           chance() ? spelled() : pick({"label", "id", "g"}));
      case 6:
        return fmt::format("{} WITHIN GROUP (ORDER BY {})",
                           pick({"mode()", "percentile_disc(0.5)", "percentile_disc(0.9)"}),
                           spelled());
      case 7: return fmt::format("array_agg(DISTINCT {})", spelled());
      case 8: return fmt::format("count({})", pick({"*", "code", "DISTINCT credit"}));
      default: return fmt::format("range_agg(numrange(credit, credit + {}, '[]'))", pick_index(2));
    }
  }

  std::string aggregates() {
    std::string filter = chance() ? " FILTER (WHERE " + condition() + ")" : "";
    if (chance()) {
      return fmt::format("SELECT g, {}{}, {} FROM ledger{} GROUP BY g", aggregate(), filter,
                         aggregate(), where());
    }
    return fmt::format("SELECT {}{}, {} FROM ledger{}", aggregate(), filter, aggregate(), where());
  }

  std::string window_clauses() {
    std::string clauses;
    if (chance()) clauses += "PARTITION BY " + pick({"g", "credit", "span"});
    if (chance()) clauses += (clauses.empty() ? "" : " ") + std::string("ORDER BY ") + key();
    return clauses;
  }

  std::string windows() {
    const std::string function =
        pick({"sum(f)", "avg(f)", "min(credit)", "max(span)", "count(*)", "stddev(f)",
              "first_value(credit)", "last_value(span)", "row_number()", "array_agg(z)"});
    if (chance()) {
      return fmt::format("SELECT id, {} OVER ({}) FROM ledger{}", function, window_clauses(),
                         where());
    }
    const std::string use = pick({"w", "(w)"});
    return fmt::format("SELECT id, {} OVER {} FROM ledger{} WINDOW w AS ({})", function, use,
                       where(), window_clauses());
  }

  std::string set_operation() {
    const std::string column = spelled();
    return fmt::format("SELECT {} FROM ledger{} {} SELECT {} FROM ledger{}", column, where(),
                       pick({"UNION", "UNION ALL", "EXCEPT", "INTERSECT"}), column, where());
  }

  std::string early_stop() {
    const std::string labels = pick({"('l1', 'l6')", "('l1', 'l5', 'l6')", "('l2', 'l6')"});
    switch (pick_index(4)) {
      case 0:
        return fmt::format(
            "SELECT {}EXISTS (SELECT 1 FROM ledger WHERE label IN {} AND 1 / (id - 1) >= 0)",
            chance() ? "NOT " : "", labels);
      case 1:
        return fmt::format("SELECT {} {} ALL (SELECT 1 / (id - 1) FROM ledger WHERE label IN {})",
                           pick_index(2), pick({"<", "<>", ">="}), labels);
      case 2:
        return fmt::format("SELECT 0 IN (SELECT 1 / (6 - id) FROM ledger WHERE label IN {})",
                           labels);
      default:
        return fmt::format("SELECT count(*) FROM ledger WHERE label IN {} AND 1 / (id - 1) >= 0",
                           labels);
    }
  }

  // Joins that look a table's rows up by its key, and others that read it whole.
  std::string join() {
    const std::string pick_of = pick({"string_agg(b.code, ',')", "array_agg(l.credit)", "min(b.g)",
                                      "count(*)", "sum(l.f)", "l.span, b.code", "DISTINCT l.z"});
    switch (pick_index(4)) {
      case 0:
        return fmt::format("SELECT {} FROM ledger l JOIN bulk b ON b.id = l.id{}", pick_of,
                           chance() ? " AND b.g < 2" : "");
      case 1:
        return fmt::format("SELECT {} FROM ledger l LEFT JOIN bulk b ON b.id = l.g + 1", pick_of);
      case 2:
        return fmt::format("SELECT {} FROM bulk b, ledger l WHERE l.id = b.g AND b.id < 9",
                           pick_of);
      default: return fmt::format("SELECT {} FROM ledger l JOIN bulk b ON b.g = l.g", pick_of);
    }
  }

  std::string returning() {
    return fmt::format("UPDATE bulk SET g = g + 1{} RETURNING {}",
                       chance() ? " WHERE id > " + std::to_string(pick_index(4)) : "",
                       pick({"id", "g", "code", "id, code", "g, code"}));
  }

  std::mt19937_64 random_;
};

TEST(Order, StatementsFromTheGrammarGiveTheSameOnShapedTwins) {
  Twin first(order, Dialect::Postgres, 0), second(order, Dialect::Postgres, 1);
  constexpr std::string_view shape =
      "UPDATE ledger SET g = g WHERE id = 1; UPDATE bulk SET g = g WHERE id = 1";
  const auto shaped = [&](Twin& twin) {
    twin.reset();
    EXPECT_EQ(twin.call(std::string(shape)), "rows: (1 changed)");
  };
  shaped(first);
  shaped(second);
  // Around the guard the twins meet their rows in other orders, or the check would prove nothing.
  const std::string_view heap = "SELECT string_agg(id::text, ',') FROM ledger";
  ASSERT_NE(first.raw(heap), second.raw(heap));

  OrderStatements generate(20261230);
  int answered = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string sql = generate();
    SCOPED_TRACE(sql);
    // Now and then the shaping write goes in the same call as the read.
    const bool same_call = i % 8 == 7;
    if (same_call) {
      first.reset();
      second.reset();
    }
    const std::string call = same_call ? std::string(shape) + "; " + sql : sql;
    const std::string answer = first.call(call);
    EXPECT_EQ(answer, second.call(call));
    answered += answer.starts_with("rows: [");
    // A write, and a call that shapes the twins itself, leave them for a fresh start.
    if (same_call || sql.starts_with("UPDATE")) {
      shaped(first);
      shaped(second);
    }
  }
  EXPECT_GT(answered, 300);
}

// The server's own plan for what the guard runs: a condition that could fail stands above every
// scan of the table, where the rows come sorted, and one that can't still reaches its index.
TEST(Order, WhatCouldFailMeetsTheRowsAboveTheSort) {
  Twin twin(order, Dialect::Postgres, 0);
  twin.reset();
  const std::string failing = "CASE WHEN id = 1 THEN 10 / (id - 1) > 0 ELSE label::int > 0 END";
  const std::string reads[] = {
      "SELECT id FROM ledger WHERE id = 3 AND " + failing,
      "SELECT label FROM ledger WHERE g = 1 AND " + failing,
      "SELECT count(*) FROM ledger WHERE id > 2 AND " + failing,
      "SELECT sum(CASE WHEN " + failing + " THEN 1 END) FROM ledger WHERE id > 2",
      "SELECT b.id FROM bulk b WHERE EXISTS (SELECT 1 FROM ledger WHERE g = b.g AND " + failing +
          ")",
  };
  for (const std::string& sql : reads) {
    SCOPED_TRACE(sql);
    const Lines plan =
        twin.raw("SET enable_seqscan = off; EXPLAIN (COSTS OFF, VERBOSE) " + twin.planned(sql));
    const auto scan = std::ranges::find_if(plan, [](const std::string& line) {
      return line.contains("ledger") && line.contains("Scan") && !line.contains("Subquery");
    });
    ASSERT_NE(scan, plan.end()) << testing::PrintToString(plan);
    EXPECT_TRUE(std::none_of(scan, plan.end(), [](const std::string& line) {
      return line.contains("CASE");
    })) << testing::PrintToString(plan);
    EXPECT_TRUE(std::any_of(plan.begin(), scan, [](const std::string& line) {
      return line.contains("CASE");
    })) << testing::PrintToString(plan);
  }
  const Lines point =
      twin.raw("SET enable_seqscan = off; EXPLAIN (COSTS OFF) " + twin.planned(reads[0]));
  EXPECT_TRUE(std::ranges::any_of(point, [](const std::string& line) {
    return line.contains("Index Cond: (id = 3)");
  })) << testing::PrintToString(point);
}

// An UPDATE of such a table computes its condition and values above the guard's sort too: no scan
// of the table, neither the guard's nor the one that finds the rows to change, computes them.
TEST(Order, WhatAnUpdateComputesMeetsTheRowsAboveTheSort) {
  Twin twin(order, Dialect::Postgres, 0);
  twin.reset();
  const std::string failing = "CASE WHEN id = 1 THEN 10 / (id - 1) > 0 ELSE label::int > 0 END";
  // `notes` has no visible key.
  const std::string failing_note = "CASE WHEN k = 1 THEN 10 / (k - 1) > 0 ELSE label::int > 0 END";
  const std::pair<std::string_view, std::string> writes[] = {
      {"ledger", "UPDATE ledger SET g = g + 1 WHERE id > 2 AND " + failing},
      {"ledger",
       "UPDATE ledger SET label = CASE WHEN " + failing + " THEN 'a' END WHERE g = 1 RETURNING id"},
      {"ledger",
       "UPDATE ledger AS l SET f = l.f * 2, label = 'b' WHERE l.id IN (3, 4) AND " + failing},
      {"ledger", "WITH u AS (UPDATE ledger SET g = CASE WHEN " + failing +
                     " THEN 1 END RETURNING id) SELECT count(*) FROM u"},
      {"notes", "UPDATE notes SET label = 'b' WHERE k > 2 AND " + failing_note},
      {"notes",
       "UPDATE notes AS o SET n = CASE WHEN o.k = 1 THEN 10 / (o.k - 1) ELSE o.label::int "
       "END WHERE o.label = 'a' RETURNING o.k"},
  };
  for (const auto& [table, sql] : writes) {
    SCOPED_TRACE(sql);
    const std::string planned = twin.planned(sql);
    ASSERT_NE(planned, "refused");
    for (const bool indexes : {false, true}) {
      const Lines plan = twin.raw(std::string(indexes ? "SET enable_seqscan = off; " : "") +
                                  "EXPLAIN (COSTS OFF, VERBOSE) " + planned);
      // Each scan of the table, with the lines that say what it outputs and filters.
      int scans = 0;
      for (auto line = plan.begin(); line != plan.end(); ++line) {
        if (!line->contains("Scan") || !line->contains(table) || line->contains("Subquery"))
          continue;
        ++scans;
        const std::size_t depth = line->find_first_not_of(" ->");
        for (auto detail = line; detail != plan.end(); ++detail) {
          if (detail != line &&
              (detail->contains("->") || detail->find_first_not_of(' ') <= depth - 4))
            break;
          EXPECT_FALSE(detail->contains("CASE")) << testing::PrintToString(plan);
        }
      }
      EXPECT_GE(scans, 2) << testing::PrintToString(plan);
      EXPECT_TRUE(std::ranges::any_of(plan, [](const std::string& line) {
        return line.contains("CASE");
      })) << testing::PrintToString(plan);
    }
  }
}

// And it writes the rows in the order the sorted query gives them: the server's plan, on a small
// table and on a large one, walks that query first and finds each row of the table from there, by
// its key or its place, or walks the key's own index, in the same order; never the table itself,
// whose rows would come in the order they lie.
TEST(Order, AnUpdateWritesItsRowsInTheOrderTheyAreSortedIn) {
  Twin twin(order, Dialect::Postgres, 0);
  twin.reset();
  const std::string writes[] = {
      "UPDATE ledger SET label = 'x' WHERE id + 0 IN (1, 6)",
      "UPDATE bulk AS b SET g = b.g + 1 WHERE b.id + 0 > 3 RETURNING b.id",
      "UPDATE bulk AS b SET g = l.g FROM ledger l WHERE l.id = b.id AND l.g + 0 > 0",
      "UPDATE notes SET n = n + 1 WHERE k + 0 > 3",
      "UPDATE slots SET label = 'b' WHERE room > 3",
  };
  for (const bool large : {false, true}) {
    if (large) {
      twin.raw(
          "INSERT INTO bulk SELECT n, n % 3, repeat('s', n % 40), 'c' FROM generate_series(13, "
          "30000) AS s (n); INSERT INTO notes SELECT n, 'a', n, repeat('s', n % 40), 'c' FROM "
          "generate_series(7, 30000) AS s (n); ANALYZE");
    }
    for (const std::string& sql : writes) {
      SCOPED_TRACE(sql + (large ? ", large" : ", small"));
      const Lines plan = twin.explained(sql);
      EXPECT_TRUE(std::ranges::none_of(plan, [](const std::string& line) {
        return line.contains("Hash Join") || line.contains("Merge Join");
      })) << testing::PrintToString(plan);
      // The join's outer side is printed first under it.
      const auto join = std::ranges::find_if(
          plan, [](const std::string& line) { return line.contains("Nested Loop"); });
      ASSERT_NE(join, plan.end()) << testing::PrintToString(plan);
      const auto outer = std::find_if(std::next(join), plan.end(),
                                      [](const std::string& line) { return line.contains("->"); });
      ASSERT_NE(outer, plan.end()) << testing::PrintToString(plan);
      EXPECT_TRUE(
          outer->contains("Subquery Scan on new_values") ||
          outer->contains("Index Scan using " + sql.substr(7, sql.find(' ', 7) - 7) + "_pkey"))
          << testing::PrintToString(plan);
    }
  }
}

// MariaDB and SQLite write the rows of `tags` in the order of its key, which holds the hidden
// column: the trigger meets them in an order that tells it. A write of several of them says why it
// is refused, and one of a single row picked by a visible key runs.
TEST(Order, AWriteInTheOrderOfAKeyWithAHiddenColumnSaysWhyItIsRefused) {
  struct Engine {
    Dialect dialect;
    std::string_view scan;
  };
  const Engine engines[] = {
      {Dialect::MySql,
       "SELECT group_concat(id) FROM tags IGNORE INDEX (tags_id) WHERE id IN (1, 6)"},
      {Dialect::Sqlite, "SELECT group_concat(id) FROM tags NOT INDEXED WHERE id IN (1, 6)"},
  };
  constexpr std::string_view refusal =
      "refused: this write would meet its rows in the order of a key that holds a column agents "
      "can't see";
  for (const Engine& engine : engines) {
    SCOPED_TRACE(testing::PrintToString(engine.dialect));
    Twin first(secret_key, engine.dialect, 0), second(secret_key, engine.dialect, 1);
    first.reset();
    second.reset();
    EXPECT_EQ(first.raw(engine.scan), Lines{"1,6"});
    EXPECT_EQ(second.raw(engine.scan), Lines{"6,1"});
    for (const char* sql :
         {"UPDATE tags SET label = 'x' WHERE id > 2", "UPDATE tags SET label = 'x'"})
      EXPECT_TRUE(first.call(sql).starts_with(refusal)) << sql;
    const char* joined = engine.dialect == Dialect::MySql
                             ? "UPDATE picks p JOIN tags t ON t.id = p.id SET p.v = t.label"
                             : "UPDATE picks SET v = tags.label FROM tags WHERE tags.id = picks.id";
    EXPECT_TRUE(first.call(joined).starts_with(refusal));
    EXPECT_EQ(first.call("UPDATE tags SET label = 'x' WHERE id = 3"), "rows: (1 changed)");
    EXPECT_EQ(first.raw("SELECT label FROM tags WHERE id = 3"), Lines{"x"});
  }
}

// A read of `tags`, whose key holds the hidden column, goes through the guard's query of it, which
// the servers' plans keep whole: MariaDB materializes it, with nothing of the agent's below its
// sort, and SQLite makes it as a subquery of its own; and the visible unique index on id still
// finds a row picked by it.
TEST(Order, AReadInTheOrderOfAKeyWithAHiddenColumnIsSortedBeforeTheAgentsConditions) {
  Twin maria(secret_key, Dialect::MySql, 0);
  maria.reset();
  const auto explained = [&](const std::string& sql) {
    std::string text;
    for (const std::string& line : maria.raw("EXPLAIN FORMAT=JSON " + maria.planned(sql)))
      text += line;
    return text;
  };
  // A row picked by the key is read through its index, and the rows made before the statement is
  // planned further.
  const std::string point = explained("SELECT label FROM tags WHERE id = 3");
  EXPECT_NE(point.find(R"("key": "tags_id")", point.find(R"("materialized")")), std::string::npos)
      << point;
  for (const char* sql :
       {"SELECT label FROM tags WHERE id IN (3, 4) AND CASE WHEN id = 1 THEN 1 / 0 ELSE "
        "length(label) END > 0",
        "SELECT p.v FROM picks p WHERE EXISTS (SELECT 1 FROM tags t WHERE t.id IN (3, 4) AND "
        "CASE WHEN t.id = p.id THEN 1 / 0 ELSE length(t.label) END > 0)"}) {
    SCOPED_TRACE(sql);
    const std::string plan = explained(sql);
    const std::size_t below = plan.find(R"("materialized")");
    ASSERT_NE(below, std::string::npos) << plan;
    EXPECT_LT(plan.find("case when"), below) << plan;
    EXPECT_EQ(plan.find("case when", below), std::string::npos) << plan;
    EXPECT_NE(plan.find(R"("key": "tags_id")", below), std::string::npos) << plan;
  }
  Twin sqlite(secret_key, Dialect::Sqlite, 0);
  sqlite.reset();
  const std::string plan = testing::PrintToString(
      sqlite.raw("EXPLAIN QUERY PLAN " +
                 sqlite.planned("SELECT max(label) FROM tags WHERE id = 3 AND abs(id - 4) > 0")));
  EXPECT_TRUE(plan.contains("CO-ROUTINE tags") || plan.contains("MATERIALIZE tags")) << plan;
  EXPECT_TRUE(plan.contains("SEARCH tags USING INDEX sqlite_autoindex_tags_1 (id=?)")) << plan;
}

// Such an UPDATE locks its table, which PostgreSQL lets only a user with UPDATE, DELETE or TRUNCATE
// on the whole table do. One that may change some columns only hears why, and nothing changes.
TEST(Order, AnUpdateThatMustLockItsTableSaysWhyWhereTheUserMayChangeColumnsOnly) {
  const test::ScratchDatabase database(Dialect::Postgres);
  database.run(order_script(Dialect::Postgres, 0));
  const std::string login = database.config().database + "_columns";
  database.run(
      fmt::format("CREATE ROLE {0} LOGIN PASSWORD 'secret'; GRANT USAGE ON SCHEMA public "
                  "TO {0}; GRANT SELECT ON ledger TO {0}; GRANT UPDATE (g, label) ON "
                  "ledger TO {0}",
                  login));
  auto config = database.config();
  config.user = login;
  const auto db = test::must(quillet_core::db::Db::connect(config, std::string("secret")));
  const auto schema = test::must(db.schema());
  const model::Policy rules = order_policy(schema);
  const auto run = [&](const char* sql) {
    const verdict::Verdict verdict = check(sql, Dialect::Postgres, rules, schema);
    const auto results = db.execute_plan(*shop::plan_of(verdict), rules);
    return results ? std::string("ran") : results.error().message;
  };
  EXPECT_EQ(run("UPDATE ledger SET label = 'one' WHERE id = 1"), "ran");
  EXPECT_TRUE(run("UPDATE ledger SET g = g * 10 + id WHERE g > 0")
                  .contains("UPDATE, DELETE or TRUNCATE privilege on the whole table"));
  EXPECT_EQ(database.run("SELECT sum(g) FROM ledger"), Lines{"6"});
}

// The server changes a view's rows in the order it finds them in the view's tables, and the
// developer's triggers there meet them so, whether the write computes on them or not: each value
// drawn for a row, or none. A view's rows tie in nothing here, so the draws alone would tell.
TEST(Order, AWriteOfAViewSaysWhyItIsRefused) {
  struct Engine {
    const Fixture& fixture;
    Dialect dialect;
    std::vector<std::string_view> values;
  };
  const Engine engines[] = {
      {order,
       Dialect::Postgres,
       {"random()::int", "gen_random_uuid()::text", "DEFAULT", "(SELECT random()::int)",
        "nextval('drawn')", "2 * 3"}},
      {first_row, Dialect::MySql, {"RAND()", "uuid_short()", "length(UUID())", "spins()", "2 * 3"}},
  };
  for (const Engine& engine : engines) {
    Twin twin(engine.fixture, engine.dialect, 0);
    twin.reset();
    for (const std::string_view value : engine.values) {
      for (const char* rows : {"WHERE id IN (1, 6)", "WHERE id = 1"}) {
        const std::string sql = fmt::format("UPDATE shown SET g = {} {}", value, rows);
        EXPECT_TRUE(twin.call(sql).starts_with("refused: rows of view \"shown\" can't be changed"))
            << sql;
      }
    }
    EXPECT_TRUE(twin.call("DELETE FROM shown WHERE id = 1").starts_with("refused: rows of view"));
    EXPECT_EQ(twin.call("UPDATE ledger SET label = lower('X') WHERE id IN (1, 6)"),
              "rows: (2 changed)");
  }
}

/// Statements in which rows 1 and 6 of `ledger`, which the shaped twins meet in either order, each
/// raise an error of another kind, or one of them counts for seconds, wherever a statement computes
/// on them: its condition, an aggregate's argument or FILTER, a subquery correlated or not, an
/// index build, a table made or filled from it. Whichever row came first would decide what the
/// call answers. On MariaDB and SQLite the rows tie in the developer's index over a hidden column
/// (`first_row_script`, `spellings_script`); on MariaDB the developer's own functions refuse a
/// value in their own words, and on SQLite the rows also tie on values spelled otherwise, of which
/// min, max, DISTINCT, grouping, set operations and windows keep the one they meet first.
class FailingStatements {
 public:
  /// Over `table`, whose rows `id` numbers and `g` groups, and now and then over `view`, a view of
  /// it with those columns and the label, where there is one.
  FailingStatements(std::uint64_t seed, Dialect dialect, std::string_view table = "ledger",
                    std::string_view id = "id", std::string_view g = "g",
                    std::string_view view = {})
      : random_(seed), dialect_(dialect), table_(table), view_(view), id_(id), g_(g) {}

  std::string operator()() {
    source_ = view_.empty() || pick_index(4) > 0 ? table_ : view_;
    // A write of the table itself, which computes on its rows in its condition or its values. On
    // MariaDB, after a write that ran past the test's short timeout, the next write, the twins'
    // shaping, was seen to run past it too, so there writes compute nothing long.
    const bool writes = pick_index(6) == 0;
    const bool may_run_long = dialect_ != Dialect::MySql || !writes;
    const std::string test = this->test(may_run_long);
    const std::string rows = picked() + " AND " + test;
    if (writes) return write(test, rows);
    if (dialect_ == Dialect::Sqlite && pick_index(3) == 0) return spelled(rows);
    switch (pick_index(11)) {
      case 0: return named("SELECT {id}, label FROM {t} WHERE {}", rows);
      case 10:
        return named("SELECT {} {}IN (SELECT {id} FROM {t} WHERE {})", pick({"1", "6"}),
                     chance() ? "NOT " : "", rows);
      case 1: return named("SELECT count(*), max({g}) FROM {t} WHERE {}", rows);
      case 2:
        return named("SELECT sum(CASE WHEN {} THEN 1 ELSE 0 END) FROM {t}{}", test,
                     chance() ? named(postgres() ? " WHERE {g} = 1" : " WHERE {g} = 0") : "");
      case 3:
        return dialect_ != Dialect::MySql
                   ? named("SELECT {g}, count(*) FILTER (WHERE {}) FROM {t} GROUP BY {g}", rows)
                   : named("SELECT {g}, sum({}) FROM {t} WHERE {g} = 0 GROUP BY {g}", test);
      case 4:
        return named("SELECT {}EXISTS (SELECT 1 FROM {t} WHERE {})", chance() ? "NOT " : "", rows);
      case 5:
        return postgres() ? named(
                                "SELECT b.id, EXISTS (SELECT 1 FROM {t} WHERE {g} = b.g AND {}) "
                                "FROM bulk b WHERE b.id < 3",
                                rows)
                          : named(
                                "SELECT p.id, EXISTS (SELECT 1 FROM {t} WHERE p.id > 0 AND {}) "
                                "FROM picks p",
                                rows);
      case 6: return named("SELECT DISTINCT label FROM {t} WHERE {} ORDER BY label LIMIT 1", rows);
      case 7: return named("CREATE TABLE copied AS SELECT {id} FROM {t} WHERE {}", rows);
      case 8: return index_build();
      default:
        return postgres()
                   ? named(
                         "SELECT l.{id} FROM bulk b JOIN {t} l ON l.{g} = b.g WHERE b.id = 1 "
                         "AND l.{}",
                         rows)
                   : named("INSERT INTO picks (v) SELECT label FROM {t} WHERE {}", rows);
    }
  }

 private:
  std::size_t pick_index(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }
  bool chance() { return pick_index(2) == 0; }
  bool postgres() const { return dialect_ == Dialect::Postgres; }

  /// A condition that picks rows 1 and 6 and that the guard can see can't fail: on PostgreSQL by
  /// their numbers, which it computes on, elsewhere by where they tie.
  std::string picked() const { return postgres() ? named("{id} + 0 IN (1, 6)") : named("{g} = 0"); }

  /// A test that rows 1 and 6 each fail their own way.
  std::string test(bool may_run_long) {
    const std::string first = branch(may_run_long);
    return named("CASE WHEN {id} = 1 THEN {} WHEN {id} = 6 THEN {} END", first,
                 branch(may_run_long));
  }

  std::string write(const std::string& test, const std::string& rows) {
    switch (pick_index(4)) {
      case 3:
        // Nothing computed, and the developer's trigger refuses each row its own way.
        return named("UPDATE {t} SET label = 'trip' WHERE {}{}",
                     chance() ? picked() : named("{id} IN (1, 6)"),
                     dialect_ != Dialect::MySql && chance() ? named(" RETURNING {id}") : "");
      case 0:
        return named("UPDATE {t} SET {} WHERE {}",
                     postgres() ? named("{g} = {g} + 1") : "label = label", rows);
      case 1:
        return named("UPDATE {t} SET label = CASE WHEN {} THEN 'x' END WHERE {}{}", test, picked(),
                     dialect_ != Dialect::MySql && chance() ? named(" RETURNING {id}, label") : "");
      default:
        switch (dialect_) {
          case Dialect::Postgres:
            return named(
                "WITH u AS (UPDATE {t} SET {g} = {g} WHERE {} RETURNING {id}) "
                "SELECT count(*) FROM u",
                rows);
          case Dialect::MySql:
            return named("UPDATE {t} SET label = 'y' WHERE {} ORDER BY {id} LIMIT 1", rows);
          case Dialect::Sqlite:
            return named("UPDATE picks SET v = 'x' WHERE {}EXISTS (SELECT 1 FROM {t} WHERE {})",
                         chance() ? "NOT " : "", rows);
        }
    }
    return {};
  }

  // An index, unique or not, or a computed column, over the test or kept by it: the engine
  // computes it over the table's rows in the order it scans them. An index expression may call
  // none of a developer's functions, nor hold a subquery, so none runs long.
  std::string index_build() {
    const std::string test = this->test(false);
    switch (dialect_) {
      case Dialect::MySql:
        return chance() ? named("ALTER TABLE {t} ADD COLUMN x integer AS ({}) {}", test,
                                chance() ? "STORED" : "VIRTUAL, ADD INDEX ix (x)")
                        : named("ALTER TABLE {t} ADD CONSTRAINT kept CHECK ({})", test);
      case Dialect::Postgres:
        if (chance()) return named("CREATE INDEX ix ON {t} USING hash (({}))", test);
        [[fallthrough]];
      case Dialect::Sqlite:
        switch (pick_index(4)) {
          case 0: return named("CREATE INDEX ix ON {t} (({}))", test);
          case 1: return named("CREATE UNIQUE INDEX ix ON {t} (({}), {g})", test);
          case 2: return named("CREATE INDEX ix ON {t} ({g}, ({}))", test);
          default: return named("CREATE INDEX ix ON {t} (label) WHERE {}", test);
        }
    }
    return {};
  }

  // On SQLite, values that rows 1 and 6 spell otherwise, which a statement keeps from whichever
  // row it meets first: the least or greatest, one of a group or of a set, a window's, a recursive
  // table's, over the rows it picks without failing or with the test.
  std::string spelled(const std::string& rows) {
    const std::string column = named(pick({"tier", "pad", "v", "{g}"}));
    const std::string where = chance() ? picked() : rows;
    const char* extreme = chance() ? "min" : "max";
    switch (pick_index(8)) {
      case 0: return named("SELECT {}({}) FROM {t} WHERE {}", extreme, column, where);
      case 1: return named("SELECT DISTINCT {} FROM {t} WHERE {}", column, where);
      case 2: return named("SELECT {0}, count(*) FROM {t} WHERE {1} GROUP BY {0}", column, where);
      case 3:
        return named("SELECT {0} FROM {t} WHERE {1} {2} SELECT {0} FROM {t} WHERE {3}", column,
                     where, pick({"UNION", "INTERSECT", "EXCEPT"}), picked());
      case 4:
        return named("SELECT {id}, {}({}) OVER ({}) FROM {t} WHERE {}", extreme, column,
                     chance() ? "" : named("PARTITION BY {g}"), where);
      case 5:
        return named(
            "WITH RECURSIVE r (x) AS (SELECT {} FROM {t} WHERE {} UNION SELECT x FROM r) "
            "SELECT x FROM r",
            column, where);
      case 6:
        return named(
            "SELECT {}({}) FROM (SELECT 0 AS k UNION ALL SELECT 1) d JOIN {t} ON {g} = d.k "
            "WHERE {}",
            extreme, column, where);
      default:
        return named("SELECT p.id, (SELECT {}({}) FROM {t} WHERE {}) FROM picks p", extreme, column,
                     where);
    }
  }

  template <std::size_t size>
  const char* pick(const char* const (&choices)[size]) {
    return choices[pick_index(size)];
  }

  // A test that fails on the row it is taken for, each by another error, or one that runs past
  // the timeout, last. On PostgreSQL: a data exception, the grammar of a jsonpath, a tsquery, a
  // regular expression or a number format. On MariaDB, which answers most bad values with a
  // warning: a number out of range, a subquery of more than one row, a malformed dynamic column,
  // and the developer's function refusing the row's label in three classes of its own. On SQLite:
  // malformed JSON, a JSON path, abs() of the least integer, a blob too big, a bad LIKE escape and
  // a JSON object's label that isn't text, and a recursive count.
  std::string branch(bool may_run_long) {
    static constexpr const char* postgres[] = {
        "10 / ({id} - {id}) > 0",
        "label::int > 0",
        "jsonb_path_query_first('{{}}', (label || ' ++')::jsonpath) IS NULL",
        "to_tsquery(label || ' & & ') IS NULL",
        "label ~ (label || '(')",
        "to_number('12', label || 'EEEE9') > 0",
        "{id} * 2147483647 * 2 > 0",
        "(SELECT count(*) FROM generate_series(1, 30000) a, generate_series(1, 30000) b) > 0",
    };
    static constexpr const char* mariadb[] = {
        "id * 9223372036854775807 * 2 > 0",
        "(SELECT id FROM ledger) > 0",
        "column_get(label, 'x' AS int) > 0",
        "checked(label) = 1",
        "checked(concat(label, 'x')) = 1",
        "checked(concat(label, '!')) = 1",
        "spins() > 0",
    };
    static constexpr const char* sqlite[] = {
        "json(label) IS NULL",
        "json_extract('{{}}', label) IS NULL",
        "abs({id} * 0 - 9223372036854775807 - 1) > 0",
        "length(zeroblob({id} + 2000000000)) > 0",
        "like('a', 'b', label)",
        "json_object({id}, 1) IS NULL",
        "(WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1000000000) "
        "SELECT count(*) FROM c) > {id}",
    };
    const auto failing = dialect_ == Dialect::Postgres ? std::span<const char* const>(postgres)
                         : dialect_ == Dialect::MySql  ? std::span<const char* const>(mariadb)
                                                       : std::span<const char* const>(sqlite);
    return named(failing[pick_index(failing.size() - (may_run_long ? 0 : 1))]);
  }

  /// `text` with the table's names for `{t}`, `{id}` and `{g}`, and `values` for each `{}`.
  template <typename... Values>
  std::string named(std::string_view text, const Values&... values) const {
    return fmt::format(fmt::runtime(text), values..., fmt::arg("t", source_), fmt::arg("id", id_),
                       fmt::arg("g", g_));
  }

  std::mt19937_64 random_;
  const Dialect dialect_;
  const std::string_view table_, view_, id_, g_;
  /// What this statement reads: the table or its view.
  std::string_view source_;
};

model::Policy failing_policy(const schema::SchemaInfo& schema) {
  model::Policy policy = order_policy(schema);
  // The test's own, short enough that a count that runs past it costs little, and long enough
  // for every other statement over six rows.
  policy.statement_timeout_ms = 1000;
  return policy;
}

const Fixture failing{"order.txt", order_script, failing_policy, {}, false, true, 0};

model::Policy failing_first_row_policy(const schema::SchemaInfo& schema) {
  model::Policy policy = first_row_policy(schema);
  policy.statement_timeout_ms = failing_policy(schema).statement_timeout_ms;
  return policy;
}

const Fixture failing_first_row{
    "first_row.txt", first_row_script, failing_first_row_policy, {}, false, true, 0};

std::string keyed_first_row_script(Dialect dialect, int twin) {
  // The rows of `ledger` again, kept in `keyed` in the order of a primary key that begins with the
  // hidden column.
  return first_row_script(dialect, twin) + R"(
      CREATE TABLE keyed (id integer NOT NULL, g integer, label varchar(10),
                          secret varchar(40) NOT NULL, code varchar(10), PRIMARY KEY (secret, id),
                          UNIQUE KEY keyed_id (id));)" +
         mariadb_trips("keyed") +
         "INSERT INTO keyed SELECT id, g, label, secret, code FROM ledger;";
}

model::Policy keyed_first_row_policy(const schema::SchemaInfo& schema) {
  model::Policy policy = failing_first_row_policy(schema);
  auto columns = policy.rule_mut({schema.default_schema(), "ledger"}).columns;
  policy.rule_mut({schema.default_schema(), "keyed"}).columns = std::move(columns);
  return policy;
}

const Fixture failing_keyed_first_row{
    "", keyed_first_row_script, keyed_first_row_policy, {}, false, true, 0};

const Fixture failing_spellings{"", spellings_script, spellings_policy, {}, false, true, 0};

/// Twins whose rows 1 and 6 an engine meets in either order, once a visible write has shaped them,
/// and a read around the guard that shows the order it met them in.
struct Shaped {
  Dialect dialect;
  const Fixture& fixture;
  std::string_view shape;
  std::string_view meets;
};

/// The statements' seed, and the table they compute on: its name, numbering and grouping columns.
struct Generated {
  std::uint64_t seed;
  std::string_view table = "ledger", id = "id", g = "g", view = {};
};

void rows_that_fail_each_their_own_way(const Shaped& twins, const Generated& generated) {
  Twin first(twins.fixture, twins.dialect, 0), second(twins.fixture, twins.dialect, 1);
  const auto shaped = [&](Twin& twin) {
    twin.reset();
    // MariaDB counts only the rows whose values changed.
    const std::string answer = twin.call(std::string(twins.shape));
    EXPECT_TRUE(answer == "rows:" || answer == "rows: (1 changed)") << answer;
  };
  shaped(first);
  shaped(second);
  // Around the guard the twins meet their rows in other orders, or the check would prove nothing.
  ASSERT_NE(first.raw(twins.meets), second.raw(twins.meets));

  // More, or others, by hand: QUILLET_TWIN_STATEMENTS=5000 QUILLET_TWIN_SEED=7.
  const char* more = std::getenv("QUILLET_TWIN_STATEMENTS");
  const char* seed = std::getenv("QUILLET_TWIN_SEED");
  const int statements = more ? std::atoi(more) : 240;
  FailingStatements generate(seed ? std::strtoull(seed, nullptr, 10) : generated.seed,
                             twins.dialect, generated.table, generated.id, generated.g,
                             generated.view);
  int failed = 0;
  for (int i = 0; i < statements; ++i) {
    const std::string sql = generate();
    SCOPED_TRACE(sql);
    const bool same_call = i % 6 == 5;
    if (same_call) {
      first.reset();
      second.reset();
    }
    const std::string call = same_call ? std::string(twins.shape) + "; " + sql : sql;
    const std::string answer = first.call(call);
    EXPECT_EQ(answer, second.call(call));
    failed += answer.starts_with("failed: ");
    // A write, and a call that shapes the twins itself, leave them for a fresh start.
    if (same_call || !sql.starts_with("SELECT")) {
      shaped(first);
      shaped(second);
    }
  }
  EXPECT_GT(failed, statements / 2);
}

TEST(Order, RowsThatFailEachTheirOwnWayGiveTheSameOnShapedTwins) {
  rows_that_fail_each_their_own_way(
      {Dialect::Postgres, failing, "UPDATE ledger SET g = g WHERE id = 1",
       "SELECT string_agg(id::text, ',') FROM ledger"},
      {.seed = 20261231, .view = "shown"});
}

// `notes` has no visible key, so its rows are sorted by their visible values and written by where
// they lie.
TEST(Order, RowsThatFailEachTheirOwnWayGiveTheSameOnShapedTwinsWithoutAKey) {
  rows_that_fail_each_their_own_way(
      {Dialect::Postgres, failing, "UPDATE notes SET label = label WHERE k = 1",
       "SELECT string_agg(k::text, ',') FROM notes"},
      {20270101, "notes", "k", "n"});
}

// MariaDB meets the rows that tie in an index over a hidden column in the order of its values.
const Shaped mariadb_twins{
    Dialect::MySql, failing_first_row, "UPDATE ledger SET label = label WHERE id = 1",
    "SELECT group_concat(id) FROM ledger FORCE INDEX (ledger_g_secret) WHERE g = 0"};

// SQLite would meet the rows that tie in an index over a visible and a hidden column, which one of
// them covers, in the order of the hidden values.
const Shaped sqlite_twins{
    Dialect::Sqlite, failing_spellings, "UPDATE ledger SET label = label WHERE id = 1",
    "SELECT group_concat(id) FROM ledger INDEXED BY ledger_tier_secret WHERE g = 0"};

TEST(Order, RowsThatFailEachTheirOwnWayGiveTheSameOnMariaDbTwins) {
  rows_that_fail_each_their_own_way(mariadb_twins, {20261231});
}

TEST(Order, RowsThatFailEachTheirOwnWayGiveTheSameOnSqliteTwins) {
  rows_that_fail_each_their_own_way(sqlite_twins, {20270102});
}

// Tables that MariaDB and SQLite keep in the order of a key over the hidden column, where a read
// that stops early would meet their rows in that order.
TEST(Order, RowsThatFailEachTheirOwnWayGiveTheSameOnSqliteTwinsKeptByAHiddenRowid) {
  rows_that_fail_each_their_own_way(
      {Dialect::Sqlite, failing_spellings, "UPDATE keyed SET label = label WHERE id = 1",
       "SELECT group_concat(id) FROM keyed WHERE g = 0"},
      {20270103, "keyed"});
}

TEST(Order, RowsThatFailEachTheirOwnWayGiveTheSameOnSqliteTwinsKeptWithoutRowid) {
  rows_that_fail_each_their_own_way(
      {Dialect::Sqlite, failing_spellings, "UPDATE kept SET label = label WHERE id = 1",
       "SELECT group_concat(id) FROM kept WHERE g = 0"},
      {20270104, "kept"});
}

TEST(Order, RowsThatFailEachTheirOwnWayGiveTheSameOnMariaDbTwinsKeptByAHiddenKey) {
  rows_that_fail_each_their_own_way(
      {Dialect::MySql, failing_keyed_first_row, "UPDATE keyed SET label = label WHERE id = 1",
       "SELECT group_concat(id) FROM keyed IGNORE INDEX (keyed_id) WHERE g = 0"},
      {20270105, "keyed"});
}

// Views without rules of their own over those tables with an index over a visible and a hidden
// column, which MariaDB and SQLite would read through that index.
TEST(Order, RowsThatFailEachTheirOwnWayGiveTheSameOnSqliteTwinsThroughAView) {
  rows_that_fail_each_their_own_way(sqlite_twins, {.seed = 20270106, .view = "shown"});
}

TEST(Order, RowsThatFailEachTheirOwnWayGiveTheSameOnMariaDbTwinsThroughAView) {
  rows_that_fail_each_their_own_way(mariadb_twins, {.seed = 20270107, .view = "shown"});
}

std::string name_of(const testing::TestParamInfo<Channels::ParamType>& info) {
  const Fixture* fixture = std::get<1>(info.param);
  return testing::PrintToString(std::get<0>(info.param)) + (fixture == &channels    ? "Values"
                                                            : fixture == &storage   ? "Storage"
                                                            : fixture == &order     ? "Order"
                                                            : fixture == &sorts     ? "Sorts"
                                                            : fixture == &first_row ? "FirstRow"
                                                            : fixture == &types     ? "Types"
                                                            : fixture == &kin       ? "Kin"
                                                            : fixture == &reach     ? "Reach"
                                                            : fixture == &joined    ? "Joined"
                                                                                    : "SecretKey");
}

INSTANTIATE_TEST_SUITE_P(, Channels,
                         testing::Combine(testing::ValuesIn(test::all_dialects),
                                          testing::Values(&channels, &storage)),
                         name_of);
// SQLite keeps each value's own type through a set operation.
INSTANTIATE_TEST_SUITE_P(Converted, Channels,
                         testing::Combine(testing::Values(Dialect::Postgres, Dialect::MySql),
                                          testing::Values(&types)),
                         name_of);
// Only PostgreSQL puts rows where their pages have room, and hands sorts their room in memory.
INSTANTIATE_TEST_SUITE_P(Heap, Channels,
                         testing::Combine(testing::Values(Dialect::Postgres),
                                          testing::Values(&order, &sorts)),
                         name_of);
// Only PostgreSQL gives a table parts with constraints of their own, or tables that inherit from
// it.
INSTANTIATE_TEST_SUITE_P(Kin, Channels,
                         testing::Combine(testing::Values(Dialect::Postgres),
                                          testing::Values(&kin)),
                         name_of);
// Every engine carries a delete or a change of a key on through the keys that cascade from it.
INSTANTIATE_TEST_SUITE_P(Reach, Channels,
                         testing::Combine(testing::ValuesIn(test::all_dialects),
                                          testing::Values(&reach)),
                         name_of);
// MariaDB keeps its rows in the order of their keys, but an index leads it where it serves.
INSTANTIATE_TEST_SUITE_P(Index, Channels,
                         testing::Combine(testing::Values(Dialect::MySql),
                                          testing::Values(&first_row)),
                         name_of);
// MariaDB's UPDATE and DELETE of several tables read a view through its tables' indexes.
INSTANTIATE_TEST_SUITE_P(Joined, Channels,
                         testing::Combine(testing::Values(Dialect::MySql),
                                          testing::Values(&joined)),
                         name_of);
// Both scan a table in the order of its key, which here holds a hidden column.
INSTANTIATE_TEST_SUITE_P(Key, Channels,
                         testing::Combine(testing::Values(Dialect::MySql, Dialect::Sqlite),
                                          testing::Values(&secret_key)),
                         name_of);

}  // namespace
}  // namespace quillet_policy
