/*
 * Adds to each engine's `execute` what engines share: the check and timing around a statement, and
 * the choice of which rows its result keeps. For each row that arrives, a driver asks `next`, and
 * passes the row to `keep` only when told to. The byte total runs on from row to row and is never
 * reset, so a `RowKeeper` serves one statement.
 */
#include "quillet_core/db/connection.h"

#include <algorithm>

#include "base/try.h"

namespace quillet_core::db {

DriverResult<value::QueryResult> Connection::run(const std::string& sql,
                                                 std::span<const value::Value> params, RowCap cap) {
  // A driver that stopped at the NUL would run a different statement, perhaps without its WHERE.
  if (sql.contains('\0')) return driver_error("the statement contains a NUL character");
  const Clock::time_point start = Clock::now();
  TRY_ASSIGN(value::QueryResult result, execute(sql, params, cap));
  result.elapsed_ms = (Clock::now() - start) / std::chrono::milliseconds(1);
  return result;
}

DriverResult<> Connection::ping() {
  TRY(run("SELECT 1"));
  return {};
}

// Kept and counted rows both use up `max_rows`: with a cap of 100, 60 kept and 40 counted, the
// next row is past it. Exactly 100 rows leave `truncated` unset, since no further row arrives to
// ask.
RowKeeper::Next RowKeeper::next(value::QueryResult& result, const RowCap& cap) {
  if (result.rows.size() + result.rows_not_kept >= cap.max_rows) {
    result.truncated = true;
    return Next::PastCap;
  }
  // Tested before the row's size is known, so the row that crosses the limit is still kept.
  if (bytes_ >= cap.bytes) {
    ++result.rows_not_kept;
    return Next::Count;
  }
  return Next::Keep;
}

void RowKeeper::keep(value::QueryResult& result, const RowCap& cap, value::Row row,
                     std::span<const std::pair<std::size_t, std::uint64_t>> cut) {
  // The row's index is the size before it is appended, so this must come before the push.
  for (const auto& [column, full_size] : cut) {
    result.cut.push_back({result.rows.size(), column, full_size});
  }
  for (std::size_t column = 0; column < std::min(row.size(), cap.masks.size()); ++column) {
    const auto style = cap.masks[column];
    if (!style) continue;
    if (const auto text = row[column].display())
      row[column] = apply_mask(*style, *text, cap.hasher);
  }
  if (cap.bytes != std::numeric_limits<std::size_t>::max()) bytes_ += json_floor(row);
  result.rows.push_back(std::move(row));
}

// A lower bound, as escapes and longer values are ignored: the text `abc` and the number 12345
// give 3 + 5 + 1 = 9, where the JSON takes 13.
std::size_t RowKeeper::json_floor(const value::Row& row) {
  std::size_t size = 1 + row.size();  // The brackets and commas.
  for (const value::Value& cell : row) {
    if (const auto* text = cell.get_if<std::string>()) {
      size += text->size() + 2;
    } else if (const auto* bytes = cell.get_if<value::Bytes>()) {
      size += 2 * bytes->data.size() + 4;
    } else {
      size += 1;
    }
  }
  return size;
}

}  // namespace quillet_core::db
