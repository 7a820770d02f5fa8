// Printing the tree back into SQL for the server: one line, no comments, every name quoted and
// every string escaped in the dialect's own way, so what runs is what the check read.
#pragma once

#include <optional>
#include <string>

#include "quillet_policy/model.h"
#include "quillet_policy/sql/tree.h"

namespace quillet_policy::sql {

/// One statement on one line, without comments, with every name quoted and every string escaped.
/// Refuses a text that would be longer than `max_bytes`.
std::string print(const Statement& statement, const model::DialectSettings& settings,
                  std::size_t max_bytes);
/// The same for one expression.
std::string print(const Expr& expr, const model::DialectSettings& settings, std::size_t max_bytes);
/// The same, or none where the text would be longer than `max_bytes`, where it stops.
std::optional<std::string> print_within(const Expr& expr, const model::DialectSettings& settings,
                                        std::size_t max_bytes);

}  // namespace quillet_policy::sql
