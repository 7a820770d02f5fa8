// An integer sum on SQLite whose answer follows the values alone, not the order they come in.
#pragma once

struct sqlite3;

namespace quillet_core::db {

/// Defines `sum` of one value on `handle`, in place of the engine's, as an aggregate and a window
/// function. The engine's fails once its running total of integers passes the 64-bit range, so
/// that whether it fails can follow the order of the rows, which an index over a protected column
/// sets. This one adds integers exactly and fails only when the total, or a window frame's, is out
/// of range; in all else it answers as the engine's does. Gives the engine's status.
int define_exact_sum(sqlite3* handle);

}  // namespace quillet_core::db
