// The printer: any node of the tree back into one line of the dialect's SQL, with a blank
// wherever two tokens could otherwise read as one, every name quoted (but for SQLite's windows,
// where only a name can stand), every string escaped, and
// a cap on the length of what it writes.
#include "quillet_policy/sql/printer.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/fatal.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::sql {
namespace {

/// Thrown by a printer that stops at its cap rather than refusing.
struct TooLong {};

/// ASCII letters, digits and underscores, not starting with a digit.
bool is_plain_word(std::string_view name) {
  return !name.empty() && !base::ascii::is_digit(name[0]) &&
         std::ranges::all_of(name, [](char c) { return base::ascii::is_alnum(c) || c == '_'; });
}

/// `put` writes any node. A null pointer, an empty word or an empty list writes nothing.
class Printer {
 public:
  Printer(const model::DialectSettings& settings, std::size_t max_bytes, bool refuses = true)
      : dialect_(settings.dialect),
        backslash_escapes_(is_mysql() && !settings.no_backslash_escapes),
        refuses_(refuses),
        max_bytes_(max_bytes) {}

  std::string run(const auto& node) {
    put(node);
    return std::move(out_);
  }

 private:
  bool is_mysql() const { return dialect_ == model::Dialect::MySql; }
  bool is_sqlite() const { return dialect_ == model::Dialect::Sqlite; }

  // ---- Tokens

  // A blank goes between any two tokens that could otherwise read as one, or as a comment.
  void token(std::string_view text) {
    start_token();
    out_ += text;
    end_token();
  }
  void start_token() {
    if (!glued_) out_ += ' ';
  }
  void end_token() {
    glued_ = false;
    if (out_.size() <= max_bytes_) return;
    if (refuses_) refuse_as_too_complex();
    throw TooLong{};
  }

  void put(Word word) {
    if (word.empty()) return;
    glued_ |=
        word == "," || word == ")" || word == "[" || word == "]" || word == "." || word == "::";
    token(word.text());
    glued_ = word == "(" || word == "[" || word == "." || word == "::";
  }

  // A label's empty name is none; a column of a query may have the empty name itself.
  Word empty_name() const { return is_mysql() ? Word("``") : Word("\"\""); }

  // Quoted straight into the output, with the quote doubled inside: a statement may name
  // hundreds of thousands of columns.
  void put(Label label) {
    if (label.name.empty()) return;
    const char quote = is_mysql() ? '`' : '"';
    start_token();
    out_ += quote;
    if (std::ranges::find(label.name, quote) == label.name.end()) {
      out_ += label.name;
    } else {
      for (const char c : label.name) {
        if (c == quote) out_ += quote;
        out_ += c;
      }
    }
    out_ += quote;
    end_token();
  }

  void put(ObjectName name) {
    if (!name.schema.empty()) put(Label{name.schema}, Word("."));
    put(Label{name.name});
  }

  void put(const Literal& literal) {
    if (literal.kind != Literal::Kind::String) return token(literal.text);
    std::string text = literal.is_national ? "N'" : "'";
    for (char c : literal.text) {
      if (c == '\'' || (backslash_escapes_ && c == '\\')) text += c;
      // Only MySQL strings with escapes can hold a NUL.
      base::require(c != '\0' || backslash_escapes_, "a NUL in a string that can't escape it");
      c == '\0' ? text += "\\0" : text += c;
    }
    token(text += '\'');
  }

  // ---- Combinators

  template <class First, class Second, class... Rest>
  void put(const First& first, const Second& second, const Rest&... rest) {
    put(first);
    put(second, rest...);
  }

  template <class Node>
  void put(Node* node) {
    if (!node) return;
    // Rewriting shares subtrees, so the tree can be deeper than any text that was parsed.
    const Nesting nesting(depth_, 1000);
    put(*node);
  }

  template <class... Nodes>
  void put(const std::variant<Nodes...>& node) {
    std::visit([this](const auto& chosen) { put(chosen); }, node);
  }

  template <class Node>
  void put(const std::vector<Node>& list) {
    for (const Node& node : list) put(&node == list.data() ? Word("") : Word(","), node);
  }

