// A MySQL server's answers to the catalog reads that build a schema snapshot, which the guard then
// judges agents' statements against. Each read is answered with the next part of the input: parts
// are split by 0x1E, rows by lines, cells by tabs; a cell "\N" is NULL, "#" and digits an integer,
// any other text; a part that starts with "!" is an error.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/number.h"
#include "quillet_core/db/mysql/introspect.h"

namespace {

using namespace quillet_core;

std::string_view take(std::string_view& text, char separator) {
  const std::size_t end = std::min(text.find(separator), text.size());
  const std::string_view taken = text.substr(0, end);
  text.remove_prefix(std::min(end + 1, text.size()));
  return taken;
}

value::Value cell_of(std::string_view text) {
  if (text == "\\N") return {};
  if (text.starts_with('#')) {
    if (const auto number = base::parse_number<std::int64_t>(text.substr(1))) return *number;
  }
  return std::string(text);
}

db::DriverResult<value::QueryResult> answer(std::string_view part) {
  if (part.starts_with('!')) return db::driver_error(std::string(part.substr(1)));
  value::QueryResult result;
  while (!part.empty()) {
    std::string_view line = take(part, '\n');
    value::Row& row = result.rows.emplace_back();
    while (!line.empty()) row.push_back(cell_of(take(line, '\t')));
  }
  for (const value::Row& row : result.rows) {
    while (result.columns.size() < row.size()) {
      result.columns.push_back({.name = "c" + std::to_string(result.columns.size())});
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const db::introspect::CatalogRead read = [&](const std::string&) {
    return answer(take(rest, '\x1e'));
  };
  (void)db::introspect::mysql(read);
  return 0;
}
