// A MySQL server's answers to the catalog reads that build a schema snapshot, which the guard then
// judges agents' statements against (catalog_answers.h says how the input is split), here its
// probes (guard_probe.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog_answers.h"
#include "guard_probe.h"
#include "quillet_core/db/mysql/introspect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const quillet_core::db::introspect::CatalogRead read = [&](const std::string&) {
    return catalog_answers::next_answer(rest);
  };
  if (const auto schema = quillet_core::db::introspect::mysql(read)) {
    catalog_answers::check_snapshot(*schema);
    guard_probe::probe(*schema, quillet_data::Dialect::MySql);
  }
  return 0;
}
