// Just enough SQL for the demo: SELECT of columns from one table, with conditions joined by AND,
// one sort key and a limit, or of literals alone. Any join of users and orders is answered with
// the paid orders by customer. Nothing ever changes the data, so every other statement, writes
// included, is refused, as is a SELECT it can't run exactly.
#pragma once

#include <span>
#include <string_view>

#include "quillet/backend/backend.h"
#include "quillet/backend/demo/data.h"

namespace quillet::backend::demo {

/// One result for each statement of the script, or the first error.
Result<std::vector<QueryResult>> run(const DemoDb& db, std::string_view script,
                                     std::uint32_t max_rows);

/// A column of the select list, under the name the result gives it.
struct Picked {
  std::string_view column;
  std::string_view alias = {};
};

/// No `columns` stands for all of them. The sort key may name a column of the table, an alias of
/// the list or a position in it.
Result<QueryResult> select(const DemoDb& db, std::string_view table,
                           std::span<const Picked> columns, const Page& page);

}  // namespace quillet::backend::demo
