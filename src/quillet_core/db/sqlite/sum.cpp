#include "quillet_core/db/sqlite/sum.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include <sqlite3.h>

namespace quillet_core::db {
namespace {

/// What a group or a window frame holds so far. Integers add up exactly: a total of 128 bits can't
/// overflow before 2^64 rows. Beside them, every value adds to a floating-point total in the order
/// it comes, as in the engine's, which answers with that once any value wasn't an integer.
struct Total {
  /// The engine aligns a context to eight bytes only, so the exact total is kept as its bytes.
  unsigned char exact_bytes[sizeof(__int128)];
  double rough;
  std::int64_t count;
  /// Stays set once a value that isn't an integer was met, also after it left a frame.
  bool inexact;

  __int128 exact() const {
    __int128 value;
    std::memcpy(&value, exact_bytes, sizeof value);
    return value;
  }
  void set_exact(__int128 value) { std::memcpy(exact_bytes, &value, sizeof value); }
};
static_assert(alignof(Total) <= 8);

/// The context is zeroed when the engine makes it, which is a total of nothing.
Total* total_of(sqlite3_context* context, bool make) {
  return static_cast<Total*>(sqlite3_aggregate_context(context, make ? sizeof(Total) : 0));
}

void add(sqlite3_context* context, sqlite3_value* value, int sign) {
  Total* total = total_of(context, true);
  if (!total) return sqlite3_result_error_nomem(context);
  // Text that reads as a number counts as that number, other text and blobs as what they begin
  // with, which makes the sum inexact.
  const int kind = sqlite3_value_numeric_type(value);
  if (kind == SQLITE_NULL) return;
  total->count += sign;
  if (kind == SQLITE_INTEGER) {
    const std::int64_t number = sqlite3_value_int64(value);
    total->set_exact(total->exact() + sign * static_cast<__int128>(number));
    total->rough += sign * static_cast<double>(number);
  } else {
    total->inexact = true;
    total->rough += sign * sqlite3_value_double(value);
  }
}

void answer(sqlite3_context* context) {
  // A group of no rows has no context; an empty frame has one that counts nothing.
  const Total* total = total_of(context, false);
  if (!total || total->count == 0) return sqlite3_result_null(context);
  if (total->inexact) return sqlite3_result_double(context, total->rough);
  const __int128 exact = total->exact();
  if (exact < std::numeric_limits<std::int64_t>::min() ||
      exact > std::numeric_limits<std::int64_t>::max()) {
    return sqlite3_result_error(context, "integer overflow", -1);
  }
  sqlite3_result_int64(context, static_cast<std::int64_t>(exact));
}

}  // namespace

int define_exact_sum(sqlite3* handle) {
  // Innocuous, so that views and triggers may call it where the schema isn't trusted.
  return sqlite3_create_window_function(
      handle, "sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
      [](sqlite3_context* context, int, sqlite3_value** values) { add(context, values[0], 1); },
      answer, answer,
      [](sqlite3_context* context, int, sqlite3_value** values) { add(context, values[0], -1); },
      nullptr);
}

}  // namespace quillet_core::db
