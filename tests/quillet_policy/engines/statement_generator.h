// Random reads of the shop, for statements that nobody wrote down.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quillet_policy/model.h"

namespace shop {

/// Makes SELECT statements that mix every kind of column, hidden and masked ones included, with
/// joins, subqueries, set operations, grouping, ordering and aliases that borrow protected names.
/// Nothing in them picks rows by their order, so that twins must agree on the set of rows. The
/// same seed gives the same statements.
class StatementGenerator {
 public:
  StatementGenerator(quillet_policy::model::Dialect dialect, std::uint64_t seed)
      : dialect_(dialect), random_(seed) {}

  std::string operator()() { return select({}, 0, false); }
  /// An INSERT, UPDATE or DELETE whose rows are picked the same way.
  std::string write();

 private:
  /// A table or subquery in scope, under its alias. `table` is empty for a subquery.
  struct InScope {
    std::string alias;
    std::string_view table;
  };
  using Scope = std::vector<InScope>;

  /// An expression, and whether it is a number rather than text, so that PostgreSQL takes it.
  struct Value {
    std::string text;
    bool is_number = false;
  };

  bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }
  template <class List>
  auto pick(const List& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(random_)];
  }

  /// Sets `last_is_number_` after the first column.
  std::string select(const Scope& outer, int depth, bool is_scalar);
  std::string from(Scope& scope, int depth);
  std::string predicate(const Scope& scope, int depth);
  Value value(const Scope& scope, int depth);
  Value column(const Scope& scope);

  const quillet_policy::model::Dialect dialect_;
  std::mt19937_64 random_;
  bool last_is_number_ = false;
};

}  // namespace shop
