/*
 * These tests pin down how a policy is read from JSON and written back, how connection, table and
 * column rules combine, what masks show, and what is left of a schema once a policy has been
 * applied to it. Most build a small policy by hand around the shared `users` table and rely on the
 * defaults of a plain `Policy{}`, under which tables are hidden.
 */
#include "quillet_policy/model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quillet_policy/schema.h"

namespace quillet_policy {
namespace {

using namespace model;
using schema::SchemaInfo;
using schema::TableInfo;

const TableId users{"public", "users"};

// Text that isn't JSON at all throws here; the returned error covers only JSON that makes no valid
// policy. `ordered_json` keeps keys as written, where the default type would sort them.
std::expected<Policy, std::string> parse(std::string_view text) {
  return policy_from_json(nlohmann::ordered_json::parse(text));
}

TEST(PolicyJson, StoredFormRoundTrips) {
  // The text is compared whole with the compact dump, so its fields must stay in the order in
  // which they are written out, without spaces.
  const std::string stored =
      R"({"access":"ask_for_writes","default_table":"read_only","allow_ddl":true,"max_rows":50,)"
      R"("statement_timeout_ms":0,"tables":[{"table":{"schema":"public","name":"users"},)"
      R"("access":null,"columns":{"email":{"masked":"last4"},"password_hash":"hidden",)"
      R"("plan":"read_only"}},{"table":{"schema":null,"name":"keys"},"access":"hidden",)"
      R"("columns":{}}],"extra_functions":["slugify"]})";
  const auto policy = parse(stored);
  ASSERT_TRUE(policy) << policy.error();
  EXPECT_EQ(policy->column_access(users, "email"), ColumnAccess::masked(MaskStyle::Last4));
  EXPECT_EQ(policy->table_access({std::nullopt, "keys"}), TableAccess::Hidden);
  EXPECT_EQ(policy_to_json(*policy).dump(), stored);
  EXPECT_EQ(parse("{}"), Policy{});
}

TEST(PolicyJson, RefusesWhatItDoesNotUnderstand) {
  // Each message is only a part of the error. 4294967296 is 2^32, one more than 32 unsigned bits
  // hold, and "Hidden" fails because stored names are matched by case.
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "expected an object"},
      {R"({"access":"everything"})", R"(access: unknown value "everything")"},
      {R"({"max_rows":-1})", "max_rows"},
      {R"({"max_rows":4294967296})", "max_rows"},
      {R"({"tables":[{"access":"hidden"}]})", "missing field `table`"},
      {R"({"tables":[{"table":{"name":"t"},"access":"Hidden"}]})", "unknown value"},
      {R"({"tables":[{"table":{"name":"t"},"columns":["a"]}]})", "expected an object"},
      {R"({"tables":[{"table":{"name":"t"},"columns":{"a":"masked"}}]})", "needs a mask style"},
      {R"({"tables":[{"table":{"name":"t"},"columns":{"a":{"masked":"x"}}}]})", "unknown value"},
  };
  for (const auto& [text, message] : cases) {
    const auto policy = parse(text);
    ASSERT_FALSE(policy) << text;
    EXPECT_THAT(policy.error(), testing::HasSubstr(message));
  }
}

// The connection's default access hides `users` despite its ReadWrite rule; raised to
// AskForWrites, it is still the lower of the two. A table of the same name in another schema has
// no rule and takes the default, as `users` does once its own access is reset.
TEST(Policy, TheLowerOfConnectionAndTableAccessApplies) {
  Policy policy{.default_table = TableAccess::ReadOnly};
  policy.rule_mut(users).access = TableAccess::ReadWrite;
  EXPECT_EQ(policy.table_access(users), TableAccess::Hidden);
  policy.access = AgentAccess::AskForWrites;
  EXPECT_EQ(policy.table_access(users), TableAccess::AskForWrites);
  EXPECT_EQ(policy.table_access({"other", "users"}), TableAccess::ReadOnly);
  policy.rule_mut(users).access.reset();
  EXPECT_EQ(policy.table_access(users), TableAccess::ReadOnly);
}

