#include "quillet_core/db/connection.h"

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

}  // namespace quillet_core::db
