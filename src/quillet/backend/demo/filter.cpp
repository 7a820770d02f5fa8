/*
 * Parses a small subset of SQL conditions and tests rows against them. Filter::parse() cuts the
 * text at AND with split_ci(), and parse_condition() turns each piece into a column index, a test
 * function and a literal value, so accepts() needs no parsing or name lookup for a row. The tests
 * rest on compare(), which orders two values of whatever types, or on like().
 */
#include "quillet/backend/demo/filter.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/number.h"
#include "base/try.h"
#include "base/utf8.h"

namespace quillet::backend::demo {
namespace {

using base::utf8::trim;
using quillet_policy::schema::TableInfo;

// The type follows from the spelling: `42` is a whole number, `4.5` a double, `'42'` text. An
// unquoted word that is none of these becomes text too, so `plan = team` works without quotes.
Value literal(std::string_view text) {
  if (text.size() >= 2 && text.starts_with('\'') && text.ends_with('\'')) {
    std::string value(text.substr(1, text.size() - 2));
    // Turns each doubled quote into one, so `'it''s'` gives it's. Stepping past the quote that was
    // kept stops it from pairing with the next one.
    for (std::size_t at = 0; (at = value.find("''", at)) != std::string::npos; ++at)
      value.erase(at, 1);
    return value;
  }
  const std::string lower = base::ascii::to_lower(text);
  if (lower == "true" || lower == "false") return lower == "true";
  if (lower == "null") return {};
  // Tried before double, so that whole numbers keep all their digits.
  if (const auto whole = base::parse_number<std::int64_t>(text)) return *whole;
  if (const auto number = base::parse_number<double>(text)) return *number;
  return std::string(text);
}

// Gives nothing for values that aren't numbers, booleans among them, which compare() then handles
// as text.
std::optional<double> as_number(const Value& value) {
  if (const auto* whole = value.get_if<std::int64_t>()) return static_cast<double>(*whole);
  const auto* number = value.get_if<double>();
  return number ? std::optional(*number) : std::nullopt;
}

// Only "%" is a wildcard.
bool like(const Value& cell, const Value& literal) {
  if (cell.is_null()) return false;
  // NULL was ruled out above, so display() has a text to give. Both sides are lower-cased, so the
  // match ignores case.
  const std::string lower_text = base::utf8::to_lower(*cell.display());
  const std::string lower_pattern = base::utf8::to_lower(literal.display().value_or(""));
  std::string_view text = lower_text, pattern = lower_pattern;
  if (!pattern.contains('%')) return text == pattern;

  // Takes the pattern one piece at a time, up to each "%", and finds the piece at its first place
  // in the remaining text. The first piece must stand at the very start. With `a%c` and "abc", "a"
  // is found at 0, "bc" remains, and the end check below accepts it.
  for (std::size_t wildcard, pieces = 0; (wildcard = pattern.find('%')) != std::string_view::npos;
       ++pieces) {
    const std::size_t at = text.find(pattern.substr(0, wildcard));
    if (at == std::string_view::npos || (pieces == 0 && at != 0)) return false;
    // Drops the matched text as well, so that two pieces can't share characters: `a%a` doesn't
    // match "a".
    text.remove_prefix(at + wildcard);
    pattern.remove_prefix(wildcard + 1);
  }
  return text.ends_with(pattern);
}

// Makes a plain function from each ordering test, so the operator table can hold function
// pointers. A NULL cell fails all of these, `<>` included, as in SQL.
template <bool (*test)(std::partial_ordering)>
bool compares(const Value& cell, const Value& literal) {
  return !cell.is_null() && test(compare(cell, literal));
}

}  // namespace

std::vector<std::string_view> split_ci(std::string_view text, std::string_view needle) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool in_quotes = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A doubled quote flips this twice, so text after `''` still counts as quoted.
    in_quotes ^= text[at] == '\'';
    // `at < start` skips the rest of a needle just matched, so matches never overlap.
    if (in_quotes || at < start ||
        !base::ascii::equal_ignoring_case(text.substr(at, needle.size()), needle))
      continue;
    pieces.push_back(text.substr(start, at - start));
    start = at + needle.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string_view last_name_part(std::string_view reference) {
  reference = trim(reference);
  // Without a dot, rfind() gives npos, and adding 1 wraps it to 0, so nothing is removed.
  reference.remove_prefix(reference.rfind('.') + 1);
  while (reference.starts_with('"')) reference.remove_prefix(1);
  while (reference.ends_with('"')) reference.remove_suffix(1);
  return reference;
}

Result<std::size_t> find_column(const TableInfo& table, std::string_view reference) {
  const std::string_view name = last_name_part(reference);
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (base::ascii::equal_ignoring_case(table.columns[i].name, name)) return i;
  }
  return std::unexpected(fmt::format("column \"{}\" does not exist", name));
}

