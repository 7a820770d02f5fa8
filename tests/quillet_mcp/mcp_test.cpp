// What the tests with a real client can't reach, or only clumsily.
#include <array>
#include <cmath>
#include <filesystem>
#include <future>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <linux/fs.h>
#include <nlohmann/json.hpp>
#include <sys/ioctl.h>
#include <unistd.h>

#include "base/ascii.h"
#include "base/teardown.h"
#include "base/utf8.h"
#include "quillet_core/db/cue.h"
#include "quillet_mcp/event_loop.h"
#include "quillet_mcp/protocol/json_rpc.h"
#include "quillet_mcp/support/test_agent_server.h"
#include "quillet_mcp/tools/format.h"
#include "quillet_mcp/tools/lookup.h"
#include "quillet_mcp/tools/sanitize.h"

namespace quillet_mcp {
namespace {

using namespace quillet_policy::model;
using quillet_core::EngineCode;
using quillet_core::Error;
using quillet_core::value::Bytes;
using quillet_core::value::QueryResult;
using quillet_policy::schema::SchemaInfo;
using test::must;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Optional;

EngineCode sqlstate(const char* state) {
  return EngineCode::sqlstate(state);
}
EngineCode sqlite_code(int code) {
  return EngineCode::sqlite(code);
}
Error database_error(const char* message, std::optional<EngineCode> code) {
  return {.kind = Error::Kind::Database, .message = message, .code = std::move(code)};
}

// Bodies are read by a reader of our own; on valid JSON it must agree with the library's, value and
// type, and refuse what that refuses.
TEST(JsonRpc, BodiesReadAsTheLibraryReadsThemAndWhatItRefusesIsRefused) {
  using protocol::Json;
  for (const std::string_view text : {
           R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"query",)"
           R"("_meta":{"progressToken":1},"arguments":["postgres","SELECT 1"]}})",
           " \t\r\n[ 1 , -1 , 0 , -0 , 1.5 , -2.5e-3 , 1E+2 , 18446744073709551615 ] \n",
           "[9223372036854775807, -9223372036854775808, -9223372036854775809, "
           "18446744073709551616]",
           "[1e-400, 0.1, 123456789.123456789e-5, 5e-324]",
           R"(["", "a\"b\\c\/d\b\f\n\r\t", "\u0000\u00e9\u20AC\ud83d\ude00", "é€😀"])",
           R"({"": null, "a": true, "b": false, "c": {}, "d": [], "e": [[]], "f": {"g": {}}})",
           "\xEF\xBB\xBF{\"bom\": 1}",
           "\"top\"",
           "42",
       }) {
    const auto ours = protocol::parse_json(text);
    ASSERT_TRUE(ours) << text << ": " << ours.error().message;
    const Json theirs = Json::parse(text);
    EXPECT_EQ(ours->dump(), theirs.dump()) << text;
    // The same kinds of number, which the tools' parameters tell apart.
    std::vector<Json::value_t> our_types, their_types;
    const auto types = [](const Json& json, std::vector<Json::value_t>& into,
                          auto& recurse) -> void {
      into.push_back(json.type());
      if (json.is_structured()) {
        for (const Json& element : json) recurse(element, into, recurse);
      }
    };
    types(*ours, our_types, types);
    types(theirs, their_types, types);
    EXPECT_EQ(our_types, their_types) << text;
  }

  constexpr std::string_view refused[] = {
      // Structure.
      "", " ", "{", "[", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "{1:1}", "{} {}",
      "[1] x", "'a'", "\xEF\xBB{}",
      // Numbers and words.
      "[01]", "[1.]", "[.5]", "[1e]", "[-]", "[+1]", "[1e999]", "[-1e999]", "[NaN]", "[Infinity]",
      "tru", "nul", "[true false]",
      // Strings: control characters, escapes, surrogates and UTF-8.
      "\"\x01\"", "\"a\nb\"", "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\ud800\"", "\"\\udc00\"",
      "\"\\ud800\\u0041\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
      "\"\xe2\x82\"", "\"unterminated"};
  for (const std::string_view text : refused) {
    EXPECT_FALSE(Json::accept(text)) << "the oracle takes " << testing::PrintToString(text);
    const auto ours = protocol::parse_json(text);
    ASSERT_FALSE(ours) << testing::PrintToString(text) << " read as " << ours->dump();
    EXPECT_EQ(ours.error().code, protocol::RpcError::Code::ParseError);
    EXPECT_THAT(ours.error().message, HasSubstr("malformed JSON at byte"));
  }

  // Neither reading of a key given twice is taken, at any depth.
  const auto twice = protocol::parse_json(R"({"a":1,"b":{"c":2,"c":3,"d":4},"a":5})");
  ASSERT_TRUE(twice);
  EXPECT_TRUE((*twice)["a"].is_discarded());
  EXPECT_TRUE((*twice)["b"]["c"].is_discarded());
  EXPECT_EQ((*twice)["b"]["d"], 4);

  // 64 levels are read, and a 65th is refused as such, however much follows.
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(protocol::parse_json(nested(64)));
  std::string objects;
  for (int level = 0; level < 65; ++level) objects += R"({"a":)";
  for (const std::string& deep : {nested(65), std::string(1'000'000, '['), objects}) {
    const auto refused = protocol::parse_json(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "JSON nested more than 64 levels deep");
  }

  // 65,536 values are read, the document among them, and one more is refused however small.
  const auto values = [](std::size_t count) {
    std::string text = "[0";
    for (std::size_t value = 2; value < count; ++value) text += ",{}";
    return text + "]";
  };
  EXPECT_TRUE(protocol::parse_json(values(65'536)));
  const auto crowded = protocol::parse_json(values(65'537));
  ASSERT_FALSE(crowded);
  EXPECT_EQ(crowded.error().message, "JSON holds more than 65536 values");
}

TEST(Format, CellsAndKeys) {
  const QueryResult results[] = {
      {.columns = {{"a\""}},
       .rows = {{{}, true, -7, 0.1, NAN, -HUGE_VAL, "\x01\n\xff", Bytes{"\xab"}}},
       .elapsed_ms = 2},
      {.rows_affected = 3},
  };
  EXPECT_EQ(format::results_json(results, true, 9999),
            R"({"approved_by_developer":true,"results":[{"columns":["a\""],"elapsed_ms":2,)"
            R"("rows":[[null,true,-7,0.1,"NaN","-Inf","\u0001\n�","\\xab"]],"truncated":false},)"
            R"({"elapsed_ms":0,"rows_affected":3}]})");
}

// A cell of which only the start was read is cut, however short that start, with its whole size;
// rows that were read only to be counted are among those the answer doesn't show.
TEST(Format, CellsReadInPartAndRowsOnlyCounted) {
  QueryResult read_in_part{.columns = {{"a"}, {"b"}},
                           .rows = {{"short", "x"}, {std::string(10, 'y'), Bytes{"z"}}},
                           .cut = {{1, 0, 70000}, {1, 1, 200002}},
                           .rows_not_kept = 5};
  const std::string answer = format::results_json({&read_in_part, 1}, false, 99999);
  EXPECT_THAT(answer, AllOf(HasSubstr(R"([["short","x"],["yyyyyyyyyy…[cut, 70000 bytes in total]",)"
                                      R"("\\x7a…[cut, 200002 bytes in total]"]])"),
                            HasSubstr("values longer than 8192 characters were cut"),
                            HasSubstr("statement 1 shows 2 of 7 rows")));
}

// A call of many statements: their objects, and the notes on those that lost their rows, are held
// to the answer's bound too, and those left out are named.
TEST(Format, ManyStatementsStayWithinTheBudget) {
  const std::vector<QueryResult> results(20'000, {{{"n"}}, {{1}}});
  const std::string answer = format::results_json(results, false, 200 * 1024);
  EXPECT_LE(answer.size(), 200 * 1024 + 300);
  const auto parsed = nlohmann::json::parse(answer);
  const std::size_t shown = parsed["results"].size();
  EXPECT_GT(shown, 1000);
  EXPECT_EQ(parsed["note"].back(),
            fmt::format("response trimmed to stay under 200 KB: statements {} to 20000 ran, and "
                        "the answer leaves out what they gave; send fewer statements at once",
                        shown + 1));
  // Rows that a spent budget drops have a note for each statement shown, and the notes count.
  const std::vector<QueryResult> wide(5'000, {{{"n"}}, {{std::string(1000, 'x')}}});
  const std::string trimmed = format::results_json(wide, false, 200 * 1024);
  EXPECT_LE(trimmed.size(), 200 * 1024 + 300);
  EXPECT_TRUE(trimmed.contains("shows 0 of 1 rows; select fewer columns or rows") &&
              trimmed.contains("to 5000 ran, and the answer leaves out"))
      << trimmed.substr(0, 2000);
}

TEST(Format, LimitsAreExact) {
  const auto answer = [](quillet_core::value::Value cell, std::size_t budget) {
    const QueryResult results[] = {{{{"c"}}, {{cell}}}, {{{"c"}}, {{1}}}};
    return format::results_json(results, false, budget);
  };
  EXPECT_FALSE(answer(std::string(8192, 'x'), 99999).contains("cut"));
  EXPECT_THAT(answer(Bytes{std::string(4096, 'x')}, 99999),
              HasSubstr("…[cut, 8194 bytes in total]"));
  // ["c"] and ["xx"] take 11 bytes, and a spent budget stays spent.
  EXPECT_FALSE(answer("xx", 4096 + 12).contains("statement 1 shows"));
  EXPECT_THAT(answer("xx", 4096 + 11),
              AllOf(HasSubstr("statement 1 shows 0 of 1"), HasSubstr("statement 2 shows 0 of 1")));
}

TEST(Sanitize, HiddenNamesWithholdTheDatabasesWords) {
  Policy policy{.access = AgentAccess::ReadOnly, .default_table = TableAccess::Hidden};
  policy.rule_mut({"shop", "gone"}).access = TableAccess::Hidden;
  policy.rule_mut({"shop", "t"}).columns = {{"ÜBER", ColumnAccess::hidden()},
                                            {"email", ColumnAccess::masked(MaskStyle::Hash)}};
  const auto hidden =
      sanitize::hidden_identifiers(SchemaInfo({{{"shop", "Orders"}}}, "shop"), policy);
  EXPECT_THAT(hidden.names(), ElementsAre("gone", "orders", "shop.orders", "über"));

  const std::tuple<const char*, std::optional<EngineCode>, const char*> cases[] = {
      {"bad [x] input", sqlstate("22P02"), "database error (SQLSTATE 22P02): bad [x] input"},
      {"no code", {}, "database error: no code"},
      {"no ORDERS", {}, "database error"},
      {"Über", sqlstate("42P01"),
       "database error (SQLSTATE 42P01: syntax error or access rule violation)"},
      {"orders", sqlstate("P0001"), "database error (SQLSTATE P0001)"},
      {"orders", sqlite_code(7), "database error (SQLite code 7)"},
      {"no such column [orders]", {}, "database error"},
      // Words without a code are the database's own, however they end.
      {"lost [SQLSTATE orders]", {}, "database error"},
      {"lost [SQLSTATE 08006]", {}, "database error: lost [SQLSTATE 08006]"},
  };
  for (const auto& [message, code, expected] : cases) {
    EXPECT_EQ(sanitize::agent_message(database_error(message, code), hidden), expected);
  }
}

// One pass over the text finds what a search for each name in turn would: names that overlap,
// that end inside others, that begin where another one failed, and case folded beyond ASCII.
TEST(Sanitize, HiddenNamesAreFoundAsASearchForEachWouldFindThem) {
  const auto scan = [](std::string_view text, const std::vector<std::string>& names) {
    const std::string lower = base::utf8::to_lower(text);
    return std::ranges::any_of(names,
                               [&](const std::string& name) { return lower.contains(name); });
  };
  const std::tuple<std::vector<std::string>, const char*, bool> cases[] = {
      {{"he", "she", "his", "hers"}, "USHERS", true},
      {{"abcd", "bc"}, "abce", true},
      {{"abcd"}, "abcabcd", true},
      {{"aab"}, "aaab", true},
      {{"abcd", "bcf"}, "abcf", true},
      {{"abcd", "bcf"}, "abcbcd", false},
      {{"über"}, "ÜBER", true},
      {{""}, "", true},
      {{}, "anything", false},
  };
  for (const auto& [names, text, found] : cases) {
    EXPECT_EQ(sanitize::mentions_any(text, sanitize::HiddenNames(names)), found) << text;
  }

  // Few letters, so that names and texts meet often, cased both ways, with a lone byte that
  // folds to U+FFFD and letters whose lower case is longer or shorter than they are.
  constexpr std::string_view kPieces[] = {"a", "b", "A", "B", "_",    "é",   "É",
                                          "İ", "Ⱥ", "ß", "Σ", "\xC3", "\xFF"};
  std::mt19937 random(20270101);
  const auto text_of = [&](std::size_t most) {
    std::string text;
    for (std::size_t n = random() % (most + 1); n > 0; --n)
      text += kPieces[random() % std::size(kPieces)];
    return text;
  };
  for (int round = 0; round < 5'000; ++round) {
    const std::string text = text_of(24);
    const std::string lower = base::utf8::to_lower(text);
    std::vector<std::string> names;
    for (std::size_t n = random() % 6; n > 0; --n) {
      // Some are cut from the text itself, on any byte.
      if (random() % 2 == 0 && !lower.empty()) {
        const std::size_t from = random() % lower.size();
        names.push_back(lower.substr(from, 1 + random() % 6));
      } else {
        names.push_back(base::utf8::to_lower(text_of(4)));
      }
    }
    std::erase_if(names, [&](const std::string& name) { return name.empty() && round % 50 != 0; });
    ASSERT_EQ(sanitize::mentions_any(text, sanitize::HiddenNames(names)), scan(text, names))
        << testing::PrintToString(text) << " " << testing::PrintToString(names);
  }
}

// Of a server's refusals of a new session, those about the server alone are told, by their
// code; the server's words, and any refusal that concerns the login, are not.
TEST(Sanitize, AConnectionRefusedForWantOfRoomSaysSo) {
  const auto told = [](std::string_view reason, std::string_view code) {
    return fmt::format(
        "Quillet could not connect to this database: {} ({}); the developer can "
        "check the connection in Quillet",
        reason, code);
  };
  const std::string untold =
      "Quillet could not connect to this database; the developer can check the connection in "
      "Quillet";
  const std::pair<std::optional<EngineCode>, std::string> cases[] = {
      {sqlstate("53300"), told("the server has too many connections open", "SQLSTATE 53300")},
      {sqlstate("53200"), told("the server is short of resources", "SQLSTATE 53200")},
      {sqlstate("57P03"), told("the server isn't taking connections now", "SQLSTATE 57P03")},
      {sqlstate("08004"), told("the server turned the session away", "SQLSTATE 08004")},
      {sqlstate("28P01"), untold},
      {sqlstate("42000"), untold},
      {sqlite_code(14), untold},
      {std::nullopt, untold},
  };
  for (const auto& [code, expected] : cases) {
    const Error error{.kind = Error::Kind::Connection,
                      .message = "too many connections for role \"agent\"",
                      .code = code};
    EXPECT_EQ(sanitize::agent_message(error), expected);
  }
}

TEST(Sanitize, QuotedWordsMayBeValuesAndTheyNeverConfirmAGuess) {
  const sanitize::HiddenNames hidden({"api_keys", "secret", "cafe"});
  using enum sanitize::Words;
  const std::tuple<sanitize::Words, const char*, std::optional<EngineCode>, const char*> cases[] = {
      // A guessed name and a missing one read alike.
      {Unquoted, R"(invalid input syntax for type integer: "api_keys")", sqlstate("22P02"),
       R"(database error (SQLSTATE 22P02): invalid input syntax for type integer: "…")"},
      {Unquoted, R"(invalid input syntax for type integer: "api_keyz")", sqlstate("22P02"),
       R"(database error (SQLSTATE 22P02): invalid input syntax for type integer: "…")"},
      // A value can't climb out of its quotation marks.
      {Unquoted, R"(bad value: "a" api_keys "b" here)", sqlstate("22P02"),
       R"(database error (SQLSTATE 22P02): bad value: "…" here)"},
      {Unquoted, "Table 'shop.v' doesn't exist", sqlstate("42S02"),
       "database error (SQLSTATE 42S02): Table '…' doesn't exist"},
      {Unquoted, "bad JSON path: ‘api_keys’s’", sqlite_code(1),
       "database error (SQLite code 1): bad JSON path: ‘…’"},
      {Unquoted, "a lone \"quote", sqlite_code(1), "database error (SQLite code 1): a lone \"…"},
      // The agent's own numbers are written as they stand, and hexadecimal spells names.
      {Unquoted, "hex literal too big: 0x1cafe00", sqlite_code(1),
       "database error (SQLite code 1): hex literal too big: …"},
      {Unquoted, "hex literal too big: 0x1caff00", sqlite_code(1),
       "database error (SQLite code 1): hex literal too big: …"},
      {Unquoted, "type varchar(40) at 'x' in 2a.b, row 7", sqlstate("22001"),
       "database error (SQLSTATE 22001): type varchar(…) at '…' in …, row …"},
      // What the database names unquoted is still searched.
      {Unquoted, "permission denied for table api_keys", sqlstate("42501"),
       "database error (SQLSTATE 42501: syntax error or access rule violation)"},
      {Unquoted, "division by zero", {}, "database error: division by zero"},
      // Nor can a value that ends in brackets pass for a code.
      {Unquoted, "bad value ['aaa']", {}, "database error: bad value ['…']"},
      // A write's words may carry protected values, quoted or not.
      {None, "Duplicate entry 'aaa' for key 's'", sqlstate("23000"),
       "database error (SQLSTATE 23000: integrity constraint violation)"},
      {None, "index row size 2712 exceeds btree version 4 maximum 2704 for index \"ix\"",
       sqlstate("54000"), "database error (SQLSTATE 54000: program limit exceeded)"},
      {None, "the connection was lost", {}, "database error"},
      {All, "Duplicate entry 'aaa' for key 's'", sqlstate("23000"),
       "database error (SQLSTATE 23000): Duplicate entry 'aaa' for key 's'"},
  };
  for (const auto& [words, message, code, expected] : cases) {
    EXPECT_EQ(sanitize::agent_message(database_error(message, code), hidden, words), expected);
  }

  using quillet_policy::verdict::StatementKind;
  const quillet_policy::verdict::Plan read{{{.sql = "SELECT 1"}}, true};
  const quillet_policy::verdict::Plan write{{{.sql = "x", .kind = StatementKind::Update}}, false};
  Policy policy{.access = AgentAccess::ReadWrite};
  EXPECT_EQ(sanitize::words_for(write, policy, {}), All);
  EXPECT_EQ(sanitize::words_for(read, policy, hidden), Unquoted);
  EXPECT_EQ(sanitize::words_for(write, policy, hidden), None);
  policy.rule_mut({"shop", "t"}).columns = {{"email", ColumnAccess::masked(MaskStyle::Hash)}};
  EXPECT_EQ(sanitize::words_for(read, policy, {}), Unquoted);
  EXPECT_EQ(sanitize::words_for(write, policy, {}), None);
}

TEST(Sanitize, ErrorsThatAnyRowCouldRaiseAreOneOnTablesWithProtectedColumns) {
  using quillet_policy::verdict::Plan;
  Policy policy{.access = AgentAccess::ReadWrite};
  policy.rule_mut({"shop", "t"}).columns = {{"email", ColumnAccess::hidden()}};
  const Plan on_t{{{.sql = "SELECT 1", .tables_read = {{"shop", "t"}}}}, true};
  const Plan elsewhere{{{.sql = "SELECT 1", .tables_read = {{"shop", "u"}}}}, true};
  EXPECT_EQ(sanitize::row_errors_for(on_t, policy), sanitize::RowErrors::Alike);
  EXPECT_EQ(sanitize::row_errors_for(elsewhere, policy), sanitize::RowErrors::Own);
  // A view may read t, as its rows lie.
  const Plan through_view{{{.sql = "SELECT 1", .tables_read = {{"shop", "v"}}, .reads_view = true}},
                          true};
  EXPECT_EQ(sanitize::row_errors_for(through_view, policy), sanitize::RowErrors::Alike);

  // Whichever row failed first, with whatever code: one answer.
  const auto alike = [](const char* message, EngineCode code) {
    return sanitize::agent_message(database_error(message, code), {}, sanitize::Words::Unquoted,
                                   sanitize::RowErrors::Alike);
  };
  const std::string division = alike("division by zero", sqlstate("22012"));
  EXPECT_TRUE(division.starts_with("database error: the values of some row")) << division;
  EXPECT_EQ(alike("integer out of range", sqlstate("22003")), division);
  EXPECT_EQ(alike("duplicate key value violates unique constraint", sqlstate("23505")), division);
  EXPECT_EQ(alike("more than one row returned by a subquery", sqlstate("21000")), division);
  EXPECT_EQ(alike("row is too big", sqlstate("54000")), division);
  EXPECT_EQ(alike("Incorrect integer value: 'x' for column 'n' at row 2", sqlstate("HY000")),
            division);
  EXPECT_EQ(alike("integer overflow", sqlite_code(1)), division);
  EXPECT_EQ(alike("UNIQUE constraint failed", sqlite_code(2067)), division);
  // What no row's values decide keeps its words.
  EXPECT_EQ(alike("relation \"x\" does not exist", sqlstate("42P01")),
            "database error (SQLSTATE 42P01): relation \"…\" does not exist");
  // Unless it came while the statement ran, as a value's own grammar refused by its parser does.
  quillet_core::Error grammar =
      database_error("syntax error at end of jsonpath input", sqlstate("42601"));
  grammar.while_running = true;
  EXPECT_EQ(
      sanitize::agent_message(grammar, {}, sanitize::Words::Unquoted, sanitize::RowErrors::Alike),
      division);
  EXPECT_NE(
      sanitize::agent_message(grammar, {}, sanitize::Words::Unquoted, sanitize::RowErrors::Own),
      division);
}

TEST(Sanitize, AColumnsDefaultShowsNoValueWhereItMayBeOne) {
  const sanitize::HiddenNames hidden({"secret"});
  // The default, whether agents may change the schema, whether the column is masked.
  const std::tuple<const char*, bool, bool, const char*> cases[] = {
      // A masked column's default is the value of every row that took it.
      {"'4111-SECRET-DEFAULT'::text", false, true, "'…'::text"},
      {"4111", false, true, "…"},
      {"now()", false, true, "now()"},
      {"'free'::text", false, false, "'free'::text"},
      {"42", false, false, "42"},
      // With schema changes, a default the agent wrote could confirm a guessed name, in quotes or
      // as a table of its own that it named for one, and one of the developer's could name a
      // hidden table unquoted: while something is hidden, none is shown.
      {"'free'::text", true, false, "(not shown)"},
      {"(NULL::tab_secrets)::text", true, false, "(not shown)"},
      {"(NULL::api_keys)::text", true, true, "(not shown)"},
      // Elsewhere a hidden name is never shown, values or not.
      {"nextval('secret_seq'::regclass)", false, false, "(not shown)"},
      {"nextval('secret_seq'::regclass)", false, true, "nextval('…'::regclass)"},
  };
  for (const auto& [text, ddl, masked, expected] : cases) {
    EXPECT_EQ(sanitize::column_default(text, hidden, ddl, masked), expected)
        << text << " ddl " << ddl << " masked " << masked;
  }
}

TEST(Lookup, ConnectionsByIdThenNameThenFoldedName) {
  std::vector<quillet_core::store::ConnectionConfig> all;
  for (const char* name : {"Prod", "PROD", "Dev", "DEV"}) {
    all.push_back({.id = quillet_core::store::ConnectionId::random(),
                   .name = name,
                   .policy = {.access = AgentAccess::ReadOnly}});
  }
  all[3].policy.access = AgentAccess::Off;
  EXPECT_EQ(tools::find_connection(all, " PROD "), &all[1]);
  all[2].name = "PROD";
  EXPECT_EQ(tools::find_connection(all, "PROD"), nullptr) << "two of that name";
  EXPECT_TRUE(tools::is_shared_name(all, " PROD"));
  EXPECT_FALSE(tools::is_shared_name(all, "Prod"));
  EXPECT_EQ(tools::find_connection(all, all[2].id.text()), &all[2]);
  all[2].name = "Dev";
  EXPECT_EQ(tools::find_connection(all, "prod"), nullptr);
  EXPECT_EQ(tools::find_connection(all, "DEV"), &all[2]);
  EXPECT_EQ(tools::find_connection(all, "{" + all[1].id.text() + "}"), &all[1]);
  EXPECT_EQ(tools::find_connection(all, base::ascii::to_upper(all[2].id.text())), &all[2]);
  EXPECT_EQ(tools::find_connection(all, all[3].id.text()), nullptr);
}

TEST(Lookup, TablesPreferExactNamesAndTheDefaultSchema) {
  const SchemaInfo schema({{{"sales", "orders"}},
                           {{"public", "orders"}},
                           {{"sales", "Orders"}},
                           {{"a", "twin"}},
                           {{"b", "twin"}},
                           {{"odd.schema", "we\"ird.table"}},
                           {{"public", "a.b"}}},
                          "public");
  const std::pair<const char*, const char*> cases[] = {
      {"orders", "public.orders"},
      {"Orders", "sales.Orders"},
      {"ORDERS", "public.orders"},
      {"\"sales\" . [orders]", "sales.orders"},
      {"B.TWIN", "b.twin"},
      {"twin", "none"},
      // As the list gives them, and as SQL quotes them.
      {"odd.schema.we\"ird.table", "odd.schema.we\"ird.table"},
      {"\"odd.schema\".\"we\"\"ird.table\"", "odd.schema.we\"ird.table"},
      {"a.b", "public.a.b"},
      {"public.\"a.b\"", "public.a.b"}};
  for (const auto& [text, expected] : cases) {
    const auto* table = tools::find_table(schema, text);
    EXPECT_EQ(table ? table->id.display() : "none", expected) << text;
  }
}

TEST(Approvals, EachChangeRaisesTheGenerationOnce) {
  const approvals::Approvals queue;
  const approvals::ApprovalRequest first{base::Uuid::random()};
  const approvals::ApprovalRequest second{base::Uuid::random()};
  int decisions = 0;
  for (const auto& request : {first, second}) queue.add(request, [&](auto, auto) { ++decisions; });
  queue.decide(first.id, approvals::Decision::approve());
  queue.decide(first.id, approvals::Decision::approve());
  queue.withdraw(first.id);
  EXPECT_THAT(queue.pending(), ElementsAre(second));
  queue.withdraw(second.id);
  queue.decide(second.id, approvals::Decision::approve());
  EXPECT_EQ(decisions, 1);
  EXPECT_EQ(queue.generation(), 4);
}

TEST(Approvals, WhoApprovesHearsWhatBecameOfTheWrite) {
  using approvals::Outcome;
  const approvals::Approvals queue;
  const base::Uuid told{base::Uuid::random()}, dropped{base::Uuid::random()};
  std::vector<approvals::Report> reports;
  for (const base::Uuid id : {told, dropped}) {
    queue.add({id}, [&](approvals::Decision, approvals::Report report) {
      reports.push_back(std::move(report));
    });
  }
  auto running = queue.decide(told, approvals::Decision::approve());
  auto gone = queue.decide(dropped, approvals::Decision::approve());
  auto again = queue.decide(told, approvals::Decision::approve());
  ASSERT_EQ(reports.size(), 2);
  EXPECT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  reports[0].tell(Outcome::running());
  reports[0].tell(Outcome::not_run("too late: the first word counts"));
  reports.pop_back();
  const Outcome stopped = Outcome::not_run("the agent stopped waiting for this write");
  EXPECT_EQ(running.get(), Outcome::running());
  EXPECT_EQ(gone.get(), stopped);
  EXPECT_EQ(again.get(), stopped);
  EXPECT_EQ(queue.decide(dropped, approvals::Decision::deny("no")).get(), stopped);

  queue.add({told}, [](auto, auto) {});
  EXPECT_EQ(queue.decide(told, approvals::Decision::deny("no")).get(), Outcome::not_run("no"));
}

// Work lent to the loop runs on its thread, and what it posts comes next there. Work that waits for
// an event of the loop gets it from the thread that stands in meanwhile, and then has its loop
// back.
TEST(EventLoop, LentWorkRunsOnItsThreadWhileAnotherStandsInForIt) {
  EventLoop loop(std::chrono::steady_clock::now);
  const std::thread::id here = std::this_thread::get_id();
  std::vector<std::string> events;
  const auto note = [&](std::string_view what) {
    events.push_back(
        fmt::format("{} {}", what, std::this_thread::get_id() == here ? "here" : "elsewhere"));
  };
  bool done = false;
  const auto wait_for_the_loop = [&] {
    note("waiting work");
    std::promise<void> answered;
    loop.post([&] {
      note("event");
      answered.set_value();
    });
    answered.get_future().wait();
    done = true;
  };
  loop.post([&] {
    ASSERT_TRUE(loop.can_work_here());
    loop.work_here([&] {
      note("work");
      loop.post([&] {
        note("posted");
        loop.work_here(wait_for_the_loop);
      });
    });
    EXPECT_FALSE(loop.can_work_here());
  });
  loop.run_until([&] { return done; });
  loop.post([&] {
    note("after");
    done = false;
  });
  loop.run_until([&] { return !done; });
  EXPECT_THAT(events, ElementsAre("work here", "posted here", "waiting work here",
                                  "event elsewhere", "after here"));
}

TEST(EventLoop, WhatLentWorkLeavesToFollowItRunsBeforeWhatTheLoopHad) {
  EventLoop loop(std::chrono::steady_clock::now);
  std::vector<std::string> events;
  bool done = false;
  loop.post([&] {
    loop.work_here([&] {
      loop.post([&] {
        events.emplace_back("posted");
        done = true;
      });
      loop.then([&] {
        events.emplace_back("then");
        ASSERT_TRUE(loop.can_work_here());
        loop.work_here([&] { events.emplace_back("lent again"); });
      });
    });
    loop.post([&] { events.emplace_back("posted before"); });
  });
  loop.run_until([&] { return done; });
  EXPECT_THAT(events, ElementsAre("then", "lent again", "posted before", "posted"));

  // Anywhere else, it is a post.
  std::jthread([&] {
    loop.then([&] {
      events.emplace_back("from elsewhere");
      done = false;
    });
  }).join();
  loop.run_until([&] { return !done; });
  EXPECT_EQ(events.back(), "from elsewhere");
}

TEST(Server, ATakenPortIsAnErrorUntilItsServerStops) {
  test::AgentServer first;
  const server::Config config{.port = first.handle().port()};
  EXPECT_EQ(server::start(first.shared(), config).error(),
            fmt::format("couldn't listen on 127.0.0.1:{}: Address already in use", config.port));
  first.handle().stop();
  server::start(first.shared(), config).value().stop();
}

// Where the log can't be written, an agent could act unrecorded: nothing runs.
TEST(Server, AnAuditLogThatCantBeWrittenRunsNothing) {
  const test::ScratchDatabase database(Dialect::Sqlite);
  database.run("CREATE TABLE t (n INTEGER PRIMARY KEY); INSERT INTO t VALUES (1)");
  test::AgentServer server;
  server.add_connection(database, {.access = AgentAccess::ReadWrite});
  test::RawClient client(server.handle().port());
  const std::string session = client.open_session(server);
  std::filesystem::remove(server.audit_path());
  std::filesystem::create_directory(server.audit_path());

  testing::internal::CaptureStderr();
  const std::string answer = client.post(
      session, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"query",)"
               R"("arguments":["sqlite","DELETE FROM t"]}})");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("quillet-mcp: couldn't write the audit log: "));
  EXPECT_THAT(answer, AllOf(HasSubstr("not run: Quillet can't write its activity log right now"),
                            HasSubstr(R"("isError":true)")));
  EXPECT_THAT(database.run("SELECT count(*) FROM t"), ElementsAre("1"));
  EXPECT_THAT(server.shared().audit.trouble(), Optional(HasSubstr("audit.jsonl")));
  EXPECT_GE(server.wakes(), 1);
}

/// Keeps a file from being written, even by the superuser, for as long as it lives.
class Immutable {
 public:
  explicit Immutable(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    EXPECT_TRUE(set(true)) << "the file system must keep files from change: " << path;
  }
  ~Immutable() {
    set(false);
    ::close(fd_);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

 private:
  bool set(bool on) const {
    int flags = 0;
    if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    return ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }

  int fd_;
};

// Agents are told each lent connection's engine and level by the words that the tools' page
// gives them.
TEST(Server, ListsEachLentConnectionByItsEngineAndLevel) {
  const test::ScratchDatabase postgres(Dialect::Postgres), mariadb(Dialect::MySql),
      sqlite(Dialect::Sqlite);
  test::AgentServer server;
  server.add_connection(postgres, {.access = AgentAccess::ReadOnly});
  server.add_connection(mariadb, {.access = AgentAccess::AskForWrites});
  server.add_connection(sqlite, {.access = AgentAccess::ReadWrite});
  test::RawClient client(server.handle().port());
  const std::string listed = client.post(
      client.open_session(server),
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_connections",)"
      R"("arguments":{}}})");
  const struct {
    std::string_view dialect, access;
  } lent[] = {{"postgres", "read_only"}, {"my_sql", "ask_for_writes"}, {"sqlite", "read_write"}};
  for (const auto& [dialect, access] : lent) {
    // The answer's JSON is the text of the result's content, its quotes escaped.
    EXPECT_THAT(listed, HasSubstr(fmt::format(R"({{\"access\":\"{}\",\"dialect\":\"{}\",)", access,
                                              dialect)));
  }
}

// Agents are told what they can do: a file that can only be read is lent for reading alone,
// whatever its policy says, and a write is refused as on any read-only connection.
TEST(Server, AFileThatCanOnlyBeReadIsLentForReadingAlone) {
  const test::ScratchDatabase database(Dialect::Sqlite);
  database.run("CREATE TABLE t (n INTEGER PRIMARY KEY); INSERT INTO t VALUES (1)");
  test::AgentServer server;
  server.add_connection(database, {.access = AgentAccess::ReadWrite});
  const Immutable frozen(database.config().path.value());
  test::RawClient client(server.handle().port());
  const std::string session = client.open_session(server);
  const auto call = [&](std::string_view tool, std::string_view arguments) {
    return client.post(session, fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call",)"
                                            R"("params":{{"name":"{}","arguments":{}}}}})",
                                            tool, arguments));
  };
  const std::string listed = call("list_connections", "{}");
  EXPECT_THAT(listed, HasSubstr("read_only"));
  EXPECT_THAT(listed, Not(HasSubstr("read_write")));
  EXPECT_THAT(call("list_tables", R"(["sqlite"])"), Not(HasSubstr("read_write")));
  const std::string refused = call("query", R"(["sqlite","DELETE FROM t"])");
  EXPECT_THAT(refused, AllOf(HasSubstr("read"), HasSubstr(R"("isError":true)")));
  EXPECT_THAT(refused, Not(HasSubstr("readonly database")));
  EXPECT_THAT(call("query", R"(["sqlite","SELECT n FROM t"])"), HasSubstr(R"(\"rows\")"));
}

// The room set aside for a record is sized before the call runs; the database's words, which a
// value can make as long as it likes, must not outgrow it afterwards.
TEST(Server, ARecordKeepsTheStartOfALongErrorWithinTheRoomSetAsideForIt) {
  const test::ScratchDatabase database(Dialect::Postgres);
  test::AgentServer server;
  server.add_connection(database, {.access = AgentAccess::ReadOnly});
  test::RawClient client(server.handle().port());
  const std::string answer = client.post(
      client.open_session(server),
      fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"query",)"
                  R"("arguments":["{}","SELECT repeat('x', 40000)::int"]}}}})",
                  database.config().name));
  EXPECT_THAT(answer, HasSubstr("invalid input syntax for type integer"));
  const auto records = must(server.shared().audit.recent(9));
  ASSERT_EQ(records.size(), 1);
  EXPECT_EQ(records[0].outcome.kind, quillet_core::audit::AuditOutcome::Kind::Failed);
  EXPECT_THAT(records[0].outcome.detail, HasSubstr("invalid input syntax for type integer"));
  EXPECT_LE(records[0].outcome.detail.size(), 2048 + std::string_view("…").size());
  EXPECT_TRUE(records[0].outcome.detail.ends_with("…"));
}

