// The entry of the parser: an agent's text becomes statements of the tree in one dialect, or a
// refusal. The tree points into the text and the arena of the check.
#pragma once

#include <string_view>
#include <vector>

#include "quillet_policy/model.h"
#include "quillet_policy/sql/arena.h"
#include "quillet_policy/sql/budget.h"
#include "quillet_policy/sql/tree.h"

namespace quillet_policy::sql {

/// The statements of `text`, at least one. Refuses whatever it doesn't understand, and every kind
/// of statement that the tree can't hold, and ends once `budget`, where there is one, is spent.
/// The tree points into `text`.
std::vector<Statement> parse(std::string_view text, const model::DialectSettings& settings,
                             Arena& arena, Budget* budget = nullptr);

}  // namespace quillet_policy::sql
