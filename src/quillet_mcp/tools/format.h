#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillet_core/value.h"

namespace quillet_mcp::format {

/// The most of a cell's text form that an answer shows, in characters.
inline constexpr std::size_t longest_cell = 8192;
/// The most bytes that an answer takes, all its statements' rows together.
inline constexpr std::size_t answer_budget = 200 * 1024;

/// What an answer shows of a text longer than `longest_cell` characters: its start, and how many
/// bytes it had; none for a text that goes whole. `full_size` is that of a text whose start alone
/// was read.
std::optional<std::string> cut_text(std::string_view text,
                                    std::optional<std::uint64_t> full_size = std::nullopt);

/// The answer to a query. Long cells are cut, rows are dropped to stay under `max_bytes`, and notes
/// tell the agent what it is missing.
std::string results_json(std::span<const quillet_core::value::QueryResult> results, bool approved,
                         std::size_t max_bytes);

}  // namespace quillet_mcp::format
