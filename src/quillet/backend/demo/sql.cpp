#include "quillet/backend/demo/sql.h"

#include <algorithm>
#include <numeric>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/number.h"
#include "base/try.h"
#include "base/utf8.h"
#include "quillet/backend/demo/filter.h"

namespace quillet::backend::demo {
namespace {

using base::utf8::trim;
using quillet_core::value::Row;

std::string with_single_blanks(std::string_view text) {
  std::string result;
  for (base::utf8::Char c : base::utf8::Chars(text = trim(text))) {
    if (!base::utf8::is_white_space(c.code)) {
      result += text.substr(c.offset, c.size);
    } else if (!result.ends_with(' ')) {
      result += ' ';
    }
  }
  return result;
}

std::string_view first_word(std::string_view text) {
  return text.substr(0, text.find(' '));
}

std::uint32_t capped_limit(std::string_view text, std::uint32_t max_rows) {
  return std::min<std::uint64_t>(base::parse_number<std::uint64_t>(trim(text)).value_or(max_rows),
                                 max_rows);
}

// Cuts a clause off the end of `body`, if its keyword is there exactly once.
std::optional<std::string_view> take_clause(std::string_view& body, std::string_view keyword) {
  const auto pieces = split_ci(body, keyword);
  if (pieces.size() != 2) return std::nullopt;
  body = pieces[0];
  return trim(pieces[1]);
}

// The answer to every join of users and orders: paid orders by customer.
QueryResult revenue(const DemoDb& db, std::uint32_t limit) {
  QueryResult result{.columns = {{"name", "TEXT"},
                                 {"email", "VARCHAR"},
                                 {"orders", "INT8"},
                                 {"revenue", "NUMERIC"}},
                     .elapsed_ms = 14};
  if (!db.rows.contains("orders")) return result;

  struct Spending {
    std::int64_t user = 0;
    std::int64_t orders = 0;
    double cents = 0;
  };
  std::map<std::int64_t, Spending> by_user;
  for (const Row& order : db.rows.at("orders")) {
    const auto *user = order[1].get_if<std::int64_t>(), *total = order[3].get_if<std::int64_t>();
    if (!user || !total || order[2] != Value(std::string("paid"))) continue;
    Spending& spending = by_user[*user];
    spending = {*user, spending.orders + 1, spending.cents + *total};
  }
  std::vector<Spending> ranking;
  for (const auto& [user, spending] : by_user) ranking.push_back(spending);
  std::ranges::stable_sort(ranking, std::greater(), &Spending::cents);
  ranking.resize(std::min<std::size_t>(ranking.size(), limit));

  const std::vector<Row>& users = db.rows.at("users");
  for (const Spending& spending : ranking) {
    const auto user =
        std::ranges::find_if(users, [&](const Row& row) { return row[0] == Value(spending.user); });
    if (user != users.end())
      result.rows.push_back({(*user)[1], (*user)[2], spending.orders, spending.cents / 100});
  }
  return result;
}

Result<QueryResult> select_from(const DemoDb& db, std::string_view head, std::string_view body,
                                std::uint32_t max_rows) {
  std::vector<std::string_view> columns;
  const std::string_view list = trim(head.substr(std::min<std::size_t>(head.size(), 6)));
  if (list != "*") columns = split_ci(list, ",");

  Page page{.limit = capped_limit(take_clause(body, " limit ").value_or(""), max_rows)};
  if (const auto order = take_clause(body, " order by ")) {
    page.sort = {std::string(first_word(*order)),
                 !base::ascii::to_lower(*order).ends_with(" desc")};
  }
  page.filter = take_clause(body, " where ");
  return select(db, last_name_part(first_word(trim(body))), columns, page);
}

Result<QueryResult> statement(const DemoDb& db, std::string_view written, std::uint32_t max_rows) {
  const std::string text = with_single_blanks(written);
  const std::string lower = base::ascii::to_lower(text);
  const std::string_view verb = first_word(lower);
  if (verb == "insert" || verb == "update" || verb == "delete")
    return QueryResult{.rows_affected = 1, .elapsed_ms = 3};
  if (verb != "select" && verb != "with") return QueryResult{.rows_affected = 0, .elapsed_ms = 5};

  if (lower.contains(" join ") && lower.contains("orders") && lower.contains("users")) {
    const std::size_t limit = lower.rfind("limit");
    return revenue(db, limit == std::string::npos
                           ? max_rows
                           : capped_limit(lower.substr(limit + 5), max_rows));
  }
  const auto pieces = split_ci(text, " from ");
  if (pieces.size() > 1) return select_from(db, pieces[0], pieces[1], max_rows);
  return QueryResult{
      .columns = {{"?column?", "INT4"}}, .rows = {Row{std::int64_t{1}}}, .elapsed_ms = 1};
}

}  // namespace

Result<std::vector<QueryResult>> run(const DemoDb& db, std::string_view script,
                                     std::uint32_t max_rows) {
  std::vector<QueryResult> results;
  for (std::string_view piece : split_ci(script, ";")) {
    if (trim(piece).empty()) continue;
    TRY_ASSIGN(QueryResult result, statement(db, piece, max_rows));
    results.push_back(std::move(result));
  }
  return results;
}

Result<QueryResult> select(const DemoDb& db, std::string_view name,
                           std::span<const std::string_view> columns, const Page& page) {
  const auto* table = db.table(name);
  if (!table) return std::unexpected(fmt::format("relation \"{}\" does not exist", name));

  TRY_ASSIGN(const Filter filter, Filter::parse(*table, page.filter.value_or("")));
  std::vector<const Row*> rows;
  for (const Row& row : db.rows.find(name)->second) {
    if (filter.accepts(row)) rows.push_back(&row);
  }
  if (page.sort) {
    TRY_ASSIGN(const std::size_t key, find_column(*table, page.sort->column));
    std::ranges::stable_sort(rows, [&](const Row* a, const Row* b) {
      const std::weak_ordering order = compare((*a)[key], (*b)[key]);
      return page.sort->ascending ? order < 0 : order > 0;
    });
  }

  std::vector<std::size_t> chosen(columns.empty() ? table->columns.size() : 0);
  std::iota(chosen.begin(), chosen.end(), 0);
  for (std::string_view column : columns) {
    TRY_ASSIGN(const std::size_t index, find_column(*table, column));
    chosen.push_back(index);
  }

  QueryResult result;
  for (std::size_t index : chosen) {
    result.columns.push_back(
        {table->columns[index].name, base::ascii::to_upper(table->columns[index].data_type)});
  }
  const auto rest = std::span(rows).subspan(std::min<std::uint64_t>(page.offset, rows.size()));
  for (const Row* row : rest.first(std::min<std::size_t>(rest.size(), page.limit))) {
    Row& cells = result.rows.emplace_back();
    for (std::size_t index : chosen) cells.push_back((*row)[index]);
  }
  result.truncated = rest.size() > page.limit;
  result.elapsed_ms = result.rows.size() / 40 + 2;
  return result;
}

}  // namespace quillet::backend::demo
