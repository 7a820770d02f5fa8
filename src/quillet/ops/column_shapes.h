#pragma once

#include "quillet/state/data.h"

namespace quillet::ops {

/// Makes `shapes` describe the result's columns, keeping what earlier rows showed of the same
/// columns. A result without columns, as after an error, changes nothing.
void update_shapes(std::vector<state::ColumnShape>& shapes, const QueryResult& result);

}  // namespace quillet::ops
