// Just enough SQL for the demo: SELECT of columns from one table, with conditions joined by AND,
// one sort key and a limit, or of literals alone. The one join it answers is the SQL tab's sample
// query, paid orders by customer, however it is spaced or cased and with any LIMIT; every other
// join is refused, as is a SELECT it can't run exactly. Nothing ever changes the data: a write
// reports one row affected and any other statement none, as if it had run.
#pragma once

#include <span>
#include <string_view>

#include "quillet/backend/demo/data.h"
#include "quillet/backend/types.h"
#include "quillet_data/dialect.h"

namespace quillet::backend::demo {

/// One result for each statement of the script up to the first that fails, and its error, which
/// says which statement it was. The script is read as a server of `dialect` reads it: its
/// comments, quotes and names.
SqlRun run(const DemoDb& db, std::string_view script, std::uint32_t max_rows,
           quillet_data::Dialect dialect = quillet_data::Dialect::Postgres);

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
