// A small database with rules of every kind, and the statements that are tried against it.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillet_policy/check.h"

namespace shop {

using quillet_policy::model::Dialect;

/// The snapshot of what `script` creates.
quillet_policy::schema::SchemaInfo snapshot(Dialect dialect);

/// Creates and fills the tables. Twins differ in every hidden and masked value, and in nothing
/// else.
std::string script(Dialect dialect, int twin);

/// In `users`, email and card are masked, password_hash is hidden and plan is read-only. `api_keys`
/// is hidden, `products` is read-only, `refunds` asks for writes, and the rest is open.
quillet_policy::model::Policy policy(const quillet_policy::schema::SchemaInfo& schema);

/// One line of a file in cases/: `dialects verdict [detail] :: sql`.
///
/// The dialects are letters: p, m, s. The verdict is `read`, `insert`, `update`, `delete` or `ddl`,
/// followed by `ask` and by `masks=1,3` where they apply; or `deny` and a part of the reason. An
/// optional `==> sql` gives what must run unchecked for the same result, where that is not the
/// statement itself, and `==> -` says that nothing does.
struct Case {
  std::string where;
  std::string verdict;
  std::string sql;
  std::string equivalent;
};

std::vector<Case> cases(Dialect dialect);

/// A verdict in the words of a case.
std::string describe(const quillet_policy::verdict::Verdict& verdict);

/// Null for a denial.
const quillet_policy::verdict::Plan* plan_of(const quillet_policy::verdict::Verdict& verdict);

/// The snapshot and rules of one dialect, and the check of a statement against them.
struct Shop {
  Dialect dialect = Dialect::Postgres;
  quillet_policy::schema::SchemaInfo schema = snapshot(dialect);
  quillet_policy::model::Policy policy = shop::policy(schema);

  quillet_policy::verdict::Verdict check(std::string_view sql) const {
    return quillet_policy::check(sql, dialect, policy, schema);
  }
  std::string verdict(std::string_view sql) const { return describe(check(sql)); }
  quillet_policy::verdict::PlannedStatement planned(std::string_view sql) const {
    return std::get<quillet_policy::verdict::Allow>(check(sql)).plan.statements.at(0);
  }
};

/// `text`, `count` times over.
std::string repeated(std::string_view text, int count);

}  // namespace shop
