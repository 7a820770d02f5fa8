// The first byte picks the dialect (p, m or s, or a for MySQL in the ANSI mode without backslash
// escapes and with table names in any case); the rest is an agent's SQL. A run can hold the
// dialect still with --dialect=p, m, s or a, which libFuzzer passes over; the first byte is then
// ignored.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/fatal.h"
#include "quillet_policy/shop/shop.h"
#include "quillet_policy/sql/parser.h"
#include "quillet_policy/sql/printer.h"

namespace {

using namespace quillet_policy;
using model::Dialect;

std::optional<std::string> reprinted(std::string_view text,
                                     const model::DialectSettings& settings) try {
  sql::Arena arena;
  std::string printed;
  for (const sql::Statement& statement : sql::parse(text, settings, arena)) {
    printed += sql::print(statement, settings, 1 << 20) + ";";
  }
  return printed;
} catch (const verdict::Denial&) {
  return std::nullopt;
}

int fixed_dialect = -1;

int dialect_index(char letter) {
  return letter == 'p' ? 0 : letter == 'm' ? 1 : letter == 'a' ? 3 : 2;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    const std::string_view flag = (*argv)[i];
    if (flag.starts_with("--dialect=") && flag.size() == 11)
      fixed_dialect = dialect_index(flag[10]);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const schema::SchemaInfo schemas[] = {
      shop::snapshot(Dialect::Postgres), shop::snapshot(Dialect::MySql),
      shop::snapshot(Dialect::Sqlite), shop::snapshot(Dialect::MySql)};
  static const model::Policy policies[] = {shop::policy(schemas[0]), shop::policy(schemas[1]),
                                           shop::policy(schemas[2]), shop::policy(schemas[3])};
  static const model::DialectSettings settings[] = {
      Dialect::Postgres, Dialect::MySql, Dialect::Sqlite,
      model::mysql_settings("REAL_AS_FLOAT,PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ANSI,"
                            "NO_BACKSLASH_ESCAPES",
                            1)};
  const int index = fixed_dialect >= 0 ? fixed_dialect : dialect_index(static_cast<char>(data[0]));
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  if (const auto once = reprinted(text, settings[index]);
      once && reprinted(*once, settings[index]) != once) {
    base::fatal("printing is not a fixed point of parsing: " + *once);
  }
  const verdict::Verdict verdict = check(text, settings[index], policies[index], schemas[index]);
  if (const verdict::Plan* plan = shop::plan_of(verdict)) {
    for (const verdict::PlannedStatement& statement : plan->statements) {
      for (const auto* tables : {&statement.tables_read, &statement.tables_written}) {
        for (const model::TableId& table : *tables)
          base::require(table.name != "api_keys", "a plan reaches the hidden table");
      }
    }
  } else if (std::get<verdict::Denial>(verdict).reason.starts_with("the statement could not")) {
    base::fatal("a rewrite did not pass its own check");
  }
  return 0;
}