  void put_each(const auto& nodes) {
    for (const auto& node : nodes) put(node);
  }

  void clause(Word keyword, const Expr* expr) {
    if (expr) put(keyword, expr);
  }

  template <class Node>
  void clause(Word keyword, const std::vector<Node>& list) {
    if (!list.empty()) put(keyword, list);
  }

  template <class Node>
  void parenthesised(const std::vector<Node>& list) {
    if (!list.empty()) put(Word("("), list, Word(")"));
  }

  void name_list(const std::vector<Name>& names) {
    for (const Name& name : names) put(&name == names.data() ? Word("(") : Word(","), Label{name});
    if (!names.empty()) put(Word(")"));
  }

  void alias(Name name) {
    if (!name.empty()) put(Word("AS"), Label{name});
  }

  // ---- Expressions

  void put(const Phrase& phrase) { put_each(phrase.pieces); }
  void put(const Subquery& subquery) { put(Word("("), subquery.query, Word(")")); }
  void put(const SortKey& key) { put(key.expr, key.direction, key.nulls); }
  void put(const Star& star) {
    put(star.table, star.table.name.empty() ? Word("") : Word("."), Word("*"));
  }
  void put(const ColumnRef& column) {
    put(column.table, column.table.name.empty() ? Word("") : Word("."));
    column.name.empty() ? put(empty_name()) : put(Label{column.name});
  }

  void put(const TypeName& type) {
    put(type.built_in, type.custom);
    if (!type.modifiers.pieces.empty()) {
      glued_ = true;
      put(Word("("), type.modifiers, Word(")"));
    }
    put(type.suffix);
  }

  // SQLite names a function that its library lacks as it was written, so a built-in keeps the
  // agent's capitals: only the case of its own letters changes.
  void put_built_in(const Call& call) {
    const Name written = call.function.name;
    if (dialect_ != model::Dialect::Sqlite || !call.function.schema.empty() ||
        !base::ascii::equal_ignoring_case(written, call.built_in.text()))
      return put(call.built_in);
    std::string spelled(call.built_in.text());
    for (std::size_t i = 0; i < spelled.size(); ++i) {
      if (base::ascii::is_lower(written[i])) spelled[i] = base::ascii::to_lower(spelled[i]);
    }
    token(spelled);
  }

  void put(const Call& call) {
    call.built_in.empty() ? put(call.function) : put_built_in(call);
    glued_ = true;  // With a blank here, MySQL would look for a stored function.
    put(Word("("), call.arguments);
    clause(Word("ORDER BY"), call.order_by);
    put(call.trailer, Word(")"));
    if (!call.within_group.empty())
      put(Word("WITHIN GROUP"), Word("("), Word("ORDER BY"), call.within_group, Word(")"));
    if (call.filter) put(Word("FILTER"), Word("("), Word("WHERE"), call.filter, Word(")"));
    if (call.over) put(Word("OVER"), call.over);
  }

  // SQLite tells windows apart by their names as written, quotes and all: `OVER "w"` doesn't
  // refer to `WINDOW w`, and an undefined one's error names it so. A window's name stands where
  // nothing else can, after OVER, first in its parentheses or before AS in WINDOW, and the parser
  // took none of the words that begin a window's clauses as one; so a name of plain letters that
  // was written bare prints bare there, which the engine reads as that name or refuses.
  void window_name(Name name, bool is_bare) {
    if (!is_bare || !is_sqlite() || !is_plain_word(name)) return put(Label{name});
    token(name);
  }

  void put(const Window& window) {
    if (window.is_reference) return window_name(window.base, window.is_base_bare);
    put(Word("("));
    window_name(window.base, window.is_base_bare);
    clause(Word("PARTITION BY"), window.partition_by);
    clause(Word("ORDER BY"), window.order_by);
    put(window.frame, Word(")"));
  }

  // ---- Queries

