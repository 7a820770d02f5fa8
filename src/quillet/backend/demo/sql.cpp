#include "quillet/backend/demo/sql.h"

#include <algorithm>
#include <numeric>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/number.h"
#include "base/try.h"
#include "base/utf8.h"
#include "quillet/backend/demo/filter.h"
#include "quillet/model/sample_query.h"
#include "quillet_core/db/script.h"
#include "quillet_data/lexical.h"
#include "quillet_data/quote.h"

namespace quillet::backend::demo {
namespace {

using base::utf8::trim;
using quillet_core::value::Row;
using quillet_policy::schema::TableInfo;

struct Token {
  enum class Kind : std::uint8_t { Word, Number, String, QuotedName, Punctuation };
  Kind kind = Kind::Word;
  /// As written.
  std::string_view text;
  /// What a string or a quoted name holds; none for a string whose escapes the demo doesn't read.
  std::optional<std::string> value = {};
  /// White space or a comment came before it.
  bool after_blank = false;
};

constexpr std::size_t npos = std::string_view::npos;

/// The text between the quotes that open and close `quoted`, a doubled closing quote standing for
/// itself; none where a backslash escapes, which the demo doesn't read.
std::optional<std::string> unquoted(std::string_view quoted, std::size_t opening, char closing,
                                    bool backslash_escapes) {
  std::string value(quoted.substr(opening + 1, quoted.size() - opening - 2));
  if (backslash_escapes && value.contains('\\')) return std::nullopt;
  const char pair[] = {closing, closing, '\0'};
  for (std::size_t at = 0; (at = value.find(pair, at)) != std::string::npos; ++at)
    value.erase(at, 1);
  return value;
}

/// A token that `quillet_data::token_size` found, of `length`, at the start of `rest`.
Token read_token(const quillet_data::LexicalTraits& traits, std::string_view rest,
                 std::size_t length) {
  const std::string_view text = rest.substr(0, length);
  const char first = text[0];
  using enum Token::Kind;
  if (first == '\'' || (first == '"' && traits.double_quoted_strings))
    return {String, text, unquoted(text, 0, first, traits.backslash_escapes)};
  if (first == '"' || first == '`') return {QuotedName, text, unquoted(text, 0, first, false)};
  if (first == '[' && traits.bracket_names)
    return {QuotedName, text, unquoted(text, 0, ']', false)};
  if (traits.escape_strings && (first == 'E' || first == 'e') && length > 1 && text[1] == '\'')
    return {String, text, unquoted(text, 1, '\'', true)};
  if (first == '$' && length > 1) {
    const std::size_t tag = text.find('$', 1) + 1;
    return {String, text, std::string(text.substr(tag, text.size() - 2 * tag))};
  }
  if (base::ascii::is_digit(first)) return {Number, text};
  if (quillet_data::starts_name(first)) return {Word, text};
  for (std::string_view pair : {"<=", ">=", "<>", "!=", "||", "::"}) {
    if (rest.starts_with(pair)) return {Punctuation, rest.substr(0, pair.size())};
  }
  return {Punctuation, text};
}

/// Splits a script as a server of `dialect` does, by the lexical table that the guard and the
/// script splitter read too: white space and comments separate words, and so does punctuation; a
/// quoted string or name is one token, whatever it holds.
struct Tokens {
  /// Those read before `error`, if reading stopped at one.
  std::vector<Token> tokens;
  /// Why the text after them can't be read, such as a quote that never closes.
  std::optional<std::string> error;
};

Tokens tokens(std::string_view script, quillet_data::Dialect dialect) {
  const quillet_data::LexicalTraits traits = quillet_data::lexical_traits(dialect);
  Tokens found;
  bool blank = false;
  for (std::string_view rest = script; !rest.empty();) {
    if (const std::size_t size = quillet_data::blank_size(traits, rest)) {
      if (size == npos && !traits.open_block_comment_ends_text) {
        found.error = "unterminated /* comment";
        break;
      }
      blank = true;
      rest.remove_prefix(std::min(size, rest.size()));
      continue;
    }
    const std::size_t length = quillet_data::token_size(traits, rest);
    if (length == npos) {
      const bool name =
          rest[0] == '`' || rest[0] == '[' || (rest[0] == '"' && !traits.double_quoted_strings);
      found.error = rest.starts_with("/*") ? std::string("unterminated /* comment")
                                           : fmt::format("unterminated quoted {} at or near \"{}\"",
                                                         name ? "identifier" : "string", rest);
      break;
    }
    Token token = read_token(traits, rest, length);
    token.after_blank = std::exchange(blank, false);
    rest.remove_prefix(token.text.size());
    found.tokens.push_back(std::move(token));
  }
  return found;
}

/// Punctuation that is written against its neighbours.
bool binds(const Token& token) {
  return token.kind == Token::Kind::Punctuation &&
         (token.text == "." || token.text == "(" || token.text == ")" || token.text == "," ||
          token.text == "::");
}

/// `value` as a standard string, with its quotes doubled.
std::string string_literal(std::string_view value) {
  std::string text = "'";
  for (char c : value) {
    if (c == '\'') text += c;
    text += c;
  }
  return text + "'";
}

/// The statement's tokens with one space wherever it had white space, and wherever a word meets
/// punctuation that is not written against it, so that `select*from t` reads `select * from t`.
/// Strings read as 'text' and quoted names as "name", however the dialect quoted them.
std::string joined(std::span<const Token> tokens) {
  std::string text;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (i > 0) {
      const Token& before = tokens[i - 1];
      const bool wordy =
          before.kind != Token::Kind::Punctuation || token.kind != Token::Kind::Punctuation;
      if (token.after_blank || (wordy && !binds(before) && !binds(token))) text += ' ';
    }
    if (token.kind == Token::Kind::String) {
      text += string_literal(token.value.value_or(""));
    } else if (token.kind == Token::Kind::QuotedName) {
      text += quillet_data::quote_ident(quillet_data::Dialect::Postgres, *token.value);
    } else {
      text += token.text;
    }
  }
  return text;
}

std::string_view first_word(std::string_view text) {
  return text.substr(0, text.find(' '));
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> found;
  for (std::string_view word : split_ci(trim(text), " ")) {
    if (!word.empty()) found.push_back(word);
  }
  return found;
}

std::unexpected<std::string> cannot_run(std::string_view what) {
  return std::unexpected(fmt::format(
      "the demo runs a SELECT of columns from one table, with WHERE, ORDER BY one column and "
      "LIMIT; it can't run {}",
      what));
}

// `name`, `name alias` or `name AS alias`: a column of the list, or the table with its alias.
std::optional<Picked> named(std::string_view text) {
  const std::vector<std::string_view> parts = words(text);
  const bool as = parts.size() == 3 && base::ascii::equal_ignoring_case(parts[1], "as");
  if (parts.empty() || parts.size() > 3 || (parts.size() == 3 && !as)) return std::nullopt;
  const auto plain = [](std::string_view name) {
    return std::ranges::all_of(name, [](char c) {
      return base::ascii::is_alnum(c) || c == '_' || c == '.' || c == '"' ||
             static_cast<unsigned char>(c) >= 0x80;
    });
  };
  if (!std::ranges::all_of(parts, plain) || base::ascii::is_digit(parts[0][0])) return std::nullopt;
  return Picked{parts[0], parts.size() > 1 ? parts.back() : std::string_view{}};
}

// Cuts a clause off the end of `body`, if its keyword is there exactly once.
std::optional<std::string_view> take_clause(std::string_view& body, std::string_view keyword) {
  const auto pieces = split_ci(body, keyword);
  if (pieces.size() != 2) return std::nullopt;
  body = pieces[0];
  return trim(pieces[1]);
}

// A table's rows; none when the sample holds none for it.
const std::vector<Row>& rows(const DemoDb& db, std::string_view table) {
  static const std::vector<Row> none;
  const auto found = db.rows.find(std::string(table));
  return found == db.rows.end() ? none : found->second;
}

/// What a token means, whatever its case or quoting: a quoted name is the same name as the same
/// letters in lower case unquoted, and a string is what it holds, however it was quoted.
std::pair<Token::Kind, std::string> meaning(const Token& token) {
  switch (token.kind) {
    case Token::Kind::Word: return {token.kind, base::ascii::to_lower(token.text)};
    case Token::Kind::QuotedName: return {Token::Kind::Word, token.value.value_or("")};
    case Token::Kind::String: return {token.kind, token.value.value_or(std::string(token.text))};
    default: return {token.kind, std::string(token.text)};
  }
}

/// Whether the statement is the sample join, with or without a LIMIT of its own (returned).
std::optional<std::optional<std::uint64_t>> sample_join_limit(std::span<const Token> statement) {
  // The sample query's own LIMIT and semicolon are left to the statement.
  static const std::vector<Token> sample = [] {
    std::vector<Token> all = tokens(model::sample_query, quillet_data::Dialect::Postgres).tokens;
    all.resize(all.size() - 3);
    return all;
  }();
  if (statement.size() < sample.size()) return std::nullopt;
  for (std::size_t at = 0; at < sample.size(); ++at) {
    if (meaning(statement[at]) != meaning(sample[at])) {
      return std::nullopt;
    }
  }
  const std::span<const Token> rest = statement.subspan(sample.size());
  if (rest.empty()) return std::optional<std::uint64_t>();
  if (rest[0].kind != Token::Kind::Word || !base::ascii::equal_ignoring_case(rest[0].text, "limit"))
    return std::nullopt;
  // A LIMIT that isn't one plain number, such as one with an OFFSET, leaves the row cap.
  const auto limit = rest.size() == 2 && rest[1].kind == Token::Kind::Number
                         ? base::parse_number<std::uint64_t>(rest[1].text)
                         : std::nullopt;
  return limit;
}

// The answer to the sample query: paid orders by customer.
// `capped`: the limit is the row cap rather than the statement's own.
Result<QueryResult> revenue(const DemoDb& db, std::uint32_t limit, bool capped) {
  for (std::string_view table : {"users", "orders"}) {
    if (!db.table(table)) {
      return std::unexpected(fmt::format("relation \"{}\" does not exist", table));
    }
  }
  QueryResult result{.columns = {{"name", "TEXT"},
                                 {"email", "VARCHAR"},
                                 {"orders", "INT8"},
                                 {"revenue", "NUMERIC"}},
                     .elapsed_ms = 14};
  struct Spending {
    std::int64_t user = 0;
    std::int64_t orders = 0;
    double cents = 0;
  };
  std::map<std::int64_t, Spending> by_user;
  for (const Row& order : rows(db, "orders")) {
    const auto *user = order[1].get_if<std::int64_t>(), *total = order[3].get_if<std::int64_t>();
    if (!user || !total || order[2] != Value(std::string("paid"))) continue;
    Spending& spending = by_user[*user];
    spending = {*user, spending.orders + 1, spending.cents + *total};
  }
  std::vector<Spending> ranking;
  for (const auto& [user, spending] : by_user) ranking.push_back(spending);
  std::ranges::stable_sort(ranking, std::greater(), &Spending::cents);
  result.truncated = capped && ranking.size() > limit;
  ranking.resize(std::min<std::size_t>(ranking.size(), limit));

  const std::vector<Row>& users = rows(db, "users");
  for (const Spending& spending : ranking) {
    const auto user =
        std::ranges::find_if(users, [&](const Row& row) { return row[0] == Value(spending.user); });
    if (user != users.end())
      result.rows.push_back({(*user)[1], (*user)[2], spending.orders, spending.cents / 100});
  }
  return result;
}

// An alias of the list, a position in it, or else a column of the table.
Result<std::size_t> sort_column(const TableInfo& table, std::span<const Picked> columns,
                                std::string_view key) {
  for (const Picked& picked : columns) {
    if (!picked.alias.empty() &&
        base::ascii::equal_ignoring_case(last_name_part(picked.alias), last_name_part(key))) {
      return find_column(table, picked.column);
    }
  }
  if (const auto position = base::parse_number<std::size_t>(key)) {
    const std::size_t count = columns.empty() ? table.columns.size() : columns.size();
    if (*position < 1 || *position > count) {
      return std::unexpected(fmt::format("ORDER BY position {} is not in select list", key));
    }
    return columns.empty() ? Result<std::size_t>(*position - 1)
                           : find_column(table, columns[*position - 1].column);
  }
  return find_column(table, key);
}

Result<QueryResult> select_from(const DemoDb& db, std::string_view head, std::string_view body,
                                std::uint32_t max_rows) {
  for (std::string_view clause :
       {" group by ", " having ", " union ", " except ", " intersect ", " fetch ", " for update"}) {
    if (split_ci(body, clause).size() > 1) {
      return cannot_run(base::ascii::to_upper(trim(clause)));
    }
  }
  std::vector<Picked> columns;
  const std::string_view list = trim(head.substr(std::min<std::size_t>(head.size(), 6)));
  if (const std::string first = base::ascii::to_lower(first_word(list));
      first == "distinct" || first == "all") {
    return cannot_run(base::ascii::to_upper(first));
  }
  if (list != "*") {
    for (std::string_view item : split_ci(list, ",")) {
      const std::optional<Picked> picked = named(item);
      if (!picked) return cannot_run(fmt::format("`{}` in the select list", trim(item)));
      columns.push_back(*picked);
    }
  }

  // The statement's own LIMIT is no cap: the result is cut short only when the row cap cut it.
  // A LIMIT that isn't one plain number, such as one with an OFFSET, leaves the row cap.
  Page page{.limit = max_rows};
  bool capped = true;
  if (const auto limit = take_clause(body, " limit ")) {
    std::string_view text = *limit;
    while (text.ends_with(';')) text.remove_suffix(1);
    if (const auto rows = base::parse_number<std::uint64_t>(trim(text))) {
      page.limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(*rows, max_rows));
      capped = *rows > max_rows;
    }
  }
  // Rows it skipped without a LIMIT to go with them would be a result of its own making.
  if (split_ci(body, " offset ").size() > 1) return cannot_run("OFFSET without LIMIT");
  if (const auto order = take_clause(body, " order by ")) {
    const std::vector<std::string_view> key = words(*order);
    const bool directed = key.size() == 2 && (base::ascii::equal_ignoring_case(key[1], "asc") ||
                                              base::ascii::equal_ignoring_case(key[1], "desc"));
    if (key.empty() || key[0].contains(',') || (key.size() > 1 && !directed)) {
      return cannot_run(fmt::format("ORDER BY {}", *order));
    }
    page.sort = {std::string(key[0]),
                 !(directed && base::ascii::equal_ignoring_case(key[1], "desc"))};
  }
  page.filter = take_clause(body, " where ");
  const std::optional<Picked> table = named(body);
  if (!table) return cannot_run(fmt::format("FROM {}", trim(body)));