// Each column rule, alone on a table, and what it makes of the column and the table.
TEST(Policy, HiddenAndMaskedColumnsConcealValuesAndEveryRuleButVisibleProtects) {
  struct Case {
    ColumnAccess access;
    bool conceals, protects;
  };
  const Case cases[] = {
      {ColumnAccess::visible(), false, false},
      {ColumnAccess::read_only(), false, true},
      {ColumnAccess::masked(MaskStyle::Last4), true, true},
      {ColumnAccess::hidden(), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(stored_name(c.access.kind()));
    // Built anew for each case, since the end of the loop hides the whole table.
    Policy policy{.access = AgentAccess::ReadWrite};
    policy.rule_mut(users).columns["ssn"] = c.access;
    EXPECT_EQ(c.access.conceals_values(), c.conceals);
    EXPECT_EQ(policy.rule(users)->conceals_columns(), c.conceals);
    EXPECT_EQ(policy.rule(users)->protects_columns(), c.protects);
    EXPECT_EQ(policy.conceals_values(users, "ssn"), c.conceals);
    EXPECT_FALSE(policy.conceals_values(users, "name"));
    EXPECT_EQ(policy.masks_columns(), c.access.is_masked());
    // A hidden table conceals every column, with or without a rule of its own.
    policy.rule_mut(users).access = TableAccess::Hidden;
    EXPECT_TRUE(policy.conceals_values(users, "name"));
  }
  EXPECT_TRUE(Policy{}.conceals_values({"public", "orders"}, "id"));
  EXPECT_FALSE(Policy{.access = AgentAccess::ReadOnly}.conceals_values({"public", "orders"}, "id"));
}

// Last4 puts five bullets before the last four characters, whatever the length. "äöüß" has four
// characters in eight bytes: its last four would be the whole value, so it shows bullets only,
// which a count of bytes would miss.
TEST(Masks, NeverShowAShortValueAndCountCharacters) {
  EXPECT_EQ(apply_mask(MaskStyle::Redact, "x", nullptr), "••••••");
  EXPECT_EQ(apply_mask(MaskStyle::Last4, "alice@example.com", nullptr), "•••••.com");
  EXPECT_EQ(apply_mask(MaskStyle::Last4, "aäöüß", nullptr), "•••••äöüß");
  EXPECT_EQ(apply_mask(MaskStyle::Last4, "äöüß", nullptr), "••••");
  EXPECT_EQ(apply_mask(MaskStyle::Last4, "", nullptr), "••••");
  EXPECT_EQ(apply_mask(MaskStyle::Hash, "foobar", nullptr), "h:xxxxxxxx");
}

TEST(Schema, FindsTablesByIdAndByFoldedName) {
  const SchemaInfo schema({{.id = {"audit", "Users"}}, {.id = users}}, "public");
  // The addresses are compared: the lookup points into the schema's own list and needs schema and
  // name to match exactly, while `tables_named` ignores case and schema and so finds both.
  EXPECT_EQ(schema.table(users), &schema.tables()[1]);
  EXPECT_EQ(schema.table({"public", "Users"}), nullptr);
  EXPECT_EQ(schema.tables_named("USERS").size(), 2);
  EXPECT_TRUE(SchemaInfo().tables_named("users").empty());
}

TEST(Schema, AgentsSeeNoTraceOfHiddenTablesOrColumns) {
  // The engine's estimate of a table's rows follows how its values fill its pages.
  const TableInfo plain{.id = {"public", "plain"},
                        .columns = {{"id", "integer"}, {"copies", "\"Keys\"[]"}, {"kept", "plain"}},
                        .primary_key = {"id"},
                        .row_estimate = 5};
  const SchemaInfo schema({{.id = {"public", "keys"}},
                           {.id = users,
                            .columns = {{"id"}, {"ssn"}, {"email"}},
                            .primary_key = {"ssn", "id"},
                            .row_estimate = 4769},
                           plain},
                          "public");
  Policy policy{.access = AgentAccess::ReadOnly};
  policy.rule_mut({"public", "keys"}).access = TableAccess::Hidden;
  // The hidden `ssn` is expected to vanish and the masked `email` to stay. The row estimate of
  // `users` goes too, while `plain`, which has no column rules, keeps its 5.
  policy.rule_mut(users).columns = {{"ssn", ColumnAccess::hidden()},
                                    {"email", ColumnAccess::masked(MaskStyle::Hash)}};
  // A key over a hidden column and a visible one is no key of the visible one, whose values may
  // repeat: were it called one, the table would show that a column is missing.
  const TableInfo expected{.id = users, .columns = {{"id"}, {"email"}}};
  // A column of a hidden table's row type would name the table.
  TableInfo plain_seen = plain;
  // `"Keys"[]` is matched to the hidden `keys` despite its quotes, capital and brackets; the type
  // `plain` names a visible table and stays.
  plain_seen.columns[1].data_type = "(not shown)";
  EXPECT_EQ(visible_schema(schema, policy), SchemaInfo({expected, plain_seen}, "public"));
}

}  // namespace
}  // namespace quillet_policy
