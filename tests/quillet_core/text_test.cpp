// URLs, scripts, JSON strings and the engines' errors: the parts of the core that only read or
// write text.
#include <gmock/gmock.h>

#include "quillet_core/db/engine_error.h"
#include "quillet_core/db/postgres/messages.h"
#include "quillet_core/db/script.h"
#include "quillet_core/json_text.h"
#include "quillet_core/url.h"
#include "quillet_data/lexical.h"
#include "quillet_policy/sql/lexer.h"
#include "scratch_database/scratch_database.h"

namespace quillet_core {
namespace {

using namespace url;
using enum quillet_policy::model::Dialect;
using store::EnvTag;
using store::ServerKind;
using store::SslMode;
using test::Dialect;

TEST(Url, ParsesAndFormatsBack) {
  const std::pair<const char*, ConnectionUrl> cases[] = {
      {R"(export DATABASE_URL="postgresql://app:n9wl%26rfoy@db.io:5432/billing?sslmode=require" #)",
       {Postgres, "db.io", 5432, "app", "n9wl&rfoy", "billing", SslMode::Require}},
      {" postgres://[::1]:6432/a%2Fb?x=1&sslmode=disable\n",
       {Postgres, "::1", 6432, "", {}, "a/b", SslMode::Disable}},
      {"MariaDB://root:p@s/s#1%@host/shop?ssl-mode=REQUIRED",
       {MySql, "host", 0, "root", "p@s/s#1%", "shop", SslMode::Require, {}, ServerKind::MariaDb}},
      {"url: mysql://u:@h next", {MySql, "h", 0, "u", ""}},
      {"postgres:///app?host=%2Frun%2Fpg&user=me@corp",
       {Postgres, "/run/pg", 0, "me@corp", {}, "app"}},
      {"sqlite:///var/my data.db?mode=rw", {.dialect = Sqlite, .path = "/var/my data.db"}},
      {"DB='sqlite:dev%3F.db'", {.dialect = Sqlite, .path = "dev?.db"}},
      {"sqlite://////srv/a.db", {.dialect = Sqlite, .path = "///srv/a.db"}},
      {R"(DATABASE_URL="postgresql://billing_app:n9wl%26rfoy@billing-prod.acme.internal:5432/)"
       R"(billing?sslmode=require")",
       {Postgres, "billing-prod.acme.internal", 5432, "billing_app", "n9wl&rfoy", "billing",
        SslMode::Require}},
      {"postgres://analytics:plumb@db-staging.acme.internal:5432/events",
       {Postgres, "db-staging.acme.internal", 5432, "analytics", "plumb", "events"}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_TRUE(parse_connection_url(text) == expected) << text;
    EXPECT_TRUE(parse_connection_url(format_connection_url(expected)) == expected) << text;
  }
}

TEST(Url, ErrorsNeverQuoteTheText) {
  for (const char* text :
       {"", "https://u:secret@h", "notmysql://h", "postgres://u:secret", "postgres://h:70000",
        "mysql://u:secret@[::1/db", "postgres://h?sslmode=secret", "sqlite://"}) {
    const auto parsed = parse_connection_url(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_FALSE(parsed.error().message.contains("secret"));
  }
  // The port is read as the connection sheet's field reads it.
  for (const char* text : {"postgres://h:0/d", "postgres://h:65536/d"}) {
    EXPECT_EQ(parse_connection_url(text).error().message, "the port isn't a number from 1 to 65535")
        << text;
  }
  // An unknown scheme is answered with every scheme that is read.
  EXPECT_EQ(parse_connection_url("https://h").error().message,
            "expected a postgres://, mysql://, mariadb:// or sqlite: URL");
}

TEST(Url, ATlsModeThatChecksCertificatesIsRefusedNotWeakened) {
  for (const char* text :
       {"postgres://u@h/d?sslmode=verify-full", "postgres://u@h/d?sslmode=verify-ca",
        "mysql://u@h/d?ssl-mode=VERIFY_IDENTITY", "mariadb://u@h/d?ssl-mode=VERIFY_CA"}) {
    const auto parsed = parse_connection_url(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_THAT(parsed.error().message, testing::HasSubstr("certificate to be checked")) << text;
    EXPECT_THAT(parsed.error().message,
                testing::HasSubstr("offers Off, When the server offers it, or Required"))
        << text;
  }
  EXPECT_EQ(parse_connection_url("postgres://h/d?sslmode=no-verify")->ssl, SslMode::Require);
}

TEST(Url, RedactsEveryPasswordAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(A="postgres://u:p%26@h:1/d" B=mysql://u:x@y/z@h)",
       R"(A="postgres://u:••••@h:1/d" B=mysql://u:••••@h)"},
      {"postgres://h/d?password=x&sslmode=require", "postgres://h/d?password=••••&sslmode=require"},
      {"postgres://u:a?b=c@h", "postgres://u:••••@h"},
      {"postgres://u:half-typ", "postgres://u:••••"},
      {"postgres://u@h:5432/d", "postgres://u@h:5432/d"},
      {"mysql://[::1]:3306", "mysql://[::1]:3306"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(redact_connection_url(text), expected);
}

TEST(Url, SuggestsTheEnvironment) {
  const std::pair<const char*, EnvTag> cases[] = {
      {"LocalHost", EnvTag::Local},
      {"127.0.0.1", EnvTag::Local},
      {"pg-prod2.acme.dev", EnvTag::Production},
      {"events.staging.product.io", EnvTag::Staging},
      {"preprod-db", EnvTag::Staging},
      {"db.dev.acme.com", EnvTag::Development},
      {"devices.acme.com", EnvTag::Production},
      {"billing-prod.acme.internal", EnvTag::Production},
      {"db-staging.acme.internal", EnvTag::Staging},
  };
  for (const auto& [host, env] : cases) EXPECT_EQ(suggest_env(host), env) << host;
}

// Routine and trigger bodies are tried on the real engines as well.
TEST(Script, SplitsAsEachEngineWould) {
  const std::pair<Dialect, std::vector<std::string>> cases[] = {
      {Postgres, {R"(SELECT ';\', "a;""b")", R"(SELECT E'\';''\';')", "SELECT a$b$, $1"}},
      {Postgres, {"DO $x$ a; $$ b; $x$", "SELECT /* /* ; */ ; */ 1 --;\n+ 2", "BEGIN", "END"}},
      {Postgres, {"CREATE RULE r AS ON INSERT TO t DO (NOTIFY a; NOTIFY b)", "SELECT 'open;"}},
      {MySql, {R"(SELECT '\';', "\";", `a;``b`)", "SELECT 1--1", "SELECT # ;\n 1", "/*! SET a */"}},
      {MySql, {"BEGIN", "BEGIN NOT ATOMIC SELECT IF(a, b, c), begin, end FROM t; END", "COMMIT"}},
      {MySql,
       {"CREATE FUNCTION IF NOT EXISTS f() RETURNS INT RETURN CASE WHEN 1 THEN 2 END",
        "CREATE TABLE event (begin INT)", "SELECT 1"}},
      {Sqlite, {R"(SELECT [a;b], `c;`, '\')", "BEGIN", "END"}},
  };
  for (const auto& [dialect, statements] : cases) {
    std::string script = "; -- nothing\n";
    for (const auto& statement : statements) script += " /* c */;" + statement;
    db::ScriptReader reader(dialect, script);
    std::vector<std::string> found;
    while (const auto statement = reader.next(dialect == MySql))
      found.emplace_back(statement->text);
    EXPECT_EQ(found, statements);
  }
}

// The statements that the guard's lexer finds in a text: its tokens between semicolons, from the
// first to the last as written.
std::vector<std::string> guards_statements(const quillet_data::DialectSettings& settings,
                                           std::string_view text) {
  quillet_policy::sql::Arena arena;
  const auto tokens = quillet_policy::sql::tokenize(text, settings, arena);
  std::vector<std::string> statements;
  const char* first = nullptr;
  for (const auto& token : tokens) {
    const bool ends =
        token.kind == quillet_policy::sql::Token::Kind::End ||
        (token.kind == quillet_policy::sql::Token::Kind::Symbol && token.source(text) == ";");
    if (!ends && !first) first = text.data() + token.at;
    if (ends && first) {
      statements.emplace_back(first, text.data() + (&token)[-1].end());
      first = nullptr;
    }
  }
  return statements;
}

// Scripts and the guard read each text alike under every setting that changes how it reads.
TEST(Script, CutsEveryTextAsTheGuardsLexerDoes) {
  const auto mysql = [](std::string_view mode) { return quillet_data::mysql_settings(mode, 0); };
  const std::pair<quillet_data::DialectSettings, std::vector<std::string>> cases[] = {
      {mysql("ANSI_QUOTES"), {R"(SELECT "a\"; SELECT 2; -- ")", R"(SELECT 'a\';"', "b;")"}},
      {mysql(""), {R"(SELECT "a\"; SELECT 2; -- ")", R"(SELECT "a"";", 'b\'')"}},
      {mysql("NO_BACKSLASH_ESCAPES"), {R"(SELECT 'a\'; SELECT "b\"; SELECT 3)"}},
      {mysql("ANSI_QUOTES,NO_BACKSLASH_ESCAPES"), {R"(SELECT 'a\'; SELECT "b\"; SELECT 3)"}},
      {Postgres, {R"(SELECT "a\"; SELECT 'b\'; SELECT E'c\'; '; SELECT $$;$$)"}},
      {Sqlite, {R"(SELECT "a\"; SELECT [b;"]; SELECT `c;"`; SELECT 'd\')"}},
  };
  for (const auto& [settings, texts] : cases) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      db::ScriptReader reader(settings, text);
      std::vector<std::string> found;
      while (const auto statement = reader.next(lexical_traits(settings).backslash_escapes))
        found.emplace_back(statement->text);
      EXPECT_EQ(found, guards_statements(settings, text)) << settings.sql_mode << ": " << text;
    }
  }
}

// The guard's lexer reads comments from the same table, so a text divides alike in both.
TEST(Script, CommentsEndWhereTheGuardsLexerEndsThem) {
  const std::tuple<Dialect, std::string, std::vector<std::string>> cases[] = {
      // Before a control character, MySQL's dashes start a comment as before a blank.
      {MySql, "SELECT 1 --\x7F; DROP TABLE t\n; SELECT 2", {"SELECT 1", "SELECT 2"}},
      {MySql, "SELECT 1 --\x01; DROP TABLE t\n; SELECT 2", {"SELECT 1", "SELECT 2"}},
      {MySql, "SELECT 1 --x; SELECT 2", {"SELECT 1 --x", "SELECT 2"}},
      {MySql, "SELECT 1 --", {"SELECT 1"}},
      {Postgres, "SELECT 1 -- a\r; SELECT 2", {"SELECT 1", "SELECT 2"}},
      {Sqlite, "SELECT 1 -- a\r; SELECT 2\n; SELECT 3", {"SELECT 1", "SELECT 3"}},
      {Sqlite, "SELECT 1; /* open ; SELECT 2", {"SELECT 1"}},
  };
  for (const auto& [dialect, script, statements] : cases) {
    db::ScriptReader reader(dialect, script);
    std::vector<std::string> found;
    while (const auto statement = reader.next(false)) found.emplace_back(statement->text);
    EXPECT_EQ(found, statements) << script;
  }
}

// A statement only reads when each function it calls is one that an agent may call too.
TEST(Script, OnlyTheGuardsHarmlessFunctionsKeepAStatementReading) {
  const std::tuple<Dialect, const char*, bool> cases[] = {
      {Postgres, "SELECT date_trunc('day', now()), md5('a') FROM t", true},
      {Postgres, "SELECT count(*) FILTER (WHERE n > 0), CAST(n AS text) FROM t", true},
      {Postgres, "SELECT nextval('s')", false},
      {Postgres, "SELECT pg_catalog.abs(1), public.abs(2)", false},
      {Postgres, "SELECT \"abs\"(1)", false},
      // On MySQL these name stored functions, which may write.
      {MySql, "SELECT date_trunc('day', now())", false},
      {MySql, "SELECT generate_series(1)", false},
      {MySql, "SELECT now(), ifnull(a, 1), group_concat(a) FROM t", true},
      {Sqlite, "SELECT generate_series(1), iif(1, 2, 3)", true},
      {Sqlite, "SELECT now()", false},
      {Sqlite, "SELECT concat('a', 'b')", false},  // Only from SQLite 3.44.
  };
  for (const auto& [dialect, sql, only_reads] : cases) {
    EXPECT_EQ(db::ScriptReader(dialect, sql).next(false)->only_reads, only_reads) << sql;
  }
  quillet_data::DialectSettings recent(Sqlite);
  recent.sqlite_version = 3044000;
  EXPECT_TRUE(db::ScriptReader(recent, "SELECT concat('a', 'b')").next(false)->only_reads);
}

TEST(JsonText, EscapesWhatItMustAndRepairsWhatIsBroken) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi" \ there)", R"("say \"hi\" \\ there")"},
      {"\b\f\n\r\t\x01\x1f\x7f", R"("\b\f\n\r\t\u0001\u001f)"
                                 "\x7f\""},
      {std::string_view("a\0b", 3), R"("a\u0000b")"},
      {"•••••.com, Zoë, 日本, 🐘, \uFFFD", "\"•••••.com, Zoë, 日本, 🐘, \uFFFD\""},
      // A lone continuation, a cut sequence, an overlong form, a surrogate, a byte past U+10FFFF.
      {"a\x80"
       "b",
       "\"a\uFFFDb\""},
      {"\"\xE2\x80", "\"\\\"\uFFFD\uFFFD\""},
      {"\xC0\xAF", "\"\uFFFD\uFFFD\""},
      {"\xED\xA0\x80!", "\"\uFFFD\uFFFD\uFFFD!\""},
      {"\xF5x", "\"\uFFFDx\""},
  };
  for (const auto& [text, expected] : cases) {
    std::string json = "[";
    append_json_string(json, text);
    EXPECT_EQ(json, "[" + std::string(expected)) << text;
  }
}

// As libpq words a failure; "localhost" gives one attempt for ::1 and one for 127.0.0.1.
TEST(PostgresMessage, SaysWhatWentWrongInOneLine) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"connection to server at \"localhost\" (::1), port 5 failed: Connection refused\n"
       "\tIs the server running on that host and accepting TCP/IP connections?\n"
       "connection to server at \"localhost\" (127.0.0.1), port 5 failed: server does not "
       "support SSL, but SSL was required\n",
       "connection to server at \"localhost\" (127.0.0.1), port 5 failed: server does not "
       "support SSL, but SSL was required"},
      {"connection to server at \"localhost\" (::1), port 5 failed: Connection refused\n"
       "\tIs the server running on that host and accepting TCP/IP connections?\n"
       "connection to server at \"localhost\" (127.0.0.1), port 5 failed: FATAL:  password "
       "authentication failed for user \"quillet\"\n",
       "password authentication failed for user \"quillet\""},
      {"connection to server at \"h\" (10.0.0.1), port 5 failed: Connection refused\n"
       "\tIs the server running on that host and accepting TCP/IP connections?\n",
       "connection to server at \"h\" (10.0.0.1), port 5 failed: Connection refused"},
      {"could not translate host name \"nowhere\" to address: Name or service not known\n",
       "could not translate host name \"nowhere\" to address: Name or service not known"},
      {"", ""},
  };
  for (const auto& [description, message] : cases) {
    EXPECT_EQ(db::postgres::primary_message(description), message) << description;
  }
}

// The same meaning from each engine's own code, and nothing read into codes that say less.
TEST(EngineError, EachEnginesCodesAreReadForWhatTheyMean) {
  using db::ErrorMeaning;
  struct Case {
    EngineCode code;
    std::string message;
    ErrorMeaning meaning;
    bool from_rows;
    std::optional<std::string_view> class_name;
  };
  const Case cases[] = {
      {EngineCode::sqlstate("42P01"), "relation \"t\" does not exist", ErrorMeaning::MissingObject,
       false, "syntax error or access rule violation"},
      {EngineCode::sqlstate("42703"), "column", ErrorMeaning::MissingObject, false,
       "syntax error or access rule violation"},
      {EngineCode::sqlstate("3F000"), "schema", ErrorMeaning::MissingObject, false, std::nullopt},
      {EngineCode::sqlstate("42S02"), "Table 'a.t' doesn't exist", ErrorMeaning::MissingObject,
       false, "syntax error or access rule violation"},
      {EngineCode::sqlstate("42S22"), "Unknown column", ErrorMeaning::MissingObject, false,
       "syntax error or access rule violation"},
      {EngineCode::sqlstate("42000"), "Key 'by_name' doesn't exist in table 'users'",
       ErrorMeaning::MissingObject, false, "syntax error or access rule violation"},
      {EngineCode::sqlstate("42000"), "You have an error in your SQL syntax", ErrorMeaning::Other,
       false, "syntax error or access rule violation"},
      {EngineCode::sqlstate("42601"), "syntax error", ErrorMeaning::Other, false,
       "syntax error or access rule violation"},
      {EngineCode::sqlstate("23505"), "duplicate key", ErrorMeaning::Other, true,
       "integrity constraint violation"},
      {EngineCode::sqlstate("22012"), "division by zero", ErrorMeaning::Other, true,
       "data exception"},
      {EngineCode::sqlstate("21000"), "more than one row", ErrorMeaning::Other, true,
       "cardinality violation"},
      {EngineCode::sqlstate("54000"), "row too big", ErrorMeaning::Other, true,
       "program limit exceeded"},
      {EngineCode::sqlstate("HY000"), "Incorrect integer value", ErrorMeaning::Other, true,
       "general error"},
      {EngineCode::sqlstate("40001"), "could not serialize", ErrorMeaning::Other, false,
       "transaction rollback"},
      {EngineCode::sqlite(1), "no such table: t", ErrorMeaning::MissingObject, true, "SQL error"},
      {EngineCode::sqlite(1), "no such column: c", ErrorMeaning::MissingObject, true, "SQL error"},
      // The same words under another code, or other words under this one, say nothing missing.
      {EngineCode::sqlite(1), "near \"no such table: t\": syntax error", ErrorMeaning::Other, true,
       "SQL error"},
      {EngineCode::sqlite(2067), "no such table: t", ErrorMeaning::Other, true,
       "constraint violation"},
      {EngineCode::sqlite(517), "database is locked", ErrorMeaning::Other, true,
       "database is busy"},
      {EngineCode::sqlite(26), "file is not a database", ErrorMeaning::Other, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.text() + ": " + c.message);
    const Error error{.kind = Error::Kind::Database, .message = c.message, .code = c.code};
    EXPECT_EQ(db::meaning_of(error), c.meaning);
    EXPECT_EQ(db::may_come_from_row_values(c.code), c.from_rows);
    EXPECT_EQ(db::class_name(c.code), c.class_name);
  }
  // Only the database's own errors have a meaning of this kind.
  const Error lost{.kind = Error::Kind::Connection,
                   .message = "no such table: t",
                   .code = EngineCode::sqlite(1)};
  EXPECT_EQ(db::meaning_of(lost), ErrorMeaning::Other);
  EXPECT_EQ(db::meaning_of(Error{.kind = Error::Kind::Database, .message = "no such table: t"}),
            ErrorMeaning::Other);
}

}  // namespace
}  // namespace quillet_core