  TRY_ASSIGN(QueryResult result, select(db, last_name_part(table->column), columns, page));
  result.truncated = result.truncated && capped;
  return result;
}

/// How the statement's joined text is read again, its strings quoted alike in every dialect.
constexpr quillet_data::LexicalTraits joined_traits =
    quillet_data::lexical_traits(quillet_data::Dialect::Postgres);

// Without FROM: a list of literals is answered with them, `SELECT 1, 'a'`; any other list,
// `SELECT now()`, with the constant 1.
QueryResult constants(std::string_view list) {
  QueryResult result{.elapsed_ms = 1};
  Row& row = result.rows.emplace_back();
  for (std::string_view item : split_ci(list, ",")) {
    item = trim(item);
    const std::string lower = base::ascii::to_lower(item);
    if (item.starts_with('\'') && quillet_data::token_size(joined_traits, item) == item.size()) {
      result.columns.push_back({"?column?", "TEXT"});
      row.push_back(*unquoted(item, 0, '\'', false));
    } else if (const auto whole = base::parse_number<std::int64_t>(item)) {
      const bool small = *whole >= INT32_MIN && *whole <= INT32_MAX;
      result.columns.push_back({"?column?", small ? "INT4" : "INT8"});
      row.push_back(*whole);
    } else if (lower == "true" || lower == "false") {
      result.columns.push_back({"bool", "BOOL"});
      row.push_back(lower == "true");
    } else if (lower == "null") {
      result.columns.push_back({"?column?", "TEXT"});
      row.emplace_back();
    } else {
      return {.columns = {{"?column?", "INT4"}}, .rows = {{std::int64_t{1}}}, .elapsed_ms = 1};
    }
  }
  return result;
}