// One view that the engine can't resolve, its table made again without a column that it read,
// leaves the rest of the database as readable as before; a read of the view gets the engine's
// words for why.
TEST(Server, AViewTheDatabaseCantResolveCostsOnlyItsOwnReads) {
  for (const auto& [dialect, why] :
       {std::pair{Dialect::Sqlite, "no such column: a"},
        {Dialect::MySql, "references invalid table(s) or column(s)"}}) {
    const test::ScratchDatabase database(dialect);
    database.run(
        "CREATE TABLE b1 (a INTEGER); CREATE VIEW bv AS SELECT a FROM b1; "
        "DROP TABLE b1; CREATE TABLE b1 (x INTEGER); INSERT INTO b1 VALUES (7)");
    test::AgentServer server;
    server.add_connection(database, {.access = AgentAccess::ReadOnly});
    test::RawClient client(server.handle().port());
    const std::string session = client.open_session(server);
    const auto call = [&](const char* tool, const std::string& arguments) {
      return client.post(session, fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call",)"
                                              R"("params":{{"name":"{}","arguments":{}}}}})",
                                              tool, arguments));
    };
    const std::string name = database.config().name;
    const auto query = [&](const char* sql) {
      return call("query", fmt::format(R"(["{}","{}"])", name, sql));
    };
    EXPECT_THAT(query("SELECT x FROM b1"), HasSubstr(R"(\"rows\":[[7]])"));
    EXPECT_THAT(call("list_tables", fmt::format(R"(["{}"])", name)),
                AllOf(HasSubstr("bv"), HasSubstr("b1")));
    EXPECT_THAT(query("SELECT * FROM bv"), AllOf(HasSubstr("can't resolve the view"),
                                                 HasSubstr(why), HasSubstr(R"("isError":true)")));
    EXPECT_THAT(query("SELECT x FROM b1"), HasSubstr(R"(\"rows\":[[7]])"));
  }
}

