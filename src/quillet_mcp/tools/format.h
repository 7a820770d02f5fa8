#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "quillet_core/value.h"

namespace quillet_mcp::format {

/// The most of a cell's text form that an answer shows, in characters.
inline constexpr std::size_t longest_cell = 8192;
/// The most bytes that an answer takes, all its statements' rows together.
inline constexpr std::size_t answer_budget = 200 * 1024;

/// The answer to a query. Long cells are cut, rows are dropped to stay under `max_bytes`, and notes
/// tell the agent what it is missing.
std::string results_json(std::span<const quillet_core::value::QueryResult> results, bool approved,
                         std::size_t max_bytes);

}  // namespace quillet_mcp::format