std::weak_ordering compare(const Value& a, const Value& b) {
  // false orders before true, so NULL comes last, and two NULLs are equal.
  if (a.is_null() || b.is_null()) return a.is_null() <=> b.is_null();
  // Whole numbers are compared as they are, because a double can't tell all of them apart above
  // 2^53.
  if (const auto *x = a.get_if<std::int64_t>(), *y = b.get_if<std::int64_t>(); x && y)
    return *x <=> *y;
  // Builds a weak ordering from two bools, as doubles themselves give only a partial one. For 2
  // and 2.5 it compares false with true, which is less.
  if (const auto x = as_number(a), y = as_number(b); x && y) return (*x > *y) <=> (*x < *y);
  return *a.display() <=> *b.display();
}

// Blank pieces are skipped, so an empty text gives a filter with no conditions, which accepts
// every row.
Result<Filter> Filter::parse(const TableInfo& table, std::string_view text) {
  Filter filter;
  for (std::string_view part : split_ci(text, " and ")) {
    if (trim(part).empty()) continue;
    TRY_ASSIGN(Condition condition, parse_condition(table, trim(part)));
    filter.conditions_.push_back(std::move(condition));
  }
  return filter;
}

Result<Filter::Condition> Filter::parse_condition(const TableInfo& table, std::string_view text) {
  struct Operator {
    std::string_view text;
    decltype(Condition::holds) holds;
    bool is_postfix = false;
  };
  // Tried from the top, so an operator must stand before any shorter one it contains. If `=` came
  // before `>=`, `a >= 5` would be cut into the column `a >` and the value 5.
  static constexpr Operator operators[] = {
      {" is not null", [](const Value& cell, const Value&) { return !cell.is_null(); }, true},
      {" is null", [](const Value& cell, const Value&) { return cell.is_null(); }, true},
      {" like ", like},
      {">=", compares<std::is_gteq>},
      {"<=", compares<std::is_lteq>},
      {"<>", compares<std::is_neq>},
      {"!=", compares<std::is_neq>},
      {"=", compares<std::is_eq>},
      {">", compares<std::is_gt>},
      {"<", compares<std::is_lt>},
  };
  // ASCII lower-casing keeps the length, so positions found in `lower` also hold in `text`, from
  // which the literal is taken with its case intact.
  const std::string lower = base::ascii::to_lower(text);
  for (const Operator& op : operators) {
    const std::size_t at = op.is_postfix ? lower.rfind(op.text) : lower.find(op.text);
    if (at == std::string::npos || (op.is_postfix && !lower.ends_with(op.text))) continue;
    TRY_ASSIGN(const std::size_t column, find_column(table, text.substr(0, at)));
    // After a postfix operator there is no text left, and its test ignores the literal.
    return Condition{column, op.holds, literal(trim(text.substr(at + op.text.size())))};
  }
  return std::unexpected(
      fmt::format("the demo filter understands `column = value` (and <, >, LIKE, IS NULL) joined "
                  "by AND, not `{}`",
                  text));
}

// The row must come from the table that the filter was parsed for, since columns are kept as
// indexes.
bool Filter::accepts(const quillet_core::value::Row& row) const {
  return std::ranges::all_of(conditions_, [&](const Condition& condition) {
    return condition.holds(row[condition.column], condition.literal);
  });
}

}  // namespace quillet::backend::demo
