/*
 * Checks which Value a column yields on Postgres, MySQL and SQLite, and which type name is
 * reported for it. Each test opens a scratch database and passes a list of cases to one helper,
 * which builds a single table t with one column per case, fills it with SQL and compares what
 * browse returns. A second query in each test then checks type names. In the MySQL and SQLite
 * tests that query reads t by generated column names, so it must follow the helper call and
 * depends on the order of the cases.
 */
#include <cmath>

#include "engine_test.h"

namespace quillet_core::db {
namespace {

using namespace test;
using value::Bytes;
using value::Value;

// Type and literal are pasted into SQL as they stand, so text needs its own SQL quotes and an
// expression such as REPEAT('b', 70000) works too. The kind of expected matters as well as its
// content: "12.50" asks for text, 0.1 for a number.
struct Case {
  std::string type;
  std::string literal;
  Value expected;
};

/// Stores each literal in a column of its type and reads it back, beside a NULL.
void expect_decodes(const ScratchDatabase& scratch, const std::vector<Case>& cases) {
  std::string columns;
  std::string literals;
  // A column is named after its index. Case 0 of the SQLite list adds ", c0 INTEGER" and ", 1";
  // the leading comma is right even there because id comes first.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    columns += ", c" + std::to_string(i) + " " + cases[i].type;
    literals += ", " + cases[i].literal;
  }
  // The second row names only id, so the case columns fall back to NULL and none may be declared
  // NOT NULL.
  scratch.run("CREATE TABLE t (id INTEGER" + columns + "); INSERT INTO t VALUES (1" + literals +
              "); INSERT INTO t (id) VALUES (2)");
  // Sorting by id fixes the literals at row 0 and the NULLs at row 1; SQL promises no order
  // without it.
  const auto rows = must(scratch.db().browse(scratch.table("t"), {Page::Sort{"id"}})).rows;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The + 1 steps over id. EXPECT lets the loop go on after a mismatch, and the literal is
    // printed because several cases share a type.
    EXPECT_EQ(rows[0][i + 1], cases[i].expected) << cases[i].type << " " << cases[i].literal;
    EXPECT_EQ(rows[1][i + 1], Value()) << cases[i].type;
  }
}

// Returns the column type names of the last result of sql, which must give at least one result
// because back() needs a non-empty list.
std::vector<std::string> type_names(const ScratchDatabase& scratch, const char* sql) {
  const auto results = must(scratch.db().query(sql, 1));
  std::vector<std::string> names;
  for (const auto& column : results.back().columns) names.push_back(column.type_name);
  return names;
}