// A server that turns a session away for want of room tells the agent so, but not in its own
// words, which name the login. A login it refuses tells the agent nothing, and neither does
// MariaDB's limit on a login's sessions, whose code it shares with refusals of access.
TEST(Server, AnAgentHearsThatTheServerHasNoRoomForAnotherSession) {
  const test::ScratchDatabase postgres(Dialect::Postgres), mariadb(Dialect::MySql);
  const std::string login = postgres.config().database + "_crowded";
  postgres.run(fmt::format("CREATE ROLE {} LOGIN PASSWORD 'secret' CONNECTION LIMIT 0", login));
  mariadb.run(
      fmt::format("CREATE USER {0} IDENTIFIED BY 'secret' WITH MAX_USER_CONNECTIONS 1; "
                  "GRANT ALL ON `{1}`.* TO {0}",
                  login, mariadb.config().database));
  // The one session that the login may have on MariaDB.
  auto held_config = mariadb.config();
  held_config.user = login;
  const auto held = must(quillet_core::db::Db::connect(held_config, std::string("secret")));

  test::AgentServer server;
  const auto lend = [&](const test::ScratchDatabase& database, const char* name,
                        const char* password) {
    auto config = database.config();
    config.id = quillet_core::store::ConnectionId::random();
    config.name = name;
    config.user = login;
    config.policy = {.access = AgentAccess::ReadOnly};
    must(server.shared().store->save_connection(config, std::string(password)));
  };
  lend(postgres, "crowded_pg", "secret");
  lend(mariadb, "crowded_my", "secret");
  lend(postgres, "refused_pg", "wrong");
  test::RawClient client(server.handle().port());
  const std::string session = client.open_session(server);
  const auto query = [&](const char* name) {
    return client.post(session, fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call",)"
                                            R"("params":{{"name":"query","arguments":)"
                                            R"(["{}","SELECT 1"]}}}})",
                                            name));
  };
  const std::pair<const char*, const char*> cases[] = {
      {"crowded_pg",
       "Quillet could not connect to this database: the server has too many "
       "connections open (SQLSTATE 53300); the developer can check the connection "
       "in Quillet"},
      {"crowded_my",
       "Quillet could not connect to this database; the developer can check the "
       "connection in Quillet"},
      {"refused_pg",
       "Quillet could not connect to this database; the developer can check the "
       "connection in Quillet"},
  };
  for (const auto& [name, expected] : cases) {
    const std::string answer = query(name);
    EXPECT_THAT(answer, HasSubstr(expected)) << name;
    EXPECT_THAT(answer, Not(HasSubstr(login))) << name;
  }
  held.close();
  postgres.run("DROP ROLE " + login);
  mariadb.run("DROP USER " + login);
}