  void put(const ColumnAlias& column) { put(Label{column.name}, column.type); }
  void put(const NamedWindow& named) {
    window_name(named.name, named.is_bare);
    put(Word("AS"), named.window);
  }
  void put(const TableRef::Member& member) {
    put(member.call);
    if (!member.columns.empty()) put(Word("AS"));
    parenthesised(member.columns);
  }
  void put(const TableRef::Function& function) {
    function.rows_from.empty() ? put(function.call)
                               : put(Word("ROWS FROM"), Word("("), function.rows_from, Word(")"));
    put(function.with_ordinality ? Word("WITH ORDINALITY") : Word(""));
  }

  void put(const SelectItem& item) {
    put(item.expr);
    alias(item.alias);
    if (item.has_empty_alias) put(Word("AS"), empty_name());
  }

  void put(const TableRef& table) {
    const bool is_nested = std::holds_alternative<Query*>(table.source) ||
                           std::holds_alternative<JoinChain*>(table.source);
    put(table.lateral ? Word("LATERAL") : Word(""), table.only ? Word("ONLY") : Word(""),
        is_nested ? Word("(") : Word(""), table.source, is_nested ? Word(")") : Word(""));
    // A column definition list may stand without an alias, but not without AS.
    table.alias.empty() && !table.columns.empty() ? put(Word("AS")) : alias(table.alias);
    parenthesised(table.columns);
    put(table.index_hint, Label{table.index});
    if (table.limits_indexes) {
      put(Word("USE INDEX"), Word("("));
      for (const Name& name : table.usable_indexes)
        put(&name == table.usable_indexes.data() ? Word("") : Word(","), Label{name});
      put(Word(")"));
    }
  }

  void put(const JoinChain& chain) {
    constexpr Word keywords[] = {
        Word(","),         Word("CROSS JOIN"), Word("JOIN"),     Word("STRAIGHT_JOIN"),
        Word("LEFT JOIN"), Word("RIGHT JOIN"), Word("FULL JOIN")};
    put(chain.first);
    for (const Join& join : chain.joins) {
      put(join.natural ? Word("NATURAL") : Word(""), keywords[static_cast<int>(join.kind)],
          join.table);
      clause(Word("ON"), join.on);
      if (!join.using_columns.empty()) put(Word("USING"));
      name_list(join.using_columns);
      alias(join.using_alias);
    }
  }

  void put(const Select& select) {
    put(Word("SELECT"), select.distinct              ? Word("DISTINCT")
                        : select.distinct_on.empty() ? Word("")
                                                     : Word("DISTINCT ON"));
    parenthesised(select.distinct_on);
    put(select.items, select.from_dual ? Word("FROM DUAL") : Word(""));
    clause(Word("FROM"), select.from);
    clause(Word("WHERE"), select.where);
    clause(select.group_by_distinct ? Word("GROUP BY DISTINCT") : Word("GROUP BY"),
           select.group_by);
    put(select.with_rollup ? Word("WITH ROLLUP") : Word(""));
    clause(Word("HAVING"), select.having);
    clause(Word("WINDOW"), select.windows);
  }

  void put(const Values& values) {
    for (const auto& row : values.rows)
      put(&row == values.rows.data() ? Word("VALUES") : Word(","), values.row_keyword, Word("("),
          row, Word(")"));
  }

  void put(const Cte& cte) {
    put(Label{cte.name});
    parenthesised(cte.columns);
    put(Word("AS"), cte.materialization, Word("("), cte.body, Word(")"));
    if (cte.search) {
      put(cte.search->order);
      labels(cte.search->by);
      put(Word("SET"), Label{cte.search->set});
    }
    if (const auto& cycle = cte.cycle) {
      put(Word("CYCLE"));
      labels(cycle->columns);
      put(Word("SET"), Label{cycle->set});
      if (cycle->mark) put(Word("TO"), cycle->mark, Word("DEFAULT"), cycle->no_mark);
      put(Word("USING"), Label{cycle->path});
    }
  }

  void labels(const std::vector<Name>& names) {
    for (const Name& name : names) put(&name == names.data() ? Word("") : Word(","), Label{name});
  }

