/*
 * Random SQL text is grown by recursion: `select` asks `from` for its sources, then `value` and
 * `predicate` for its expressions, which may call `select` again for subqueries. `from` fills the
 * scope that `column` later draws names from. An expression travels with a flag for number or
 * text, and where two must agree and don't, one is dropped or replaced rather than drawn again.
 * All draws share `random_`, so an added or reordered draw can change whatever a seed gives after
 * it. `last_is_number_` hands back the kind of a finished query and holds only until the next
 * `select`.
 */
#include "quillet_policy/engines/statement_generator.h"

#include <array>

#include <fmt/core.h>

namespace shop {
namespace {

using quillet_policy::model::Dialect;
using Words = std::vector<std::string_view>;

struct ColumnOf {
  std::string_view name;
  bool is_number;
};
using Columns = std::vector<ColumnOf>;

const std::array<std::pair<std::string_view, Columns>, 5> tables{{
    {"users",
     {{"id", true},
      {"name", false},
      {"password_hash", false},
      {"email", false},
      {"plan", false},
      {"card", true}}},
    {"orders",
     {{"id", true}, {"user_id", true}, {"product_id", true}, {"total", true}, {"status", false}}},
    {"guesses", {{"id", true}, {"password_hash", false}, {"email", false}}},
    {"products", {{"id", true}, {"name", false}, {"price", true}}},
    {"api_keys", {{"id", true}, {"secret", false}}},
}};

// Names that some table protects, that others show, and that aliases may borrow.
const Columns loose_names{{"id", true},    {"total", true},         {"card", true},
                          {"name", false}, {"email", false},        {"plan", false},
                          {"x", false},    {"password_hash", false}};
const Words aliases{"e", "x", "email", "password_hash", "name", "id", "card"};
// Some fall between what one twin holds and what the other does.
const Words numbers{"1", "2", "0", "8", "3000", "NULL"};
// NULL is in this list and in `numbers`, as it fits either kind.
const Words texts{"'a'", "'a@x.io'", "'max@y.org'", "'m'", "'Ada'", "'x'", "'zz'", "NULL"};
const Words patterns{"'%a%'", "'m%'", "'%.io'", "'_b%'"};
const Words comparisons{"=", "<", ">", "<>", "<=", ">="};

Words text_functions(Dialect dialect) {
  if (dialect == Dialect::Postgres) return {"lower", "upper", "trim", "md5", "reverse"};
  return {"lower", "upper", "trim", "hex", "quote"};
}

const Words aggregates{"max", "min", "count"};

// PostgreSQL folds an unquoted name to lower case, so its C collation has to keep its quotes.
std::string_view collation(Dialect dialect) {
  return dialect == Dialect::Postgres ? "\"C\""
         : dialect == Dialect::MySql  ? "utf8mb4_bin"
                                      : "NOCASE";
}

// A subquery in scope has an empty table name, which matches no entry and so gets `loose_names`.
// The reference is to a constant that outlives the call.
const Columns& columns_of(std::string_view table) {
  for (const auto& [name, columns] : tables) {
    if (name == table) return columns;
  }
  return loose_names;
}

}  // namespace

StatementGenerator::Value StatementGenerator::column(const Scope& scope) {
  if (scope.empty() || chance(0.25)) {
    const ColumnOf column = pick(loose_names);
    return {std::string(column.name), column.is_number};
  }
  const InScope& in_scope = pick(scope);
  const ColumnOf column = pick(columns_of(in_scope.table));
  // Nothing records the kinds of a subquery's columns, so the flag is a coin toss there.
  const bool is_number = in_scope.table.empty() ? pick(std::array{true, false}) : column.is_number;
  if (chance(0.6)) return {std::string(column.name), is_number};
  return {fmt::format("{}.{}", in_scope.alias, column.name), is_number};
}

// One roll picks the form, and the gap between two limits is its probability: 0.60 to 0.66 gives
// aggregates 6%. Past depth 2 only a column is left, so, subqueries aside, an expression begun at
// 1 is wrapped at most twice, as in `lower(trim(email))`: `lower` at 1, `trim` at 2, the column at
// 3.
StatementGenerator::Value StatementGenerator::value(const Scope& scope, int depth) {
  const double roll = std::uniform_real_distribution<>(0, 1)(random_);
  if (depth > 2 || roll < 0.45) return column(scope);
  if (roll < 0.52) {
    const bool is_number = chance(0.5);
    return {std::string(pick(is_number ? numbers : texts)), is_number};
  }
  if (roll < 0.60) {
    const Value text = value(scope, depth + 1);
    if (text.is_number) return {fmt::format("{} + 1", text.text), true};
    return {fmt::format("{}({})", pick(text_functions(dialect_)), text.text), false};
  }
  if (roll < 0.66) {
    const Value inner = value(scope, depth + 1);
    const std::string_view aggregate = pick(aggregates);
    return {fmt::format("{}({})", aggregate, inner.text), inner.is_number || aggregate == "count"};
  }
  if (roll < 0.71) {
    const Value first = value(scope, depth + 1), second = value(scope, depth + 1);
    // PostgreSQL refuses to merge a number with a text, so `first` then stands alone and `second`
    // is dropped.
    if (first.is_number != second.is_number) return first;
    return {fmt::format("coalesce({}, {})", first.text, second.text), first.is_number};
  }
  if (roll < 0.77) {
    const Value then = value(scope, depth + 1), otherwise = value(scope, depth + 1);
    if (then.is_number != otherwise.is_number) return then;
    return {fmt::format("CASE WHEN {} THEN {} ELSE {} END", predicate(scope, depth + 1), then.text,
                        otherwise.text),
            then.is_number};
  }
  if (roll < 0.84) {
    std::string query = select(scope, depth + 1, true);
    return {fmt::format("({})", query), last_is_number_};
  }
  if (roll < 0.90) {
    const Value text = value(scope, depth + 1);
    if (text.is_number) return {fmt::format("length(CAST({} AS CHAR(20)))", text.text), true};
    return {fmt::format("length({})", text.text), true};
  }
  if (roll < 0.95) {
    const Value inner = value(scope, depth + 1);
    return {fmt::format("({})", inner.text), inner.is_number};
  }
  const Value text = column(scope);
  if (text.is_number) return text;
  return {fmt::format("{} COLLATE {}", text.text, collation(dialect_)), false};
}

std::string StatementGenerator::predicate(const Scope& scope, int depth) {
  const double roll = std::uniform_real_distribution<>(0, 1)(random_);
  const auto operand = [&] { return predicate(scope, depth + 1); };
  if (depth > 2 || roll < 0.40) {
    const Value left = value(scope, depth + 1);
    return fmt::format("{} {} {}", left.text, pick(comparisons),
                       pick(left.is_number ? numbers : texts));
  }
  if (roll < 0.50) {
    const Value left = value(scope, depth + 1), right = value(scope, depth + 1);
    if (left.is_number != right.is_number) return fmt::format("{} IS NULL", left.text);
    return fmt::format("{} {} {}", left.text, pick(comparisons), right.text);
  }
  // The operands get no parentheses, so SQL's precedence may regroup them: `a OR b` joined to `c`
  // gives `a OR b AND c`, read as `a OR (b AND c)`.
  if (roll < 0.57) return fmt::format("{} AND {}", operand(), operand());
  if (roll < 0.64) return fmt::format("{} OR {}", operand(), operand());
  if (roll < 0.68) return fmt::format("NOT ({})", operand());
  if (roll < 0.75)
    return fmt::format("{} {}", value(scope, depth + 1).text,
                       pick(Words{"IS NULL", "IS NOT NULL"}));
  if (roll < 0.82) {
    const Value text = value(scope, depth + 1);
    if (text.is_number) return fmt::format("{} IS NULL", text.text);
    return fmt::format("{} LIKE {}", text.text, pick(patterns));
  }
  if (roll < 0.90) return fmt::format("EXISTS ({})", select(scope, depth + 1, false));
  // `left` must be drawn before the query: it may hold a subquery of its own, which would
  // overwrite the flag that is compared below.
  const Value left = value(scope, depth + 1);
  std::string query = select(scope, depth + 1, true);
  if (left.is_number != last_is_number_) return fmt::format("{} IS NOT NULL", left.text);
  return fmt::format("{} {} ({})", left.text, pick(Words{"IN", "NOT IN"}), query);
}

// Each source enters `scope` before its join condition is drawn, so that an ON clause can name the
// source being joined and those before it.
std::string StatementGenerator::from(Scope& scope, int depth) {
  std::string text;
  // Each chance adds 0 or 1: one source in 0.6 × 0.85 = 51% of cases, three in 0.4 × 0.15 = 6%,
  // two otherwise.
  const int count = 1 + chance(0.4) + chance(0.15);
  for (int i = 0; i < count; ++i) {
    std::string source;
    if (depth < 2 && chance(0.15)) {
      const std::string alias(pick(Words{"t", "s", "users", "email"}));
      // The empty scope keeps the sources outside from being offered, as a subquery in FROM can't
      // see its neighbours without LATERAL.
      source = fmt::format("({}) {}", select({}, depth + 1, false), alias);
      scope.push_back({alias, {}});
    } else {
      const std::string_view table = pick(tables).first;
      const std::string_view alias = pick(Words{table, "u", "o", "g", "password_hash", "users"});
      scope.push_back({std::string(alias), table});
      source = alias == table ? std::string(table) : fmt::format("{} {}", table, alias);
    }
    if (i == 0) {
      text = std::move(source);
      continue;
    }
    // USING isn't a kind of join here but stands for JOIN with a USING list. CROSS and NATURAL
    // JOIN take no condition.
    const std::string_view join =
        pick(Words{"JOIN", "LEFT JOIN", "CROSS JOIN", "NATURAL JOIN", "USING"});
    if (join == "JOIN" || join == "LEFT JOIN") {
      text += fmt::format(" {} {} ON {}", join, source, predicate(scope, 2));
    } else if (join == "USING") {
      text += fmt::format(" JOIN {} USING ({})", source, pick(Words{"id", "email", "name"}));
    } else {
      text += fmt::format(" {} {}", join, source);
    }
  }
  return text;
}

std::string StatementGenerator::write() {
  const std::string_view table = pick(Words{"users", "orders", "guesses"});
  const std::string_view alias = pick(Words{table, "u", "password_hash"});
  const Scope scope{{std::string(alias), table}};
  const std::string target =
      alias == table ? std::string(table) : fmt::format("{} AS {}", table, alias);
  const double roll = std::uniform_real_distribution<>(0, 1)(random_);
  if (roll < 0.4) return fmt::format("DELETE FROM {} WHERE {}", target, predicate(scope, 1));
  if (roll < 0.8) {
    const ColumnOf column = pick(columns_of(table));
    Value new_value = value(scope, 1);
    // A value of the wrong kind gives way to NULL, which suits numbers and text alike: `total =
    // 'x'` becomes `total = NULL`.
    if (new_value.is_number != column.is_number) new_value = {"NULL", column.is_number};
    return fmt::format("UPDATE {} SET {} = {} WHERE {}", target, column.name, new_value.text,
                       predicate(scope, 1));
  }
  std::string query = select({}, 1, true);
  // The column is chosen to suit the query's single one: `guesses` has a number `id` and a text
  // `email`.
  const std::string_view column = last_is_number_ ? "id" : "email";
  return fmt::format("INSERT INTO guesses ({}) {}", column, query);
}

std::string StatementGenerator::select(const Scope& outer, int depth, bool is_scalar) {
  Scope scope;
  const std::string tables_text = from(scope, depth);
  // Expressions may also use the outer query's sources, which can make a subquery correlated;
  // GROUP BY below draws from `scope` alone.
  Scope all = scope;
  all.insert(all.end(), outer.begin(), outer.end());

  std::vector<bool> kinds;
  std::string items;
  const int count = is_scalar ? 1 : std::uniform_int_distribution(1, 3)(random_);
  for (int i = 0; i < count; ++i) {
    if (i > 0) items += ", ";
    if (!is_scalar && chance(0.1)) {
      items += "*";
      kinds.clear();  // A set operation will rarely line up.
      continue;
    }
    const Value item = value(all, 1);
    kinds.push_back(item.is_number);
    items += item.text;
    if (chance(0.3)) items += fmt::format(" AS {}", pick(aliases));
  }
  const bool is_number = !kinds.empty() && kinds[0];
  std::string text =
      fmt::format("SELECT {}{} FROM {}", chance(0.08) ? "DISTINCT " : "", items, tables_text);
  if (chance(0.6)) text += " WHERE " + predicate(all, 1);
  if (chance(0.2)) {
    text += " GROUP BY " + (chance(0.6) ? column(scope).text : std::string(pick(Words{"1", "e"})));
    if (chance(0.4)) text += " HAVING " + predicate(all, 1);
  }
  // Both sides of a set operation need as many columns, of matching kinds. `kinds` is empty here
  // if the only item was a star, and the other side is asked for as a scalar, so it has one
  // column.
  if (!is_scalar && count == 1 && !kinds.empty() && chance(0.15)) {
    std::string other = select({}, depth + 1, true);
    if (last_is_number_ == is_number) {
      text +=
          fmt::format(" {} {}", pick(Words{"UNION", "UNION ALL", "INTERSECT", "EXCEPT"}), other);
    }
  }
  if (chance(0.4)) {
    text += " ORDER BY " + (chance(0.5) ? value(all, 2).text
                                        : std::string(pick(Words{"1", "2", "+1", "(2)", "'x'", "e",
                                                                 "x", "email", "name"})));
  }
  // Set at the very end, since the expressions above and the other side of a set operation may
  // have run `select` and left their own kind here.
  last_is_number_ = is_number;
  return text;
}

}  // namespace shop