// What an agent is told of a server that fails at the worst moment, given on cue rather than by
// killing the server: a connection that can't be opened, which the next call opens; a statement
// turned away with the engine's code; and a commit whose outcome is unknown, which the agent must
// not take for one that failed.
TEST(Server, AnAgentHearsOfAFailedOpenStatementOrCommitAsTheServerGaveIt) {
  using quillet_core::db::cue::Step;
  const test::ScratchDatabase database(Dialect::Sqlite);
  database.run("CREATE TABLE t (n INTEGER PRIMARY KEY)");
  quillet_core::db::cue::Cue cue;
  test::AgentServer server;
  server.add_connection(database, {.access = AgentAccess::ReadWrite});
  test::RawClient client(server.handle().port());
  const std::string session = client.open_session(server);
  const auto query = [&](std::string_view sql) {
    return client.post(session,
                       fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":)"
                                   R"({{"name":"query","arguments":["sqlite","{}"]}}}})",
                                   sql));
  };
  const auto count = [&] { return database.run("SELECT count(*) FROM t").at(0); };

  cue.fail_next({.step = Step::Open, .error = {"unable to open database file"}});
  EXPECT_THAT(query("SELECT n FROM t"),
              AllOf(HasSubstr("Quillet could not connect to this database"),
                    HasSubstr(R"("isError":true)")));
  EXPECT_THAT(query("SELECT n FROM t"), HasSubstr(R"(\"rows\":[])"));

  cue.fail_next({.step = Step::Statement,
                 .error = {"database is locked", sqlite_code(5)},
                 .in_sql = "INSERT"});
  EXPECT_THAT(query("INSERT INTO t VALUES (1)"),
              AllOf(HasSubstr("database error (SQLite code 5"), HasSubstr("database is locked"),
                    HasSubstr(R"("isError":true)")));
  EXPECT_EQ(count(), "0");

  cue.fail_next({.step = Step::Commit, .error = {"disk I/O error"}, .loses_session = true});
  EXPECT_THAT(query("INSERT INTO t VALUES (2)"),
              AllOf(HasSubstr("disk I/O error; the changes may or may not have been committed"),
                    HasSubstr(R"("isError":true)")));
  const auto records = must(server.shared().audit.recent(9));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().outcome.kind, quillet_core::audit::AuditOutcome::Kind::Failed);
  EXPECT_THAT(records.front().outcome.detail, HasSubstr("may or may not have been committed"));
  EXPECT_EQ(cue.pending(), 0);
  EXPECT_THAT(query("INSERT INTO t VALUES (3)"), Not(HasSubstr(R"("isError":true)")));
  EXPECT_EQ(count(), "1");

  // Beside a hidden table the database's own words are withheld, but not that the outcome is
  // unknown, or the agent would take the write for undone and make it again.
  test::AgentServer guarded;
  Policy hiding{.access = AgentAccess::ReadWrite};
  hiding.rule_mut({"main", "secret"}).access = TableAccess::Hidden;
  guarded.add_connection(database, hiding);
  test::RawClient guarded_client(guarded.handle().port());
  cue.fail_next({.step = Step::Commit, .error = {"disk I/O error"}, .loses_session = true});
  const std::string answer = guarded_client.post(
      guarded_client.open_session(guarded),
      R"j({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"query",)j"
      R"j("arguments":["sqlite","INSERT INTO t VALUES (4)"]}})j");
  EXPECT_THAT(answer, AllOf(HasSubstr("the changes may or may not have been committed"),
                            Not(HasSubstr("disk I/O")), HasSubstr(R"("isError":true)")));
}