// Numbers keep what the column can hold: 16777217 has no exact float4 and becomes 16777216, while
// 0.1 is expected as 0.1, not as the widened 0.10000000149. numeric and money are text, so 12.5 in
// numeric(9, 2) keeps its scale as "12.50".
TEST(Decode, Postgres) {
  const ScratchDatabase scratch(Dialect::Postgres);
  // The server's own output settings must make no difference.
  const std::string alter = "ALTER DATABASE " + scratch.config().database + " SET ";
  // ALTER DATABASE SET reaches only sessions started afterwards, so it precedes the cases. Under
  // these settings the server's own text would differ: extra_float_digits = -3 would shorten
  // 0.30000000000000004 to 0.3. The extension, enum and domain must exist before a column can use
  // them.
  scratch.run(alter + "TimeZone = 'America/St_Johns';" + alter + "DateStyle = German;" + alter +
              "IntervalStyle = iso_8601;" + alter + "bytea_output = escape;" + alter +
              "extra_float_digits = -3; CREATE EXTENSION citext;" +
              "CREATE TYPE mood AS ENUM ('ok'); CREATE DOMAIN age AS int");
  // The case feeds this in upper case and expects lower case, the form in which Postgres writes
  // uuids.
  const std::string uuid = "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";
  // Years count 1 BC as 0000, so 45 BC is -0044, and years past 9999 gain a plus sign. Fractions
  // take three digits, or six when three would lose something. timestamptz is expected in UTC;
  // 2024-11-03 04:30Z is the very instant the clocks go back in St. John's. One-dimensional arrays
  // mostly become JSON, with NaN and numeric quoted, but nested arrays and time[] keep the
  // server's braces. For "char", -23 is byte 233, octal 351.
  expect_decodes(
      scratch,
      {
          {"bool", "true", true},
          {"int2", "-32768", -32768},
          {"int8", "9223372036854775807", INT64_MAX},
          {"oid", "4294967295", std::int64_t{4294967295}},
          {"age", "7", 7},
          {"float4", "0.1", 0.1},
          {"float4", "0.123456789", 0.12345679},
          {"float4", "16777217", 16777216.0},
          {"float4", "3.4028235e38", 3.4028235e38},
          {"float4", "1e-45", 1e-45},
          {"float8", "0.1::float8 + 0.2", 0.30000000000000004},
          {"float8", "'-Infinity'", "-Infinity"},
          {"float4", "'NaN'", "NaN"},
          {"numeric(9, 2)", "12.5", "12.50"},
          {"numeric", "'NaN'", "NaN"},
          {"numeric", "'-Infinity'", "-Infinity"},
          {"numeric", "10000", "10000"},
          {"numeric(5, 2)", "0", "0.00"},
          {"numeric", "-0.5", "-0.5"},
          {"money", "-0.05", "-0.05"},
          {"money", "1234.56", "1234.56"},
          {"money", "'-92233720368547758.08'", "-92233720368547758.08"},
          {"char(3)", "'é'", "é  "},
          {"name", "'n'", "n"},
          {"citext", "'Hi'", "Hi"},
          {"xml", "'<a/>'", "<a/>"},
          {"mood", "'ok'", "ok"},
          {"\"char\"", "(-23)::\"char\"", "\\351"},
          {"bytea", "'\\x00ff'", Bytes{{'\0', '\xff'}}},
          {"uuid", "upper('" + uuid + "')::uuid", uuid},
          {"json", "'{\"b\": 1,  \"a\":2}'", "{\"b\": 1,  \"a\":2}"},
          {"jsonb", "'{\"a\":2}'", "{\"a\": 2}"},
          {"date", "'2024-03-09'", "2024-03-09"},
          {"date", "'0045-03-15 BC'", "-0044-03-15"},
          {"date", "'0001-01-01 BC'", "0000-01-01"},
          {"date", "'12345-01-02'", "+12345-01-02"},
          {"date", "'infinity'", "infinity"},
          {"time", "'14:05:00.5'", "14:05:00.500"},
          {"timetz", "'14:05:00-03'", "14:05:00-03:00"},
          {"timetz", "'14:05:00.0001+05:30:15'", "14:05:00.000100+05:30:15"},
          {"timestamp", "'2024-03-09 14:05:00.25'", "2024-03-09T14:05:00.250"},
          {"timestamp", "'2024-03-09 14:05:00.000001'", "2024-03-09T14:05:00.000001"},
          {"timestamp", "'infinity'", "infinity"},
          {"timestamptz", "'2023-12-31 23:05:00.123Z'", "2023-12-31T23:05:00.123Z"},
          {"timestamptz", "'1800-01-01 00:00:00Z'", "1800-01-01T00:00:00Z"},
          {"timestamptz", "'2024-07-01 02:00:00Z'", "2024-07-01T02:00:00Z"},
          {"timestamptz", "'2024-11-03 04:30:00Z'", "2024-11-03T04:30:00Z"},
          {"timestamptz", "'-infinity'", "-infinity"},
          {"timestamptz", "'0044-03-15 23:30:00-01 BC'", "-0043-03-16T00:30:00Z"},
          {"timestamp", "'10000-01-01 00:00:00.5'", "+10000-01-01T00:00:00.500"},
          {"timestamptz", "'9999-12-31 23:30:00-01'", "+10000-01-01T00:30:00Z"},
          {"interval", "'14 months 3 days 1:02:03'", "1 year 2 mons 3 days 01:02:03"},
          {"interval", "'-1 day +100 hours'", "-1 days +100:00:00"},
          {"interval", "'-1 year -2 months 1 day 25:00:00.000001'",
           "-1 years -2 mons +1 day 25:00:00.000001"},
          {"interval", "'1 month -1 second'", "1 mon -00:00:01"},
          {"interval", "'-1.5 seconds'", "-00:00:01.5"},
          {"interval", "'1 month'", "1 mon"},
          {"interval", "'1 year 1 day'", "1 year 1 day"},
          {"interval", "'0'", "00:00:00"},
          {"inet", "'192.168.0.1/32'", "192.168.0.1"},
          {"cidr", "'10.0.0.1/32'", "10.0.0.1/32"},
          {"cidr", "'10.0.0.0/8'", "10.0.0.0/8"},
          {"inet", "'2001:db8:0:0:0:0:0:1/128'", "2001:db8::1"},
          {"int4range", "'[1,3)'", "[1,3)"},
          {"int4[]", "'{1,NULL,3}'", "[1,null,3]"},
          {"int4[]", "'{}'", "[]"},
          {"int4[]", "'{NULL,NULL}'", "[null,null]"},
          {"int4[]", "'{{1},{2}}'", "{{1},{2}}"},
          {"bool[]", "'{t,f}'", "[true,false]"},
          {"float4[]", "'{0.1,NaN,NULL}'", R"([0.1,"NaN",null])"},
          {"float8[]", "'{0.1,-Infinity}'", R"([0.1,"-Infinity"])"},
          {"numeric[]", "'{1.50}'", R"(["1.50"])"},
          {"text[]", R"(ARRAY['a"\,', 'NULL', '', E'\n'])", R"(["a\"\\,","NULL","","\n"])"},
          {"citext[]", "'{A}'", R"(["A"])"},
          {"uuid[]", "'{" + uuid + "}'", "[\"" + uuid + "\"]"},
          {"date[]", "'{2024-03-09}'", R"(["2024-03-09"])"},
          {"timestamptz[]", "'{2024-03-09 14:05Z}'", R"(["2024-03-09T14:05:00Z"])"},
          {"jsonb[]", R"(ARRAY['{"a b": ["\" ", 2]}'::jsonb])", R"([{"a b":["\" ",2]}])"},
          {"time[]", "'{14:05}'", "{14:05:00}"},
      });
  // Built-in names are expected in upper case, with [] for arrays, while the enum keeps the name
  // it was created with.
  EXPECT_THAT(type_names(scratch, "SELECT 1, ARRAY['a'], 'ok'::mood, '::1'::inet"),
              testing::ElementsAre("INT4", "TEXT[]", "mood", "INET"));
}

