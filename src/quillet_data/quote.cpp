/*
 * Turns names into quoted SQL identifiers; a table's name and its schema are quoted apart, so that
 * a dot inside either stays part of that name.
 */
#include "quillet_data/quote.h"

namespace quillet_data {

std::string quote_ident(Dialect dialect, std::string_view name) {
  const char quote = dialect == Dialect::MySql ? '`' : '"';
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += quote;
  for (const char character : name) {
    // Outside MySQL, a"b becomes "a""b".
    if (character == quote) quoted += quote;
    quoted += character;
  }
  quoted += quote;
  return quoted;
}

std::string quote_table(Dialect dialect, const TableId& table) {
  std::string name = quote_ident(dialect, table.name);
  return table.schema ? quote_ident(dialect, *table.schema) + "." + name : name;
}

}  // namespace quillet_data