TEST(Server, StoppingCutsOffAnEndlessStatementAndRecordsIt) {
  const test::ScratchDatabase database(Dialect::Sqlite);
  test::AgentServer server;
  server.add_connection(database, {.access = AgentAccess::ReadOnly, .statement_timeout_ms = 0});
  test::RawClient client(server.handle().port());
  // This returns when the wait has turned the answer into a stream.
  client.post(client.open_session(server),
              R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"query",)"
              R"("arguments":["sqlite","WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL )"
              R"(SELECT n + 1 FROM s) SELECT count(*) FROM s"]}})");
  server.handle().stop();
  const auto records = must(server.shared().audit.recent(9));
  ASSERT_EQ(records.size(), 1);
  // In Quillet's words, once its grace is over; never the engine's.
  EXPECT_EQ(records[0].outcome.detail, "Quillet was closed while this ran; it was stopped");
}

// More agents than the pool lends connections, each reading rows by key at once: the calls that
// wait for a connection wait in the pool, and each is answered once, with its own row, and recorded
// once, on every engine.
TEST(Server, CallsThatWaitForAConnectionAreEachAnsweredAndRecordedOnce) {
  constexpr int kAgents = 12;
  constexpr int kCallsEach = 40;
  for (const Dialect dialect : {Dialect::Postgres, Dialect::MySql, Dialect::Sqlite}) {
    SCOPED_TRACE(static_cast<int>(dialect));
    const test::ScratchDatabase database(dialect);
    database.run("CREATE TABLE t (n INTEGER PRIMARY KEY, m INTEGER)");
    std::string rows;
    for (int n = 0; n < kAgents * kCallsEach; ++n) {
      rows += fmt::format("{}({}, {})", rows.empty() ? "" : ", ", n, n * 7);
    }
    database.run("INSERT INTO t VALUES " + rows);
    test::AgentServer server;
    server.add_connection(database, {.access = AgentAccess::ReadOnly});
    std::vector<std::unique_ptr<test::QueryAgent>> agents;
    agents.reserve(kAgents);
    for (int agent = 0; agent < kAgents; ++agent) {
      agents.push_back(std::make_unique<test::QueryAgent>(server));
    }
    std::atomic<int> right = 0;
    {
      std::vector<std::jthread> calling;
      calling.reserve(kAgents);
      for (int agent = 0; agent < kAgents; ++agent) {
        calling.emplace_back([&, agent] {
          for (int call = 0; call < kCallsEach; ++call) {
            const int n = agent * kCallsEach + call;
            const auto told = agents[agent]->query(
                database.config().name, fmt::format("SELECT n, m FROM t WHERE n = {}", n));
            const bool own_row = told.kind == test::QueryAgent::Told::Kind::Results &&
                                 told.text.contains(fmt::format(R"("rows":[[{},{}]])", n, n * 7));
            EXPECT_TRUE(own_row) << told.text;
            right += own_row ? 1 : 0;
          }
        });
      }
    }
    EXPECT_EQ(right, kAgents * kCallsEach);
    const auto records =
        must(server.shared().audit.recent(quillet_core::audit::AuditLog::most_recent));
    std::set<std::string> asked;
    for (const auto& record : records) {
      EXPECT_EQ(record.outcome.kind, quillet_core::audit::AuditOutcome::Kind::Allowed)
          << record.outcome.detail;
      EXPECT_TRUE(asked.insert(record.sql.value_or("")).second) << "twice: " << *record.sql;
    }
    EXPECT_EQ(asked.size(), static_cast<std::size_t>(kAgents * kCallsEach));
  }
}