// BIGINT UNSIGNED is an integer up to INT64_MAX and text above it. BOOLEAN is MySQL's alias for
// TINYINT(1), so 2 and -1 must survive as numbers.
TEST(Decode, MySql) {
  const ScratchDatabase scratch(Dialect::MySql);
  // BIT(9) needs two bytes, so b'100000001' gives 01 01. The GEOMETRY point is 25 bytes: a
  // four-byte SRID, a byte-order mark, a four-byte type and two zero doubles; explicit lengths
  // keep the embedded zeros. SET values return in declaration order, so 'b,a' reads "a,b".
  expect_decodes(
      scratch, {
                   {"TINYINT", "-128", -128},
                   // Padded to its width, as the server writes it.
                   {"SMALLINT(5) ZEROFILL", "42", std::string("00042")},
                   {"MEDIUMINT", "-8388608", -8388608},
                   {"INT UNSIGNED", "4294967295", std::int64_t{4294967295}},
                   {"BIGINT UNSIGNED", "9223372036854775807", INT64_MAX},
                   {"BIGINT UNSIGNED", "18446744073709551615", "18446744073709551615"},
                   {"YEAR", "2024", 2024},
                   {"BOOLEAN", "2", 2},
                   {"BOOLEAN", "-1", -1},
                   {"TINYINT(1) UNSIGNED", "255", 255},
                   {"FLOAT", "0.1", 0.1},
                   {"FLOAT", "16777215", 16777215.0},
                   {"DOUBLE", "1e300", 1e300},
                   {"DECIMAL(30, 2) UNSIGNED", "12345678901234567890.5", "12345678901234567890.50"},
                   {"DATE", "'2024-03-09'", "2024-03-09"},
                   {"DATE", "'0000-00-00'", "0000-00-00"},
                   {"TIME(6)", "'14:05:00.5'", "14:05:00.500"},
                   {"TIME", "'-838:59:59'", "-838:59:59"},
                   {"DATETIME(6)", "'2024-03-09 14:05:00.25'", "2024-03-09T14:05:00.250"},
                   {"DATETIME(6)", "'2024-03-09'", "2024-03-09T00:00:00"},
                   {"TIMESTAMP NULL", "FROM_UNIXTIME(1700000000)", "2023-11-14T22:13:20Z"},
                   {"BIT(9)", "b'100000001'", Bytes{"\x01\x01"}},
                   {"BINARY(2)", "'a'", Bytes{{'a', '\0'}}},
                   {"VARBINARY(9)", "'ab'", Bytes{"ab"}},
                   {"LONGBLOB", "REPEAT('b', 70000)", Bytes{std::string(70000, 'b')}},
                   {"GEOMETRY", "POINT(0, 0)",
                    Bytes{std::string("\0\0\0\0\1\1", 6) + std::string(19, '\0')}},
                   {"VARCHAR(9) COLLATE utf8mb4_bin", "'😀'", "😀"},
                   {"TEXT", "REPEAT('t', 256)", std::string(256, 't')},
                   {"TEXT CHARACTER SET latin1", "'é'", "é"},
                   {"JSON", "'{\"a\":  1}'", "{\"a\":  1}"},
                   {"ENUM('a', 'b')", "'b'", "b"},
                   {"SET('a', 'b')", "'b,a'", "a,b"},
                   {"FLOAT", "0.123456789", 0.12345679},
                   {"FLOAT", "-3.4e38", -3.4e38},
               });
  // c3, c7 and c23 are positions in the list above, so add new cases at its end.
  EXPECT_THAT(type_names(scratch, "SELECT c3, c7, c23 FROM t"),
              testing::ElementsAre("INT UNSIGNED", "TINYINT", "VARBINARY"));
}

