// Twin databases, identical but for hidden and masked values, behind a real agent server. Over all
// the calls of a case, what the agent is told must be the same on both twins; and where a case
// guesses a hidden name, the same as for a name that doesn't exist.

#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "base/utf8.h"
#include "quillet_mcp/support/test_agent_server.h"
#include "quillet_policy/shop/shop.h"

namespace quillet_mcp {
namespace {

using quillet_policy::model::Dialect;
using Json = nlohmann::json;

/// One line of a file in twins/: `dialects class :: call ;; call ;; …`.
///
/// The class is the kind of channel that the case would open: 1, an order of rows that a protected
/// value sets; 2, a write that a protected value makes succeed or fail; 3, a value or length that
/// the database's own words carry; 4, a hidden name that an error's treatment would confirm; 5, a
/// delete that takes protected values; 6, what the catalogue tools tell of the schema. A call
/// that starts with `!` is the developer's, run on the database directly; `@describe_table t`,
/// `@list_tables` and `@sample_rows t` are the agent's calls of those tools. In the agent's calls,
/// `«name»` is a guess: the case runs once more on the first twin with a name that doesn't exist
/// in its place.
struct Case {
  std::string where;
  std::string channel;
  std::vector<std::string> calls;
};

std::vector<Case> cases(Dialect dialect) {
  std::vector<Case> found;
  for (const char* file : {"errors", "names", "orders", "catalogue"}) {
    std::istringstream lines(
        test::read_source_file(fmt::format("tests/quillet_mcp/twins/{}.txt", file)));
    int number = 0;
    for (std::string line; ++number, std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t blank = line.find(' '), colons = line.find(" :: ");
      base::require(colons != std::string::npos, "a case lacks its calls");
      if (!line.substr(0, blank).contains("pms"[static_cast<int>(dialect)])) continue;
      Case& c = found.emplace_back(
          Case{fmt::format("{}.txt:{}", file, number),
               std::string(base::utf8::trim(line.substr(blank, colons - blank)))});
      std::string_view rest = std::string_view(line).substr(colons + 4);
      for (std::size_t end = 0; end != std::string_view::npos; rest.remove_prefix(end + 4)) {
        end = rest.find(" ;; ");
        c.calls.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
      }
    }
  }
  return found;
}

/// The spelling of a guess that names nothing.
std::string missing(std::string name) {
  name.back() = name.back() == 'z' ? 'q' : 'z';
  return name;
}

/// The call with each `«name»` written as `spell` gives it.
std::string with_guesses(std::string sql, const auto& spell) {
  constexpr std::string_view kOpenMark = "«", kCloseMark = "»";
  for (std::size_t open; (open = sql.find(kOpenMark)) != std::string::npos;) {
    const std::size_t name = open + kOpenMark.size(), close = sql.find(kCloseMark, name);
    base::require(close != std::string::npos, "a guess lacks its end");
    sql.replace(open, close + kCloseMark.size() - open, spell(sql.substr(name, close - name)));
  }
  return sql;
}

std::vector<std::string> guesses(const Case& c) {
  std::vector<std::string> names;
  for (const std::string& call : c.calls) {
    with_guesses(call, [&](std::string name) {
      names.push_back(name);
      return name;
    });
  }
  return names;
}

class Twin {
 public:
  Twin(test::AgentServer& server, Dialect dialect, int number)
      : server_(server),
        dialect_(dialect),
        number_(number),
        id_(quillet_core::store::ConnectionId::random()),
        name_(fmt::format("twin{}", number)) {}

  /// A fresh database, which the server takes up at the next call.
  void reset() {
    if (database_ && dialect_ == Dialect::Postgres) {
      database_->run("DROP SCHEMA public CASCADE; CREATE SCHEMA public");
    } else {
      database_.emplace(dialect_);
    }
    database_->run(shop::script(dialect_, number_));
    auto config = database_->config();
    config.id = id_;
    config.name = name_;
    config.policy = shop::policy(test::must(database_->db().schema()));
    test::must(server_.shared().store->save_connection(config, database_->password()));
  }

  void developer(std::string_view sql) const { database_->run(sql); }
  const std::string& name() const { return name_; }