// A read that fails on a table the snapshot has and the database no longer has runs once more, on
// a fresh snapshot, which then refuses it as it refuses any unknown name.
TEST(Server, AReadOfATableGoneSinceTheSnapshotIsCheckedAgainOnAFreshOne) {
  const test::ScratchDatabase database(Dialect::Sqlite);
  database.run("CREATE TABLE gone (n INTEGER PRIMARY KEY); INSERT INTO gone VALUES (1)");
  test::AgentServer server;
  server.add_connection(database, {.access = AgentAccess::ReadOnly});
  test::QueryAgent agent(server);
  EXPECT_EQ(agent.query(database.config().name, "SELECT n FROM gone").kind,
            test::QueryAgent::Told::Kind::Results);
  database.run("DROP TABLE gone");
  const auto told = agent.query(database.config().name, "SELECT n FROM gone");
  EXPECT_EQ(told.kind, test::QueryAgent::Told::Kind::Error);
  EXPECT_THAT(told.text, testing::StartsWith("denied by the developer's rules")) << told.text;
  const auto records = must(server.shared().audit.recent(9));
  ASSERT_EQ(records.size(), 2);
  EXPECT_EQ(records[0].outcome.kind, quillet_core::audit::AuditOutcome::Kind::Denied);
}

// The pools are the application's, which goes on browsing after the developer turns agents off.
TEST(Server, StoppingLeavesTheApplicationsPoolsServing) {
  const test::ScratchDatabase database(Dialect::Sqlite);
  database.run("CREATE TABLE t (n INTEGER PRIMARY KEY); INSERT INTO t VALUES (1)");
  test::AgentServer server;
  server.add_connection(database, {.access = AgentAccess::ReadOnly});
  auto& pools = *server.shared().pools;
  const auto config = must(server.shared().store->connection(database.config().id)).value();
  const quillet_core::db::Db opened = must(pools.get(config));
  test::RawClient client(server.handle().port());
  EXPECT_THAT(client.post(client.open_session(server),
                          R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":)"
                          R"("query","arguments":["sqlite","SELECT n FROM t"]}})"),
              HasSubstr(R"(\"rows\":[[1]])"));
  server.handle().stop();

  EXPECT_TRUE(opened.ping()) << "the handle the window holds";
  const auto again = pools.get(config);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->pool_number(), opened.pool_number());
  EXPECT_EQ(must(again->query("SELECT n FROM t", 10)).at(0).rows.size(), 1);
}

TEST(Server, StoppingLetsARunningStatementGoOnForTheGraceThenCutsItOffAndRecordsIt) {
  for (const Dialect dialect : {Dialect::Postgres, Dialect::MySql}) {
    const test::ScratchDatabase database(dialect);
    database.run(R"(CREATE TABLE t (n INTEGER PRIMARY KEY);
        INSERT INTO t WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 999)
        SELECT n FROM s)");
    // With JIT on, the server has been seen to go on with the join after the cancel, which the
    // guard doesn't yet answer; this test is about when the cancel is sent.
    if (dialect == Dialect::Postgres)
      database.run(fmt::format("ALTER DATABASE \"{}\" SET jit = off", database.config().database));
    test::AgentServer server;
    server.add_connection(database, {.access = AgentAccess::ReadOnly, .statement_timeout_ms = 0});
    auto running_server = server::start(server.shared(), {.port = 0}).value();
    test::RawClient client(running_server.port());
    const std::string call =
        fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":)"
                    R"({{"name":"query","arguments":["{}",)"
                    R"("SELECT count(*) FROM t a, t b, t c, t d"]}}}})",
                    database.config().name);
    // Not `post`, which waits for the answer.
    client.send(
        fmt::format("POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                    "{}Content-Length: {}\r\n\r\n{}",
                    client.open_session(server), call.size(), call));
    // The join itself, as the policy engine wrote it out, and not the session's set-up.
    const std::string running =
        dialect == Dialect::Postgres
            ? "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
              "state = 'active' AND query LIKE '%AS _b_, %' AND pid <> pg_backend_pid()"
            : "SELECT count(*) FROM information_schema.processlist WHERE db = database() AND "
              "info LIKE '%AS _b_, %' AND id <> connection_id()";
    const auto wait_until = [&](bool runs) {
      for (int tries = 0; tries < 1000; ++tries) {
        if ((database.run(running)[0] != "0") == runs) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    };
    ASSERT_TRUE(wait_until(true)) << stored_name(dialect) << " never ran it";

    // An open request may finish within the grace; one that is still running then is cut off.
    const auto stopping = std::chrono::steady_clock::now();
    running_server.stop();
    EXPECT_GE(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(2900));
    const auto records = must(server.shared().audit.recent(9));
    ASSERT_EQ(records.size(), 1) << stored_name(dialect);
    EXPECT_EQ(records[0].outcome.kind, quillet_core::audit::AuditOutcome::Kind::Failed);
    EXPECT_TRUE(wait_until(false)) << stored_name(dialect) << " still runs it";
  }
}

/// Whether what another thread brings about, such as an audit record, happens within 30 seconds.
bool eventually(const std::function<bool()>& happened) {
  for (int tries = 0; tries < 3000; ++tries) {
    if (happened()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A quit stops at once a call that still waits for one of the pool's connections: the grace is for
// statements that run, and a call handed a connection during it would start its own after Quillet
// was closed. The server's clock stands still, so the grace never ends by itself.
TEST(Server, StoppingEndsAtOnceACallThatWaitsForAPoolConnection) {
  const test::ScratchDatabase database(Dialect::Postgres);
  database.run("CREATE TABLE t (n INTEGER PRIMARY KEY); INSERT INTO t VALUES (1)");
  test::AgentServer server;
  server.add_connection(database, {.access = AgentAccess::ReadOnly});
  const auto config = must(server.shared().store->connection(database.config().id)).value();
  const quillet_core::db::Db window = must(server.shared().pools->get(config));
  server.hold_clock(true);
  test::QueryAgent agent(server);
  // The schema is read before the pool is taken, and stays fresh while the clock stands.
  ASSERT_EQ(agent.query(database.config().name, "SELECT n FROM t").kind,
            test::QueryAgent::Told::Kind::Results);
  // The window holds every connection of the pool, each with a statement that waits to be stopped.
  constexpr int kPoolSize = 5;
  std::array<quillet_core::db::Stop, kPoolSize> stops;
  std::vector<std::jthread> holding;
  for (quillet_core::db::Stop& stop : stops) {
    holding.emplace_back([&] { window.run_script("SELECT pg_sleep(600)", 1, &stop); });
  }
  // Gone before the threads are joined, however the test ends.
  struct Release {
    std::array<quillet_core::db::Stop, kPoolSize>& stops;
    ~Release() {
      for (quillet_core::db::Stop& stop : stops) stop.request();
    }
  } release{stops};
  const std::string sleeping =
      "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
      "query = 'SELECT pg_sleep(600)' AND state = 'active'";
  ASSERT_TRUE(
      eventually([&] { return database.run(sleeping)[0] == fmt::format("{}", kPoolSize); }));

  auto told = std::async(std::launch::async, [&] {
    return agent.query(database.config().name, "SELECT n AS held_check FROM t");
  });
  // Once checked, the call goes on to wait for a connection.
  ASSERT_TRUE(eventually([&] { return server.checks().counts().ended == 1; }));
  server.handle().stop();

  const auto records = must(server.shared().audit.recent(9));
  // Newest first, after the one that read the schema.
  ASSERT_EQ(records.size(), 2) << "still waiting once the server stopped";
  EXPECT_THAT(records[0].sql.value_or(""), HasSubstr("held_check"));
  EXPECT_EQ(records[0].outcome.kind, quillet_core::audit::AuditOutcome::Kind::Failed);
  EXPECT_THAT(records[0].outcome.detail, HasSubstr("Quillet was closed"));
  EXPECT_THAT(told.get().text, HasSubstr("Quillet was closed"));
}

std::string tool_call(int id, std::string_view tool, std::string_view arguments) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":)"
                     R"({{"name":"{}","arguments":{}}}}})",
                     id, tool, arguments);
}

/// An agent server over one SQLite file, and a token of the test's own.
struct OneFile {
  OneFile() {
    database.run(R"(CREATE TABLE wide (n INTEGER PRIMARY KEY, pad TEXT);
        INSERT INTO wide WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s
        WHERE n < 25) SELECT n, replace(hex(zeroblob(4000)), '0', 'x') FROM s)");
    server.add_connection(database, {.access = AgentAccess::ReadOnly});
  }

  std::uint16_t port() { return server.handle().port(); }
  std::size_t records() const { return must(server.shared().audit.recent(9999)).size(); }
  void revoke() {
    must(server.shared().store->revoke_agent_token(token.record.id));
    server.handle().tokens_changed();
  }

  const test::ScratchDatabase database{Dialect::Sqlite};
  test::AgentServer server;
  const quillet_core::store::CreatedToken token =
      must(server.shared().store->create_agent_token("agent"));
  /// The header lines of a session of the version that takes batches, and closes after answers.
  const std::string session =
      test::RawClient(server.handle().port()).open_session(token.secret) + "Connection: close\r\n";
  /// 200 KB of answer.
  const std::string wide = R"(["sqlite","SELECT n, pad FROM wide"])";
};