Result<QueryResult> statement(const DemoDb& db, std::span<const Token> tokens,
                              std::uint32_t max_rows) {
  const std::string text = joined(tokens);
  const std::string verb =
      tokens.front().kind == Token::Kind::Word ? base::ascii::to_upper(tokens.front().text) : "";
  // Nothing changes the sample data: a write reports one row and any other statement none, as if
  // it had run.
  if (verb == "INSERT" || verb == "UPDATE" || verb == "DELETE")
    return QueryResult{.rows_affected = 1, .elapsed_ms = 3};
  if (verb == "WITH") return cannot_run(verb);
  if (verb != "SELECT") return QueryResult{.rows_affected = 0, .elapsed_ms = 5};
  if (std::ranges::any_of(tokens, [](const Token& token) {
        return token.kind == Token::Kind::String && !token.value;
      })) {
    return cannot_run("a string with backslash escapes");
  }

  if (const auto asked = sample_join_limit(tokens)) {
    const bool capped = !*asked || **asked > max_rows;
    return revenue(db, capped ? max_rows : static_cast<std::uint32_t>(**asked), capped);
  }
  // Any other join would need a real engine: answering it with the sample's would be a wrong
  // result.
  if (std::ranges::any_of(tokens, [](const Token& token) {
        return token.kind == Token::Kind::Word &&
               base::ascii::equal_ignoring_case(token.text, "join");
      })) {
    return cannot_run("JOIN, other than the sample query's revenue per customer");
  }
  const auto pieces = split_ci(text, " from ");
  if (pieces.size() > 1) return select_from(db, pieces[0], pieces[1], max_rows);
  return constants(trim(std::string_view(text).substr(6)));
}

}  // namespace

