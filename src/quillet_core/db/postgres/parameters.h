// Values as libpq binds them to a statement's placeholders.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "quillet_core/db/connection.h"
#include "quillet_core/value.h"

namespace quillet_core::db::postgres {

/// Text that the server reads as the placeholder's type, or raw bytes.
class Parameters {
 public:
  static DriverResult<Parameters> of(std::span<const value::Value> values);

  bool empty() const { return texts_.empty(); }

  /// The extended protocol takes only one statement, whatever the text holds.
  bool send(PGconn* handle, const std::string& sql) const;
  /// Runs the statement that the session holds under `name` with these values.
  bool send_prepared(PGconn* handle, const char* name) const;

 private:
  std::vector<const char*> values() const;

  std::vector<std::optional<std::string>> texts_;
  std::vector<Oid> types_;
  std::vector<int> formats_;
  std::vector<int> lengths_;
};

}  // namespace quillet_core::db::postgres