// Once a token is revoked, what its clients haven't taken of their answers goes no further: not
// what waits in the server, nor what the kernel holds for a client that doesn't read. Only what
// reached the client's own socket before can be read, and then the connection is reset.
TEST(Revocation, WhatARevokedTokensClientsHaventTakenGoesNoFurther) {
  OneFile file;
  // A batch whose answers stream, 4 MB of them, and one plain answer; neither client reads. And
  // another plain one, of a token whose only session its agent has ended since.
  test::RawClient streamed(file.port(), 4096), plain(file.port(), 4096),
      orphaned(file.port(), 4096);
  std::string batch;
  for (int id = 1; id <= 20; ++id)
    batch += (batch.empty() ? "[" : ",") + tool_call(id, "query", file.wide);
  streamed.send_post(file.session, batch + "]");
  plain.send_post(file.session, tool_call(21, "query", file.wide));
  auto& store = *file.server.shared().store;
  const auto other = must(store.create_agent_token("other"));
  const std::string ended = test::RawClient(file.port()).open_session(other.secret);
  orphaned.send_post(ended + "Connection: close\r\n", tool_call(22, "query", file.wide));
  ASSERT_TRUE(eventually([&] { return file.records() == 22; }));
  test::RawClient ending(file.port());
  ending.send(
      fmt::format("DELETE /mcp HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n{}\r\n", ended));
  EXPECT_THAT(ending.read_to_end().bytes, HasSubstr("200 OK"));

  // The session's event stream ends where the revocation takes effect.
  test::RawClient listening(file.port());
  listening.send(
      fmt::format("GET /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\n"
                  "{}\r\n",
                  file.session));
  must(store.revoke_agent_token(other.record.id));
  file.revoke();
  listening.read_to_end();
  // The tokens that are looked at are those of the connections too, not only of the sessions.
  EXPECT_TRUE(orphaned.hangs_up_within(std::chrono::seconds(30)));
  for (test::RawClient* client : {&streamed, &plain, &orphaned}) {
    const test::RawClient::Rest rest = client->read_to_end();
    EXPECT_TRUE(rest.reset);
    EXPECT_LE(rest.bytes.size(), client->receive_buffer());
  }
}

// A batch holds small answers back until the others come: after a revocation they say only that.
// Its other call waits in a catalogue read that the revocation cuts off.
TEST(Revocation, TheAnswersABatchHoldsBackSayOnlyThatItsTokenWasRevoked) {
  OneFile file;
  // After the file is made, so that only the server's connections open under it.
  quillet_core::db::cue::Cue cue;
  const auto read = cue.hold_next(quillet_core::db::cue::Step::Schema);
  test::RawClient client(file.port());
  client.send_post(file.session,
                   fmt::format("[{},{}]", tool_call(1, "list_tables", R"(["sqlite"])"),
                               tool_call(2, "list_connections", "{}")));
  ASSERT_TRUE(read->wait_until_caught(std::chrono::seconds(30)));
  ASSERT_TRUE(eventually([&] { return file.records() == 1; }));
  file.revoke();
  const bool cut_off = read->wait_until_severed(std::chrono::seconds(30));
  read->release();
  EXPECT_TRUE(cut_off);
  const std::string answers = client.read_to_end().bytes;
  EXPECT_THAT(answers, AllOf(HasSubstr(R"("id":1)"), HasSubstr(R"("id":2)"),
                             Not(HasSubstr("connections")), Not(HasSubstr("tables"))));
  std::size_t revoked = 0;
  for (std::size_t at = answers.find("revoked this agent's token"); at != std::string::npos;
       at = answers.find("revoked this agent's token", at + 1))
    ++revoked;
  EXPECT_EQ(revoked, 2) << answers;
}

/// Leaves `idle` kept alive after one answer, and `unread` with the 20 calls of a batch recorded
/// whose answers it doesn't read.
bool idle_and_unread(OneFile& file, const std::string& kept_alive, test::RawClient& idle,
                     test::RawClient& unread) {
  if (!idle.post(kept_alive, R"({"jsonrpc":"2.0","id":1,"method":"ping"})").contains("200 OK"))
    return false;
  std::string batch;
  for (int id = 1; id <= 20; ++id)
    batch += (batch.empty() ? "[" : ",") + tool_call(id, "query", file.wide);
  unread.send_post(kept_alive, batch + "]");
  return eventually([&] { return file.records() == 20; });
}