SqlRun run(const DemoDb& db, std::string_view script, std::uint32_t max_rows,
           quillet_data::Dialect dialect) {
  const auto [all, unreadable] = tokens(script, dialect);
  SqlRun run;
  for (auto from = all.begin();;) {
    const auto end = std::ranges::find_if(from, all.end(), [](const Token& token) {
      return token.kind == Token::Kind::Punctuation && token.text == ";";
    });
    // The text that can't be read is the statement that fails, after those before it have run.
    const bool last = end == all.end();
    if (from != end || (last && unreadable)) {
      Result<QueryResult> result = last && unreadable
                                       ? std::unexpected(*unreadable)
                                       : statement(db, std::span(from, end), max_rows);
      if (!result) {
        // Nothing here opens a transaction: those before it stay done.
        run.error = result.error() + quillet_core::db::where_script_stopped({run.results.size()});
        return run;
      }
      run.results.push_back(*std::move(result));
    }
    if (last) return run;
    from = end + 1;
  }
}

Result<QueryResult> select(const DemoDb& db, std::string_view name, std::span<const Picked> columns,
                           const Page& page) {
  const auto* table = db.table(name);
  if (!table) return std::unexpected(fmt::format("relation \"{}\" does not exist", name));

  TRY_ASSIGN(const Filter filter, Filter::parse(*table, page.filter.value_or("")));
  std::vector<const Row*> kept;
  for (const Row& row : rows(db, name)) {
    if (filter.accepts(row)) kept.push_back(&row);
  }
  // The sort, then the tiebreak, as a page sees the table.
  std::vector<std::pair<std::size_t, bool>> order;
  if (page.sort) {
    TRY_ASSIGN(const std::size_t key, sort_column(*table, columns, page.sort->column));
    order.emplace_back(key, page.sort->ascending);
  }
  for (const std::string& column : page.tiebreak) {
    if (page.sort && column == page.sort->column) continue;
    TRY_ASSIGN(const std::size_t key, find_column(*table, column));
    order.emplace_back(key, true);
  }
  if (!page.seek.empty() && page.seek.size() != order.size())
    return std::unexpected(std::string("the page's place doesn't fit its order"));
  // Of a row against the values in the order's columns.
  const auto versus = [&](const Row& row, auto value_at) {
    for (std::size_t at = 0; at < order.size(); ++at) {
      const std::weak_ordering by = compare(row[order[at].first], value_at(at));
      if (by != 0) return order[at].second ? by : 0 <=> by;
    }
    return std::weak_ordering::equivalent;
  };
  std::ranges::stable_sort(kept, [&](const Row* a, const Row* b) {
    return versus(*a, [&](std::size_t at) -> const Value& { return (*b)[order[at].first]; }) < 0;
  });
  if (page.backward) std::ranges::reverse(kept);
  if (!page.seek.empty()) {
    std::erase_if(kept, [&](const Row* row) {
      const auto by = versus(*row, [&](std::size_t at) -> const Value& { return page.seek[at]; });
      return page.backward ? by >= 0 : by <= 0;
    });
  }

  std::vector<std::size_t> chosen(columns.empty() ? table->columns.size() : 0);
  std::iota(chosen.begin(), chosen.end(), 0);
  for (const Picked& picked : columns) {
    TRY_ASSIGN(const std::size_t index, find_column(*table, picked.column));
    chosen.push_back(index);
  }

  QueryResult result;
  for (std::size_t at = 0; at < chosen.size(); ++at) {
    const auto& column = table->columns[chosen[at]];
    const std::string_view alias = at < columns.size() ? columns[at].alias : std::string_view{};
    result.columns.push_back({std::string(alias.empty() ? column.name : last_name_part(alias)),
                              base::ascii::to_upper(column.data_type)});
  }
  const auto rest = std::span(kept).subspan(std::min<std::uint64_t>(page.offset, kept.size()));
  for (const Row* row : rest.first(std::min<std::size_t>(rest.size(), page.limit))) {
    Row& cells = result.rows.emplace_back();
    for (std::size_t index : chosen) cells.push_back((*row)[index]);
  }
  if (page.backward) std::ranges::reverse(result.rows);
  result.truncated = rest.size() > page.limit;
  result.elapsed_ms = result.rows.size() / 40 + 2;
  return result;
}

}  // namespace quillet::backend::demo
