#include "quillet_core/db/sql.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "quillet_data/quote.h"

namespace quillet_core::db::sql {

using quillet_data::quote_ident;
using quillet_data::quote_table;

std::string browse(Dialect dialect, const TableId& table, const Page& page,
                   std::uint64_t row_count) {
  std::string text = "SELECT * FROM " + quote_table(dialect, table);
  if (const auto filter = page.filter ? base::utf8::trim(*page.filter) : ""; !filter.empty()) {
    text += fmt::format(" WHERE ({}\n)", filter);  // The line break ends a trailing comment.
  }
  std::vector<std::string> order;
  if (page.sort) {
    order.push_back(fmt::format("{} {}", quote_ident(dialect, page.sort->column),
                                page.sort->ascending ? "ASC" : "DESC"));
  }
  for (const std::string& column : page.tiebreak) {
    if (!page.sort || column != page.sort->column) order.push_back(quote_ident(dialect, column));
  }
  if (!order.empty()) text += fmt::format(" ORDER BY {}", fmt::join(order, ", "));
  return text + fmt::format(" LIMIT {} OFFSET {}", row_count, page.offset);
}

Statement Builder::insert_row(const TableId& table, const ColumnValues& values) && {
  const std::string text = "INSERT INTO " + quote_table(dialect_, table);
  if (values.empty() && dialect_ != Dialect::MySql) return {text + " DEFAULT VALUES"};

  std::vector<std::string> names;
  std::vector<std::string> placeholders;
  for (const auto& [column, value] : values) {
    names.push_back(quote_ident(dialect_, column));
    placeholders.push_back(param(column, value));
  }
  return {fmt::format("{} ({}) VALUES ({})", text, fmt::join(names, ", "),
                      fmt::join(placeholders, ", ")),
          std::move(params_)};
}

Result<Statement> Builder::update_cell(const TableId& table, const ColumnValues& key,
                                       const std::string& column, const value::Value& value) && {
  return with_key("UPDATE " + quote_table(dialect_, table) + " SET " + equation(column, value),
                  key);
}

Result<Statement> Builder::delete_row(const TableId& table, const ColumnValues& key) && {
  return with_key("DELETE FROM " + quote_table(dialect_, table), key);
}

std::string Builder::param(const std::string& column, value::Value value) {
  value::Value& bound = params_.emplace_back(std::move(value));
  const auto type = types_.find(column);
  if (dialect_ == Dialect::Postgres) {
    if (type == types_.end()) return fmt::format("${}", params_.size());
    // An array is shown as a JSON list, and taken back in that form as well as in the server's.
    const auto* text = std::get_if<std::string>(&bound);
    if (type->second.ends_with("[]") && text && base::utf8::trim(*text).starts_with('[')) {
      return fmt::format(
          "CAST(ARRAY(SELECT e FROM json_array_elements_text(CAST(${} AS json)) WITH ORDINALITY "
          "AS a(e, n) ORDER BY n) AS {})",
          params_.size(), type->second);
    }
    return fmt::format("CAST(${} AS {})", params_.size(), type->second);
  }
  // A MySQL timestamp is shown with a "Z" that the server won't take back; an edit's session is in
  // UTC.
  auto* text = std::get_if<std::string>(&bound);
  if (type != types_.end() && type->second == "TIMESTAMP" && text && text->ends_with('Z')) {
    text->pop_back();
  }
  return "?";
}

std::string Builder::equation(const std::string& column, const value::Value& value) {
  return quote_ident(dialect_, column) + " = " + param(column, value);
}

Result<Statement> Builder::with_key(std::string text, const ColumnValues& key) {
  if (key.empty()) return fail(Error::Kind::Config, "the row has no primary key to identify it by");
  const char* joiner = " WHERE ";
  for (const auto& [column, value] : key) {
    text += std::exchange(joiner, " AND ") + equation(column, value);
  }
  return Statement{std::move(text), std::move(params_)};
}

}  // namespace quillet_core::db::sql
