// Just enough SQL for the demo: SELECT from one table, with conditions joined by AND, one sort key
// and a limit. Anything else gets a plausible fixed answer, and nothing ever changes the data.
#pragma once

#include <span>
#include <string_view>

#include "quillet/backend/backend.h"
#include "quillet/backend/demo/data.h"

namespace quillet::backend::demo {

/// One result for each statement of the script, or the first error.
Result<std::vector<QueryResult>> run(const DemoDb& db, std::string_view script,
                                     std::uint32_t max_rows);

/// No `columns` stands for all of them.
Result<QueryResult> select(const DemoDb& db, std::string_view table,
                           std::span<const std::string_view> columns, const Page& page);

}  // namespace quillet::backend::demo