 private:
  test::AgentServer& server_;
  const Dialect dialect_;
  const int number_;
  const quillet_core::store::ConnectionId id_;
  const std::string name_;
  std::optional<test::ScratchDatabase> database_;
};

/// What the agent is told: the error's text, or the results without their timings.
std::string told(const test::QueryAgent::Told& told) {
  using Kind = test::QueryAgent::Told::Kind;
  if (told.kind == Kind::Protocol) return "protocol: " + told.text;
  if (told.kind == Kind::Error) return "error: " + told.text;
  Json results = Json::parse(told.text);
  if (results.contains("results")) {
    for (Json& statement : results["results"]) statement.erase("elapsed_ms");
  }
  return "ok: " + results.dump();
}

/// An agent's call: SQL, or `@tool table` for a catalogue tool.
test::QueryAgent::Told call_of(test::QueryAgent& agent, const std::string& connection,
                               const std::string& call) {
  if (!call.starts_with('@')) return agent.query(connection, call);
  const std::size_t blank = call.find(' ');
  Json arguments{{"connection", connection}};
  if (blank != std::string::npos) arguments["table"] = call.substr(blank + 1);
  return agent.call(std::string_view(call).substr(1, blank - 1), arguments.dump());
}

class Twins : public testing::TestWithParam<Dialect> {};

TEST_P(Twins, ErrorsTellTwinsNorHiddenNamesApart) {
  test::AgentServer server;
  Twin twins[] = {{server, GetParam(), 0}, {server, GetParam(), 1}};
  test::QueryAgent agent(server);
  const auto run = [&](const Case& c, Twin& twin, const auto& spell) {
    twin.reset();
    server.skip(std::chrono::seconds(31));  // A snapshot that the server holds is out of date.
    std::vector<std::string> answers;
    for (const std::string& call : c.calls) {
      if (call.starts_with('!')) {
        twin.developer(call.substr(1));
      } else {
        std::string answer = told(call_of(agent, twin.name(), with_guesses(call, spell)));
        // The catalogue names the connection, which is each twin's own.
        for (std::size_t at; (at = answer.find(twin.name())) != std::string::npos;)
          answer.replace(at, twin.name().size(), "twin");
        answers.push_back(std::move(answer));
      }
    }
    return answers;
  };
  const auto as_written = [](std::string name) { return name; };

  for (const Case& c : cases(GetParam())) {
    SCOPED_TRACE(fmt::format("{} (class {}): {}", c.where, c.channel, c.calls.back()));
    const auto first = run(c, twins[0], as_written);
    EXPECT_EQ(first, run(c, twins[1], as_written));
    // Else it tests nothing of the database's words.
    if (c.channel == "3") {
      EXPECT_TRUE(first.back().starts_with("error: database error")) << first.back();
    }
    if (guesses(c).empty()) continue;
    // A name that doesn't exist, with its answers spelled back.
    auto unknown = run(c, twins[0], [](const std::string& name) { return missing(name); });
    for (std::string& answer : unknown) {
      for (const std::string& name : guesses(c)) {
        const std::string spelled = missing(name);
        for (std::size_t at = 0; (at = answer.find(spelled, at)) != std::string::npos;
             at += name.size()) {
          answer.replace(at, name.size(), name);
        }
      }
    }
    EXPECT_EQ(first, unknown);
  }
}

// What the agent is shown of a hash-masked value is the store's keyed hash of it, alike for equal
// values, and never the value or its length.
TEST_P(Twins, TheHashMaskIsTheStoresKeyedHash) {
  using quillet_policy::model::ColumnAccess;
  using quillet_policy::model::MaskStyle;
  test::AgentServer server;
  test::ScratchDatabase database(GetParam());
  database.run(shop::script(GetParam(), 1));
  auto config = database.config();
  config.name = "hashed";
  const auto schema = test::must(database.db().schema());
  config.policy = shop::policy(schema);
  config.policy.rule_mut({schema.default_schema(), "users"}).columns["email"] =
      ColumnAccess::masked(MaskStyle::Hash);
  test::must(server.shared().store->save_connection(config, database.password()));

  const std::string answer =
      told(test::QueryAgent(server).query("hashed", "SELECT id, email FROM users ORDER BY id"));
  const auto key = test::must(server.shared().store->mask_key());
  const auto masked = [&](std::string_view email) {
    return fmt::format("h:{:08x}", key->hash(email));
  };
  EXPECT_EQ(answer, fmt::format(R"(ok: {{"results":[{{"columns":["id","email"],"rows":[[1,"{}"],)"
                                R"([2,"{}"],[3,null],[4,"{}"]],"truncated":false}}]}})",
                                masked("zed@y.org"), masked("max@y.org"), masked("max@y.org")));
  EXPECT_FALSE(answer.contains("@y.org"));
}

INSTANTIATE_TEST_SUITE_P(, Twins, testing::ValuesIn(test::all_dialects),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace quillet_mcp