TEST(Decode, Sqlite) {
  const ScratchDatabase scratch(Dialect::Sqlite);
  // SQLite lets a value differ from its column's declared type, hence 'word' in an INTEGER column.
  // In boolean columns only 0 and 1 become false and true; 2 stays a number. Text that is not
  // valid UTF-8, such as the byte ff, is expected as Bytes, whereas a zero byte inside text must
  // not cut it short.
  expect_decodes(scratch, {
                              {"INTEGER", "1", 1},
                              {"INTEGER", "'word'", "word"},
                              {"BOOLEAN", "2", 2},
                              {"bool", "0", false},
                              {"NUMERIC", "1.5", 1.5},
                              {"BLOB", "x'6162'", Bytes{"ab"}},
                              {"BLOB", "x''", Bytes{}},
                              {"TEXT", "CAST(x'ff' AS TEXT)", Bytes{"\xff"}},
                              {"TEXT", "CAST(x'610062' AS TEXT)", std::string("a\0b", 3)},
                              {"DATETIME", "'2024-03-09 14:05'", "2024-03-09 14:05"},
                              {"BOOLEAN", "1", true},
                          });
  // Table columns report their declared type, with bool given as BOOLEAN. The expressions 1.5 and
  // NULL have no declaration, so their names come from the value.
  EXPECT_THAT(type_names(scratch, "SELECT c0, c3, c9, 1.5, NULL FROM t"),
              testing::ElementsAre("INTEGER", "BOOLEAN", "DATETIME", "REAL", "NULL"));
}

}  // namespace
}  // namespace quillet_core::db