  void put(const With& with) {
    clause(with.recursive ? Word("WITH RECURSIVE") : Word("WITH"), with.ctes);
  }

  void put(const Query& query) {
    put(query.with);
    for (const Query::Term& term : query.terms) {
      const bool is_nested = std::holds_alternative<Query*>(term.body);
      put(term.set_operator, is_nested ? Word("(") : Word(""), term.body,
          is_nested ? Word(")") : Word(""));
    }
    clause(Word("ORDER BY"), query.order_by);
    put(query.limit);
  }

  // ---- Writes

  void put(const Assignment& assignment) {
    assignment.is_row ? parenthesised(assignment.targets) : put(assignment.targets);
    put(Word("="), assignment.value);
  }

  void put(const Upsert& upsert) {
    if (is_mysql()) return put(Word("ON DUPLICATE KEY UPDATE"), upsert.set);
    put(Word("ON CONFLICT"), upsert.constraint.empty() ? Word("") : Word("ON CONSTRAINT"),
        Label{upsert.constraint});
    parenthesised(upsert.target);
    clause(Word("WHERE"), upsert.target_where);
    put(upsert.set.empty() ? Word("DO NOTHING") : Word("DO UPDATE SET"), upsert.set);
    clause(Word("WHERE"), upsert.where);
  }

  void put(const Insert& insert) {
    put(insert.with, insert.verb, Word("INTO"), insert.table);
    name_list(insert.columns);
    insert.source ? put(insert.source)
                  : put(is_mysql() ? Word("VALUES ()") : Word("DEFAULT VALUES"));
    alias(insert.row_alias);
    put_each(insert.upserts);
    clause(Word("RETURNING"), insert.returning);
  }

  void row_selection(const Rows& rows, const Write& write) {
    clause(Word("WHERE"), rows.where);
    if (!is_mysql()) clause(Word("RETURNING"), write.returning);
    clause(Word("ORDER BY"), rows.order_by);
    put(rows.limit);
    if (is_mysql()) clause(Word("RETURNING"), write.returning);
  }

  void put(const Update& update) {
    put(update.with, update.verb, update.rows.tables, Word("SET"), update.set);
    clause(Word("FROM"), update.rows.others);
    row_selection(update.rows, update);
  }

  void put(const Delete& deletion) {
    put(deletion.with, deletion.verb, deletion.targets, Word("FROM"), deletion.rows.tables);
    clause(Word("USING"), deletion.rows.others);
    row_selection(deletion.rows, deletion);
  }

  // ---- Schema changes

  void put(const SchemaChange& change) { put_each(change.pieces); }
  void put(const SchemaChange::Table& table) {
    put(table.if_not_exists ? Word("IF NOT EXISTS") : Word(""), table.name);
  }
  void put(const SchemaChange::Column& column) { put(Label{column.name}); }
  void put(const SchemaChange::Constraint& constraint) { put(Label{constraint.name}); }
  void put(const SchemaChange::Index& index) { put(index.name); }
  void put(const SchemaChange::IndexKey& key) { put(key.expr); }
  void put(const SchemaChange::Definition& definition) { put(definition.query); }
  void put(const SchemaChange::ForeignKey& key) {
    put(key.table);
    name_list(key.columns);
  }

  const model::Dialect dialect_;
  const bool backslash_escapes_;
  const bool refuses_;
  const std::size_t max_bytes_;
  std::string out_;
  bool glued_ = true;
  int depth_ = 0;
};

}  // namespace

std::string print(const Statement& statement, const model::DialectSettings& settings,
                  std::size_t max_bytes) {
  return Printer(settings, max_bytes).run(statement);
}

std::string print(const Expr& expr, const model::DialectSettings& settings, std::size_t max_bytes) {
  return Printer(settings, max_bytes).run(expr);
}

std::optional<std::string> print_within(const Expr& expr, const model::DialectSettings& settings,
                                        std::size_t max_bytes) {
  try {
    return Printer(settings, max_bytes, false).run(expr);
  } catch (const TooLong&) {
    return std::nullopt;
  }
}

}  // namespace quillet_policy::sql