// Quitting ends what clients hold open however they behave: an event stream ends as a stream does,
// and those that stall in a head or a body, sit idle, or don't read their answers are hung up on,
// all within the stop's own bound, so that no thread of the server outlives it.
TEST(Stopping, EndsStreamsAndHangsUpOnClientsThatStallOrDontRead) {
  OneFile file;
  const std::string kept_alive = file.session.substr(
      0, file.session.size() - std::string_view("Connection: close\r\n").size());
  test::RawClient listening(file.port()), in_head(file.port()), in_body(file.port()),
      idle(file.port()), unread(file.port(), 4096);
  listening.send(fmt::format(
      "GET /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\n{}\r\n", kept_alive));
  in_head.send("POST /mcp HTTP/1.1\r\nHost: localhost\r\n");
  in_body.send(
      fmt::format("POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                  "application/json\r\n{}Content-Length: 100\r\n\r\n[{{",
                  kept_alive));
  ASSERT_TRUE(idle_and_unread(file, kept_alive, idle, unread));

  file.server.handle().stop();
  EXPECT_FALSE(base::threads_left_running());
  const std::string stream = listening.read_to_end().bytes;
  EXPECT_THAT(stream, AllOf(HasSubstr("text/event-stream"), testing::EndsWith("\r\n0\r\n\r\n")));
  const std::pair<const char*, test::RawClient*> clients[] = {
      {"in a head", &in_head}, {"in a body", &in_body}, {"idle", &idle}};
  for (const auto& [which, client] : clients)
    EXPECT_TRUE(client->hangs_up_within(std::chrono::seconds(30))) << which;
  // What the kernel still held for it comes before the end, which only reading reaches.
  const test::RawClient::Rest rest = unread.read_to_end();
  EXPECT_FALSE(rest.bytes.ends_with("\r\n0\r\n\r\n"));
  EXPECT_EQ(file.records(), 20);
}

// The stop owes a call's answer to its client, but no wait for a client that has stopped taking
// its answers: once no call is left, such a client is hung up on as soon as two looks find that it
// has taken nothing, where it held the stop until the grace for calls and their answers had passed.
TEST(Stopping, AClientThatTakesNothingHoldsTheStopNoLongerOnceTheCallsAreAnswered) {
  OneFile file;
  const std::string kept_alive = file.session.substr(
      0, file.session.size() - std::string_view("Connection: close\r\n").size());
  test::RawClient idle(file.port()), unread(file.port(), 4096);
  ASSERT_TRUE(idle_and_unread(file, kept_alive, idle, unread));
  // Recorded, a call's id is in use until its answer has been handed on, on the server's loop,
  // where the stop begins too; a call of no tool is refused before it could start.
  ASSERT_TRUE(eventually([&] {
    for (int id = 1; id <= 20; ++id) {
      const std::string refused =
          test::RawClient(file.port()).post(file.session, tool_call(id, "nothing", "{}"));
      if (!refused.contains("tool not found")) return false;
    }
    return true;
  }));
  EXPECT_EQ(file.records(), 20);

  file.server.hold_clock(true);
  auto stopping = std::async(std::launch::async, [&] { file.server.handle().stop(); });
  // The idle client is hung up on as the stop begins, and the first look is made then.
  ASSERT_TRUE(idle.hangs_up_within(std::chrono::seconds(30)));
  // Well within the grace that calls have.
  file.server.skip(std::chrono::seconds(1));
  stopping.get();
  EXPECT_FALSE(base::threads_left_running());
  EXPECT_FALSE(unread.read_to_end().bytes.ends_with("\r\n0\r\n\r\n"));
}

// A catalogue read counts as running on its connection: deleting the connection, or turning its
// agent access off, cuts it off, and its agent hears only that.
TEST(Withdrawal, ACatalogueReadOnAConnectionThatIsWithdrawnIsCutOffAndSaysSo) {
  const std::pair<const char*, void (*)(OneFile&)> cases[] = {
      {"deleted",
       [](OneFile& file) {
         must(file.server.shared().store->delete_connection(file.database.config().id));
       }},
      {"turned off",
       [](OneFile& file) {
         must(file.server.shared().store->set_policy(file.database.config().id,
                                                     {.access = AgentAccess::Off}));
       }},
  };
  for (const auto& [name, withdraw] : cases) {
    OneFile file;
    quillet_core::db::cue::Cue cue;
    const auto read = cue.hold_next(quillet_core::db::cue::Step::Schema);
    test::RawClient client(file.port());
    client.send_post(file.session, tool_call(1, "describe_table", R"(["sqlite","wide"])"));
    ASSERT_TRUE(read->wait_until_caught(std::chrono::seconds(30))) << name;
    withdraw(file);
    file.server.handle().rules_changed();
    const bool cut_off = read->wait_until_severed(std::chrono::seconds(30));
    read->release();
    EXPECT_TRUE(cut_off) << name;
    const std::string answer = client.read_to_end().bytes;
    EXPECT_THAT(answer, AllOf(HasSubstr("stopped before it ended: this connection stopped being "
                                        "available to agents"),
                              Not(HasSubstr("columns"))))
        << name;
    const auto records = must(file.server.shared().audit.recent(9));
    ASSERT_EQ(records.size(), 1) << name;
    EXPECT_EQ(records[0].outcome.kind, quillet_core::audit::AuditOutcome::Kind::Rejected) << name;
  }
}

/// The store's folder as another process sees it: a store of its own, with its own reads of the
/// files, and no passwords.
class AnotherProcess {
 public:
  explicit AnotherProcess(const test::AgentServer& server)
      : store_(must(quillet_core::store::Store::open(server.shared().store->dir(),
                                                     std::make_unique<NoSecrets>()))) {}

  quillet_core::store::Store& store() { return *store_; }

 private:
  struct NoSecrets final : quillet_core::store::SecretStore {
    quillet_core::Result<std::optional<std::string>> get(const std::string&) override {
      return std::nullopt;
    }
    quillet_core::Result<> set(const std::string&, const std::string&) override { return {}; }
    quillet_core::Result<> remove(const std::string&) override { return {}; }
  };

  std::shared_ptr<quillet_core::store::Store> store_;
};

// What another process changes in the store's folder between two calls governs the second call,
// which nothing in this process has told of it: the server looks at the disk when a call starts.
TEST(Store, ChangesMadeElsewhereBetweenTwoCallsGovernTheSecond) {
  struct Case {
    const char* name;
    void (*change)(OneFile&, AnotherProcess&);
    const char* second_answer;
  };
  const Case cases[] = {
      {"token revoked",
       [](OneFile& file, AnotherProcess& other) {
         must(other.store().revoke_agent_token(file.token.record.id));
       },
       "HTTP/1.1 401"},
      {"connection turned off",
       [](OneFile& file, AnotherProcess& other) {
         must(other.store().set_policy(file.database.config().id, {.access = AgentAccess::Off}));
       },
       R"("isError":true)"},
      {"connection deleted",
       [](OneFile& file, AnotherProcess& other) {
         must(other.store().delete_connection(file.database.config().id));
       },
       R"(unknown connection \"sqlite\")"},
      {"activity log moved away",
       [](OneFile& file, AnotherProcess&) {
         std::filesystem::rename(file.server.audit_path(), file.server.audit_path() + ".moved");
       },
       R"("isError":false)"},
  };
  const std::string read = R"(["sqlite","SELECT n FROM wide WHERE n = 3"])";
  for (const Case& test : cases) {
    OneFile file;
    AnotherProcess other(file.server);
    EXPECT_THAT(test::RawClient(file.port()).post(file.session, tool_call(1, "query", read)),
                HasSubstr(R"("isError":false)"))
        << test.name;
    test.change(file, other);
    const std::string second =
        test::RawClient(file.port()).post(file.session, tool_call(2, "query", read));
    EXPECT_THAT(second, HasSubstr(test.second_answer)) << test.name;
    if (std::string_view(test.second_answer).starts_with("HTTP")) continue;
    const bool runs = std::string_view(test.second_answer).contains("false");
    EXPECT_EQ(second.contains("[[3]]"), runs) << test.name;
    // The second call's record is in the log at its path, wherever the first one's went.
    const auto records = must(file.server.shared().audit.recent(9));
    ASSERT_FALSE(records.empty()) << test.name;
    EXPECT_THAT(records.front().sql, Optional(HasSubstr("n = 3"))) << test.name;
  }
}

// The catalogue tools show the schema as the rules stand at each call, and as the latest snapshot
// has it, though what agents see of a snapshot under a set of rules is worked out only once.
TEST(Catalogue, WhatAgentsSeeFollowsEachChangeOfTheRulesAndOfTheSchema) {
  const test::ScratchDatabase database{Dialect::Sqlite};
  database.run(
      "CREATE TABLE open_one (n INTEGER PRIMARY KEY, secret TEXT); "
      "CREATE TABLE ledger (n INTEGER PRIMARY KEY)");
  test::AgentServer server;
  const Policy lent{.access = AgentAccess::ReadWrite, .allow_ddl = true};
  server.add_connection(database, lent);
  const auto id = database.config().id;
  Policy hiding = lent;
  hiding.tables = {
      {.table = {.schema = std::nullopt, .name = "open_one"},
       .columns = {{"secret", ColumnAccess::hidden()}}},
      {.table = {.schema = std::nullopt, .name = "ledger"}, .access = TableAccess::Hidden}};
  test::QueryAgent agent(server);
  const auto seen = [&] {
    const auto call = [&](std::string_view tool, std::string_view table) {
      return agent.call(tool, fmt::format(R"({{"connection":"sqlite","table":"{}"}})", table)).text;
    };
    return call("list_tables", "") + call("describe_table", "open_one") +
           call("sample_rows", "open_one") + call("describe_table", "ledger");
  };
  const struct {
    const char* step;
    std::function<void()> change;
    std::vector<const char*> shown, unseen;
  } steps[] = {
      {"lent whole", [] {}, {"ledger", "secret"}, {"unknown table"}},
      {"hiding",
       [&] { must(server.shared().store->set_policy(id, hiding)); },
       {"open_one", R"(unknown table "ledger)"},
       {"secret", R"("name":"ledger")"}},
      {"a column added",
       [&] { (void)agent.query("sqlite", "ALTER TABLE open_one ADD added TEXT"); },
       {"added"},
       {"secret", R"("name":"ledger")"}},
      {"lent whole again",
       [&] { must(server.shared().store->set_policy(id, lent)); },
       {"ledger", "secret", "added"},
       {"unknown table"}},
  };
  for (const auto& step : steps) {
    step.change();
    const std::string answers = seen();
    for (const char* text : step.shown) EXPECT_THAT(answers, HasSubstr(text)) << step.step;
    for (const char* text : step.unseen) EXPECT_THAT(answers, Not(HasSubstr(text))) << step.step;
  }
}

// Calls that wait for their connection to open, one in the open and the others behind it, give
// back their places at once when they are cancelled, without waiting for the open to end; the
// token's next call runs on a connection of its own.
TEST(Cancellation, CallsCancelledWhileTheirPoolOpensGiveTheirPlacesBackAtOnce) {
  OneFile file;
  // After the file is made, so that only the server's connections open under it.
  quillet_core::db::cue::Cue cue;
  const auto open = cue.hold_next(quillet_core::db::cue::Step::Open);
  std::optional<test::RawClient> leaving(file.port());
  std::string batch;
  for (int id = 1; id <= 8; ++id) {
    batch +=
        (batch.empty() ? "[" : ",") + tool_call(id, "query", R"(["sqlite","SELECT 1 AS one"])");
  }
  leaving->send_post(file.session, batch + "]");
  ASSERT_TRUE(open->wait_until_caught(std::chrono::seconds(30)));
  leaving.reset();  // Hanging up cancels the calls.

  const bool all_ended = eventually([&] { return file.records() == 8; });
  test::RawClient next(file.port());
  const std::string answer =
      all_ended ? next.post(file.session, tool_call(9, "query", R"(["sqlite","SELECT 2 AS two"])"))
                : "";
  open->release();
  ASSERT_TRUE(all_ended);
  EXPECT_THAT(answer, HasSubstr(R"(\"rows\":[[2]])"));
  // None waited for the open to time out. One behind it may have opened a pool of its own before
  // its cancellation came, and even run.
  for (const auto& record : must(file.server.shared().audit.recent(9))) {
    EXPECT_NE(record.outcome.kind, quillet_core::audit::AuditOutcome::Kind::Failed)
        << record.outcome.detail;
  }
}
}  // namespace
}  // namespace quillet_mcp
