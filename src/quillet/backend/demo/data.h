// The sample databases. The same arguments give the same rows, on every machine.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quillet_core/db/table_request.h"
#include "quillet_core/value.h"
#include "quillet_policy/schema.h"

namespace quillet::backend::demo {

struct DemoDb {
  quillet_policy::schema::SchemaInfo schema;
  /// By bare table name. A row has one value for each column.
  std::map<std::string, std::vector<quillet_core::value::Row>, std::less<>> rows;

  /// By bare name, exactly; null if there is none.
  const quillet_policy::schema::TableInfo* table(std::string_view name) const;
};

/// The row that an insert of `values` adds to a table of `rows`: the next id in its first column,
/// if it has any, and what the values name.
quillet_core::value::Row inserted_row(const quillet_policy::schema::TableInfo& table,
                                      const std::vector<quillet_core::value::Row>& rows,
                                      const quillet_core::db::ColumnValues& values);

/// Marsaglia's 64-bit xorshift generator. The seed must not be 0.
class Xorshift {
 public:
  explicit Xorshift(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    return state_ ^= state_ << 17;
  }
  std::int64_t below(std::int64_t bound) { return next() % bound; }

  template <std::size_t count>
  std::string pick(const char* const (&choices)[count]) {
    return choices[below(count)];
  }

 private:
  std::uint64_t state_;
};

/// An online shop, at full size for a `divisor` of 1 and at a quarter for 4.
DemoDb shop(std::optional<std::string> schema, std::uint64_t seed, int divisor);

/// Events and sessions.
DemoDb analytics();

}  // namespace quillet::backend::demo
