#include "quillet_core/db/sql.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/number.h"
#include "base/utf8.h"
#include "quillet_data/quote.h"

namespace quillet_core::db::sql {

using quillet_data::quote_ident;
using quillet_data::quote_table;

namespace {

/// The names MySQL's columns of text go by in a result.
constexpr std::array<std::string_view, 8> kMySqlText = {
    "CHAR", "VARCHAR", "TINYTEXT", "TEXT", "MEDIUMTEXT", "LONGTEXT", "ENUM", "SET"};

/// PostgreSQL's types that have no equality, or one that holds different values equal: boxes of
/// the same area, say, or a day and 24 hours.
constexpr std::array<std::string_view, 10> kPostgresWithoutEquality = {
    "json", "xml", "point", "line", "lseg", "box", "path", "polygon", "circle", "interval"};

/// MySQL's types that make a value of a text by a rule of their own, and make the same of the text
/// that they are compared with: a year of two digits, bits from a text's bytes.
bool converts_text(std::string_view type, const value::Value& value) {
  return type == "YEAR" || (type == "BIT" && !value.get_if<value::Bytes>());
}

/// PostgreSQL's types of text, whose column may have a collation that holds different texts equal.
constexpr std::array<std::string_view, 4> kPostgresText = {"text", "character varying", "character",
                                                           "name"};

/// The type that keeps what a PostgreSQL column of this type drops from the text it reads.
std::optional<std::string_view> widened(std::string_view type) {
  if (type == "money") return "numeric";
  if (type == "date") return "timestamp";
  if (type == "timestamp without time zone") return "timestamp with time zone";
  if (type == "time without time zone") return "time with time zone";
  return std::nullopt;
}

/// The columns of binary floating point, which keep a number as the nearest that they can name.
bool binary_float(Dialect dialect, std::string_view type) {
  if (dialect == Dialect::Postgres) return type == "real" || type == "double precision";
  return dialect == Dialect::MySql && (type == "FLOAT" || type == "DOUBLE");
}

bool single_precision(Dialect dialect, std::string_view type) {
  return type == (dialect == Dialect::Postgres ? "real" : "FLOAT");
}

/// A number as a text that no double names, such as one of twenty digits, which a column of
/// binary floating point, or SQLite's affinity, stores as its nearest double.
bool unnamed_number(const value::Value& value) {
  const auto* text = value.get_if<std::string>();
  if (!text) return false;
  const std::string_view trimmed = base::utf8::trim(*text);
  const auto number = base::parse_number<double>(trimmed);
  return number && !base::names_decimal(*number, trimmed);
}

/// Whether a column of binary floating point keeps `value` as it was meant, rather than the
/// nearest number it can name: a double named in single precision, or a text that a double names.
bool kept_as_meant(const value::Value& value, bool single) {
  if (unnamed_number(value)) return false;
  if (!single) return true;
  if (const auto* text = value.get_if<std::string>()) {
    const std::string_view trimmed = base::utf8::trim(*text);
    const auto number = base::parse_number<double>(trimmed);
    return !number || base::names_decimal(static_cast<float>(*number), trimmed);
  }
  if (const double* number = value.get_if<double>())
    return base::names_decimal(static_cast<float>(*number), base::float_text(*number));
  if (const std::int64_t* number = value.get_if<std::int64_t>())
    return base::names_decimal(static_cast<float>(*number), std::to_string(*number));
  return true;
}

struct OrderColumn {
  const std::string& name;
  bool ascending;
  bool never_null;
};

// The sort column, then the tiebreak's columns, each once; all turned round for a backward page.
std::vector<OrderColumn> order_of(const Page& page) {
  std::vector<OrderColumn> order;
  const auto add = [&](const std::string& column, bool ascending) {
    order.push_back(
        {column, ascending != page.backward, std::ranges::count(page.never_null, column) > 0});
  };
  if (page.sort) add(page.sort->column, page.sort->ascending);
  for (const std::string& column : page.tiebreak) {
    if (!page.sort || column != page.sort->column) add(column, true);
  }
  return order;
}

std::string where_filter(const std::optional<std::string>& filter) {
  const auto trimmed = filter ? base::utf8::trim(*filter) : "";
  // The line break ends a trailing comment.
  return trimmed.empty() ? "" : fmt::format(" WHERE ({}\n)", trimmed);
}

// PostgreSQL sorts NULL above every value, MySQL and SQLite below. Either way a descending order
// is the ascending one turned round, NULLs included.
bool nulls_last(Dialect dialect, const OrderColumn& column) {
  return column.ascending == (dialect == Dialect::Postgres);
}

}  // namespace

std::string count_rows(Dialect dialect, const TableId& table,
                       const std::optional<std::string>& filter) {
  return "SELECT COUNT(*) FROM " + quote_table(dialect, table) + where_filter(filter);
}

Result<Statement> Builder::browse(const TableId& table, const Page& page,
                                  std::uint64_t row_count) && {
  const std::vector<OrderColumn> order = order_of(page);
  if (!page.seek.empty() && page.seek.size() != order.size()) {
    return fail(Error::Kind::Config,
                fmt::format("a page can't follow a row by {} values in an order of {} columns",
                            page.seek.size(), order.size()));
  }
  if (page.backward && order.empty()) {
    return fail(Error::Kind::Config, "rows in no order can't be read from their end");
  }
  std::string text = "SELECT * FROM " + quote_table(dialect_, table);
  const std::string filter = where_filter(page.filter);
  text += filter;
  if (!page.seek.empty()) {
    text += (filter.empty() ? " WHERE (" : " AND (") + seek_condition(page) + ")";
  }
  std::vector<std::string> terms;
  for (const OrderColumn& column : order) {
    std::string term = quote_ident(dialect_, column.name);
    // A forward tiebreak's ascending order goes without saying.
    if (page.backward || (page.sort && &column.name == &page.sort->column)) {
      term += column.ascending ? " ASC" : " DESC";
    }
    terms.push_back(std::move(term));
  }
  if (!terms.empty()) text += fmt::format(" ORDER BY {}", fmt::join(terms, ", "));
  text += fmt::format(" LIMIT {} OFFSET {}", row_count, page.offset);
  return Statement{std::move(text), std::move(params_)};
}

// The rows past the sought one: past it in the first column, or level with it there and past it
// in the rest. Where the first column can't be NULL past it, a plain bound leads, which an index
// on that column serves.
std::string Builder::seek_condition(const Page& page) {
  const std::vector<OrderColumn> order = order_of(page);
  const auto past = [&](std::size_t at) -> std::string {
    const OrderColumn& column = order[at];
    const std::string name = quote_ident(dialect_, column.name);
    const bool nulls_follow = nulls_last(dialect_, column) && !column.never_null;
    if (page.seek[at].is_null()) return nulls_last(dialect_, column) ? "" : name + " IS NOT NULL";
    const std::string bound =
        name + (column.ascending ? " > " : " < ") + compared(column.name, page.seek[at]);
    return nulls_follow ? fmt::format("({} OR {} IS NULL)", bound, name) : bound;
  };
  const auto level = [&](std::size_t at) { return equation(order[at].name, page.seek[at]); };

  std::string lead;
  const OrderColumn& first = order.front();
  if (!page.seek.front().is_null() && (!nulls_last(dialect_, first) || first.never_null)) {
    lead = fmt::format("{} {} {} AND ", quote_ident(dialect_, first.name),
                       first.ascending ? ">=" : "<=", compared(first.name, page.seek.front()));
  }
  // Written from the first column on, since MySQL and SQLite number placeholders by place.
  std::string condition;
  std::size_t open = 0;
  for (std::size_t at = 0; at < order.size(); ++at) {
    const std::string beyond = past(at);
    const bool last = at + 1 == order.size();
    if (!beyond.empty()) condition += beyond + (last ? "" : " OR ");
    if (last) break;
    condition += "(" + level(at) + " AND (";
    ++open;
  }
  if (condition.empty() || condition.ends_with("(")) condition += "1 = 0";
  for (; open > 0; --open) condition += "))";
  return lead + "(" + condition + ")";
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
  const std::string set = quote_ident(dialect_, column) + " = " + param(column, value);
  return with_key("UPDATE " + quote_table(dialect_, table) + " SET " + set, key);
}

Result<Statement> Builder::delete_row(const TableId& table, const ColumnValues& key) && {
  return with_key("DELETE FROM " + quote_table(dialect_, table), key);
}

Result<Statement> Builder::find_row(const TableId& table, const ColumnValues& key) && {
  return with_key("SELECT 1 FROM " + quote_table(dialect_, table), key);
}

Result<Statement> Builder::holds_value(const TableId& table, const ColumnValues& key,
                                       const std::string& column, const value::Value& value) && {
  const std::string test = holds(column, value);
  return with_key(fmt::format("SELECT {} FROM {}", test, quote_table(dialect_, table)), key);
}

Result<Statement> Builder::holds_values(const TableId& table, const ColumnValues& key,
                                        const std::optional<std::string>& counted,
                                        const ColumnValues& values) && {
  std::vector<std::string> tests;
  for (const auto& [column, value] : values) tests.push_back("(" + holds(column, value) + ")");
  std::string text =
      fmt::format("SELECT {} FROM {}", fmt::join(tests, " AND "), quote_table(dialect_, table));
  const std::string also =
      counted ? quote_ident(dialect_, *counted) + " = " + counted_value(table, *counted) : "";
  return with_key(std::move(text), key, also);
}

// The session's own count, which an insert's trigger that adds rows elsewhere leaves alone. A
// PostgreSQL column is counted by the sequence it owns, serial or identity; one whose default
// draws from a sequence it doesn't own, by the last number the session drew from any.
std::string Builder::counted_value(const TableId& table, const std::string& column) {
  switch (dialect_) {
    case Dialect::Postgres: {
      params_.emplace_back(quote_table(dialect_, table));
      params_.emplace_back(column);
      return fmt::format(
          "COALESCE(currval(pg_get_serial_sequence(CAST(${} AS text), CAST(${} AS text))), "
          "lastval())",
          params_.size() - 1, params_.size());
    }
    case Dialect::MySql: return "LAST_INSERT_ID()";
    case Dialect::Sqlite: return "last_insert_rowid()";
  }
  std::unreachable();
}

std::string Builder::holds(const std::string& column, const value::Value& value) {
  // Compared in the column's own type, such a value would read as the number that stands for it.
  if (const auto type = types_.find(column);
      type != types_.end() && binary_float(dialect_, type->second) &&
      !kept_as_meant(value, single_precision(dialect_, type->second)))
    return "FALSE";
  const std::string name = quote_ident(dialect_, column);
  std::string test;
  switch (dialect_) {
    // Compared in the column's type, since the column's own length or scale may round a value of
    // its base type. A type without equality is compared in its text form, which every type has.
    case Dialect::Postgres: {
      const auto type = types_.find(column);
      std::string_view base = type == types_.end() ? "" : std::string_view(type->second);
      while (base.ends_with("[]")) base.remove_suffix(2);
      // Such a column drops, as it reads a value, what its wider type would keep, so the two are
      // compared in that: cents past the second, a time of day typed with a date, a zone with a
      // time.
      if (const auto wider = widened(base); wider && base.size() == type->second.size()) {
        params_.push_back(value);
        test = fmt::format("CAST({0} AS {1}) IS NOT DISTINCT FROM CAST(${2} AS {1})", name, *wider,
                           params_.size());
        break;
      }
      // Text is compared to the byte, whatever the column's collation overlooks.
      const std::string meant = compared(column, value);
      if (std::ranges::find(kPostgresWithoutEquality, base) != kPostgresWithoutEquality.end()) {
        test = fmt::format(R"(CAST({} AS text) COLLATE "C" IS NOT DISTINCT FROM CAST({} AS text))",
                           name, meant);
      } else {
        const bool text = std::ranges::find(kPostgresText, base) != kPostgresText.end();
        test =
            fmt::format("{}{} IS NOT DISTINCT FROM {}", name, text ? R"( COLLATE "C")" : "", meant);
      }
      break;
    }
    // A string compared with a number or a date is read as one, as a SET would take it. Text is
    // compared to the byte, whatever the column's collation overlooks, trailing spaces too, which
    // a PAD SPACE collation does. A type that reads a text by a rule of its own would read the
    // value compared the same way, so both are compared as plain numbers: the year 1999 is not the
    // 99 typed.
    case Dialect::MySql: {
      const auto type = types_.find(column);
      const std::string_view type_name =
          type == types_.end() ? std::string_view() : std::string_view(type->second);
      if (converts_text(type_name, value)) {
        test = fmt::format("({} + 0) <=> ({} + 0)", name, param(column, value));
        break;
      }
      const bool textual = std::ranges::find(kMySqlText, type_name) != kMySqlText.end();
      const std::string meant = compared(column, value);
      test = fmt::format("{} <=> {}{}", name, meant, textual ? " COLLATE utf8mb4_bin" : "");
      if (textual) {
        params_.push_back(value);
        test += fmt::format(" AND CHAR_LENGTH({}) <=> CHAR_LENGTH(?)", name);
      }
      break;
    }
    // Compared with a column, the value takes the column's affinity, as it does when stored; a
    // number that no double names is kept as typed only where it stayed a text. Text is compared
    // to the byte, whatever the column's collation overlooks.
    case Dialect::Sqlite:
      test = fmt::format("{} IS {} COLLATE BINARY", name, compared(column, value));
      if (unnamed_number(value)) test += fmt::format(" AND typeof({}) <> 'real'", name);
      break;
  }
  return test;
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

// MySQL compares a FLOAT column with a number in double precision, and a BIT column, which the
// grid reads as bytes and a SET takes bytes for, as a number: bytes beside it are read as the
// digits of a decimal number, so a BIT key found no row and a seek past a BIT sort went wrong. A
// value is made what the column holds: a single-precision number, or the number its bytes spell.
std::string Builder::compared(const std::string& column, value::Value value) {
  std::string placeholder = param(column, std::move(value));
  const auto type = types_.find(column);
  if (dialect_ != Dialect::MySql || type == types_.end()) return placeholder;
  if (type->second == "FLOAT") return "CAST(" + placeholder + " AS FLOAT)";
  if (type->second == "BIT") return "CAST(CONV(HEX(" + placeholder + "), 16, 10) AS UNSIGNED)";
  return placeholder;
}

std::string Builder::equation(const std::string& column, const value::Value& value) {
  // SQLite lets a key of several columns hold NULL, which no value equals.
  if (value.is_null()) return quote_ident(dialect_, column) + " IS NULL";
  return quote_ident(dialect_, column) + " = " + compared(column, value);
}

Result<Statement> Builder::with_key(std::string text, const ColumnValues& key,
                                    const std::string& also) {
  if (key.empty() && also.empty())
    return fail(Error::Kind::Config, "the row has no primary key to identify it by");
  const char* joiner = " WHERE ";
  for (const auto& [column, value] : key) {
    text += std::exchange(joiner, " AND ") + equation(column, value);
  }
  if (!also.empty()) text += joiner + also;
  return Statement{std::move(text), std::move(params_)};
}

}  // namespace quillet_core::db::sql
