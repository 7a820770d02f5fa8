// A PostgreSQL server's answers to the catalog reads that build a schema snapshot, and to the read
// of the types that edited values are cast to (catalog_answers.h says how the input is split).
// The guard then judges its probes against the snapshot (guard_probe.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog_answers.h"
#include "guard_probe.h"
#include "quillet_core/db/postgres/introspect.h"

namespace {

using namespace quillet_core;

/// A session whose every statement is answered from the input; the rest of its surface answers as
/// an idle session would.
class Answering final : public db::Connection {
 public:
  explicit Answering(std::string_view input) : rest_(input) {}

  db::DriverResult<> begin_guard(const db::Guard&) override { return {}; }
  db::DriverResult<> end_guard(db::Ending) override { return {}; }
  db::DriverResult<quillet_data::SchemaInfo> schema() override {
    return db::introspect::postgres(*this);
  }
  db::DriverResult<db::ColumnTypes> column_types(const quillet_data::TableId& table) override {
    return db::introspect::postgres_cast_types(*this, table);
  }
  quillet_data::DialectSettings dialect_settings() const override {
    return quillet_data::Dialect::Postgres;
  }
  bool in_transaction() const override { return false; }
  bool backslash_escapes() const override { return false; }
  bool is_intact() const override { return true; }
  bool is_quiet() const override { return true; }
  void sever() override {}
  bool cancel_statement() override { return true; }

 private:
  db::DriverResult<value::QueryResult> execute(const std::string&, std::span<const value::Value>,
                                               db::RowCap) override {
    return catalog_answers::next_answer(rest_);
  }

  std::string_view rest_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Answering connection({reinterpret_cast<const char*>(data), size});
  const auto schema = connection.schema();
  if (!schema) return 0;
  catalog_answers::check_snapshot(*schema);
  guard_probe::probe(*schema, quillet_data::Dialect::Postgres);
  if (!schema->tables().empty()) (void)connection.column_types(schema->tables().front().id);
  return 0;
}
