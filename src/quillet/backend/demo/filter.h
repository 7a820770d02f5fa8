#pragma once

#include <compare>
#include <string_view>
#include <vector>

#include "quillet/backend/types.h"

namespace quillet::backend::demo {

/// Splits at a lower-case `needle`, in any case, outside single quotes. Gives at least one piece.
std::vector<std::string_view> split_ci(std::string_view text, std::string_view needle);

/// `name` from `"name"` or `prefix.name`.
std::string_view last_name_part(std::string_view reference);

Result<std::size_t> find_column(const quillet_policy::schema::TableInfo& table,
                                std::string_view reference);

/// Numbers by value, NULL after everything, and any other pair by its text.
std::weak_ordering compare(const Value& a, const Value& b);

/// Conditions joined by AND.
class Filter {
 public:
  static Result<Filter> parse(const quillet_policy::schema::TableInfo& table,
                              std::string_view text);

  bool accepts(const quillet_core::value::Row& row) const;

 private:
  struct Condition {
    std::size_t column;
    bool (*holds)(const Value& cell, const Value& literal);
    Value literal;
  };

  static Result<Condition> parse_condition(const quillet_policy::schema::TableInfo& table,
                                           std::string_view text);

  std::vector<Condition> conditions_;
};

}  // namespace quillet::backend::demo
