// Which of a statement's conditions the guard's query of a table (bind_source.cpp) applies itself,
// where the server scans the table in the order its rows lie. That query ends in OFFSET 0, which
// the server never looks through, so whatever the statement computes on the table's rows meets
// them above the sort, in the order of their visible key. Only terms that can neither fail nor
// cost more on one row than on another of equal visible values are copied below it: a column
// compared with a constant of its type, an IN list or BETWEEN of constants, IS NULL, a boolean
// column. They stay in the statement too, and they are what lets the server still read the table
// through its indexes. Anything else, such as a cast, a function or an operator that can raise an
// error, would raise it on the row that lies first.
#include <algorithm>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/sql/printer.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

using Piece = sql::Phrase::Piece;
using Pieces = std::span<const Piece>;

// What is copied stays in the statement too, so its size is bounded: enough for an index to
// serve, and never more than a small part of what the check reads.
constexpr std::size_t most_terms = 8;
constexpr std::size_t most_listed = 64;

/// Kinds of column that compare with a constant without computing on the stored value.
enum class Family : std::uint8_t { None, Number, Text, Boolean, Other };

// Type names as each engine reports them: PostgreSQL's, MySQL's column types (`int(11)`,
// `bigint(20) unsigned`) and SQLite's declared types, in any case.
Family family_of(std::string_view declared) {
  const std::string type = base::ascii::to_lower(declared);
  if (type.ends_with("[]")) return Family::None;
  const auto is = [&](std::initializer_list<std::string_view> names) {
    return std::ranges::any_of(names, [&](std::string_view name) {
      return type.starts_with(name) &&
             (type.size() == name.size() || type[name.size()] == '(' || type[name.size()] == ' ');
    });
  };
  if (is({"smallint", "integer", "bigint", "int2", "int4", "int8", "numeric", "decimal", "real",
          "double precision", "float4", "float8", "int", "tinyint", "mediumint", "double",
          "float"}))
    return Family::Number;
  if (is({"text", "varchar", "character varying", "character", "char", "bpchar", "name", "tinytext",
          "mediumtext", "longtext"}))
    return Family::Text;
  if (is({"boolean", "bool"})) return Family::Boolean;
  if (is({"date", "timestamp", "timestamptz", "time", "timetz", "interval", "uuid", "datetime"}))
    return Family::Other;
  return Family::None;
}

const sql::Expr* operand_of(const Piece& piece) {
  auto* const* expr = std::get_if<sql::Expr*>(&piece);
  return expr ? sql::without_parentheses(*expr) : nullptr;
}

bool is_word(const Piece& piece, sql::Word word) {
  const auto* found = std::get_if<sql::Word>(&piece);
  return found && *found == word;
}

/// A column of the relation, and the kind of its values.
Family column_family(const sql::Expr* expr, const Relation& relation) {
  const auto* column = expr ? expr->as<sql::ColumnRef>() : nullptr;
  // A view's column is whatever its query computes, which may fail.
  if (!column || column->table.name != relation.printed || !column->table.schema.empty() ||
      !relation.table || relation.table->info->kind != schema::TableKind::Table)
    return Family::None;
  const schema::ColumnInfo* info = relation.table->info->column(column->name);
  return info ? family_of(info->data_type) : Family::None;
}

bool is_masked(const sql::Expr* expr, const Relation& relation) {
  const auto* column = expr ? expr->as<sql::ColumnRef>() : nullptr;
  return column && column->table.name == relation.printed && relation.table &&
         relation.table->info->kind == schema::TableKind::Table &&
         relation.table->column_access(column->name).is_masked();
}

/// A literal that the server turns into the column's type once, as it reads the statement.
bool is_constant_for(const sql::Expr* expr, Family family) {
  const auto* literal = expr ? expr->as<sql::Literal>() : nullptr;
  if (!literal) return false;
  switch (literal->kind) {
    case sql::Literal::Kind::Null:
    case sql::Literal::Kind::String: return true;
    case sql::Literal::Kind::Number: return family == Family::Number;
    case sql::Literal::Kind::Boolean: return family == Family::Boolean;
    case sql::Literal::Kind::Keyword: return false;
  }
  return false;
}

bool is_comparison(const Piece& piece) {
  const auto* word = std::get_if<sql::Word>(&piece);
  if (!word) return false;
  for (sql::Word each : {sql::Word("="), sql::Word("<>"), sql::Word("!="), sql::Word("<"),
                         sql::Word("<="), sql::Word(">"), sql::Word(">="),
                         sql::Word("IS DISTINCT FROM"), sql::Word("IS NOT DISTINCT FROM")}) {
    if (*word == each) return true;
  }
  return false;
}

/// `(c1, c2, ...)` of constants for the column.
bool is_constant_list(const sql::Expr* expr, Family family) {
  const auto* list = expr ? expr->as<sql::Phrase>() : nullptr;
  if (!list || list->pieces.size() > 2 * most_listed + 1 ||
      (list->form != sql::Phrase::Form::Row && list->form != sql::Phrase::Form::Parentheses))
    return false;
  return std::ranges::all_of(list->pieces, [&](const Piece& piece) {
    if (const auto* word = std::get_if<sql::Word>(&piece))
      return *word == "(" || *word == ")" || *word == ",";
    auto* const* expr = std::get_if<sql::Expr*>(&piece);
    return expr && is_constant_for(*expr, family);
  });
}

bool is_safe_term(Pieces term, const Relation& relation);

/// A term in parentheses that is a conjunction of safe terms itself.
bool is_safe_group(const sql::Expr* expr, const Relation& relation);

bool is_safe_term(Pieces term, const Relation& relation) {
  if (term.size() == 1) {
    const sql::Expr* only = operand_of(term[0]);
    return column_family(only, relation) == Family::Boolean || is_safe_group(only, relation);
  }
  const sql::Expr* first = operand_of(term[0]);
  Family family = column_family(first, relation);
  if (term.size() == 2) {
    if (is_word(term[1], "IS NULL") || is_word(term[1], "IS NOT NULL"))
      return family != Family::None || is_masked(first, relation);
    return is_word(term[0], "NOT") &&
           column_family(operand_of(term[1]), relation) == Family::Boolean;
  }
  if (is_masked(first, relation)) return false;
  if (term.size() == 3 && (is_word(term[1], "IN") || is_word(term[1], "NOT IN")))
    return family != Family::None && is_constant_list(operand_of(term[2]), family);
  if (term.size() == 3 && is_comparison(term[1])) {
    const sql::Expr* second = operand_of(term[2]);
    if (family == Family::None) {
      family = column_family(second, relation);
      if (is_masked(second, relation)) return false;
      std::swap(first, second);
    }
    return family != Family::None && is_constant_for(second, family);
  }
  if (term.size() == 5 && (is_word(term[1], "BETWEEN") || is_word(term[1], "NOT BETWEEN")) &&
      is_word(term[3], "AND"))
    return family != Family::None && is_constant_for(operand_of(term[2]), family) &&
           is_constant_for(operand_of(term[4]), family);
  return false;
}

/// Splits an AND-ed condition into its terms; none where any OR joins it, whose terms would not
/// each hold of every row that passes.
std::vector<Pieces> terms_of(const sql::Expr* condition) {
  const auto* phrase = condition->as<sql::Phrase>();
  if (!phrase || phrase->form != sql::Phrase::Form::Operators) return {};
  std::vector<Pieces> terms;
  const auto& pieces = phrase->pieces;
  std::size_t start = 0;
  bool in_between = false;
  for (std::size_t i = 0; i <= pieces.size(); ++i) {
    const auto* word = i < pieces.size() ? std::get_if<sql::Word>(&pieces[i]) : nullptr;
    if (word && (*word == "OR" || *word == "XOR")) return {};
    if (word && word->contains("BETWEEN")) in_between = true;
    const bool ends = i == pieces.size() || (word && *word == "AND" && !in_between);
    if (word && *word == "AND" && in_between && !ends) in_between = false;
    if (!ends) continue;
    Pieces term(pieces.data() + start, i - start);
    // The printer's own runs start with an empty word.
    while (!term.empty() && is_word(term.front(), "")) term = term.subspan(1);
    if (!term.empty()) terms.push_back(term);
    start = i + 1;
  }
  return terms;
}

bool is_safe_group(const sql::Expr* expr, const Relation& relation) {
  if (!expr || !expr->as<sql::Phrase>()) return false;
  const std::vector<Pieces> terms = terms_of(expr);
  return !terms.empty() &&
         std::ranges::all_of(terms, [&](Pieces term) { return is_safe_term(term, relation); });
}

/// A condition split into its AND-ed terms, once: a lone expression, such as a boolean column, is
/// its one term, and a condition that any OR joins has none.
class Conjunction {
 public:
  Conjunction(Context& context, const sql::Expr* condition) {
    if (!condition) return;
    sql::Expr* bare = sql::without_parentheses(const_cast<sql::Expr*>(condition));
    terms_ = terms_of(bare);
    if (terms_.empty() && !bare->as<sql::Phrase>()) {
      lone_ = bare;
      terms_.emplace_back(&lone_, 1);
    }
    context.spend(terms_.size());
  }
  Conjunction(const Conjunction&) = delete;
  Conjunction& operator=(const Conjunction&) = delete;

  std::span<const Pieces> terms() const { return terms_; }

 private:
  Piece lone_;
  std::vector<Pieces> terms_;
};

/// The relations for which the term may be safe: those whose column stands where each safe shape
/// has one (`c`, `NOT c`, `c IS NULL`, `c = 1` or `1 = c`, `c IN (...)`, `c BETWEEN 1 AND 2`), or
/// the same of the first term of a group in parentheses.
void add_candidates(Pieces term, std::vector<Name>& names) {
  const auto add = [&](std::size_t at) {
    const sql::Expr* operand = at < term.size() ? operand_of(term[at]) : nullptr;
    const auto* column = operand ? operand->as<sql::ColumnRef>() : nullptr;
    if (column && std::ranges::find(names, column->table.name) == names.end())
      names.push_back(column->table.name);
  };
  switch (term.size()) {
    case 1:
      if (const sql::Expr* only = operand_of(term[0]); only && only->as<sql::Phrase>()) {
        const std::vector<Pieces> inner = terms_of(only);
        if (!inner.empty()) add_candidates(inner.front(), names);
      }
      add(0);
      break;
    case 2: add(0), add(1); break;
    case 3: add(0), add(2); break;
    case 5: add(0); break;
    default: break;
  }
}

/// The conditions that the guard's query of `relation` may apply itself, AND-ed, of `terms` in
/// their order.
sql::Phrase safe_terms(std::span<const Pieces> terms, const Relation& relation) {
  sql::Phrase kept;
  std::size_t copied = 0;
  for (Pieces term : terms) {
    if (copied == most_terms) break;
    if (!is_safe_term(term, relation)) continue;
    ++copied;
    kept.add(kept.pieces.empty() ? sql::Word("") : sql::Word("AND"));
    for (const Piece& piece : term) kept.pieces.push_back(piece);
  }
  return kept;
}

/// The guard's query behind `ref`, where it reads the relation's table whole, with no lookup.
sql::Select* own_select(sql::TableRef& ref, const Relation& relation) {
  auto* const* query = std::get_if<sql::Query*>(&ref.source);
  if (!query || ref.lateral || !relation.table || ref.alias != relation.printed ||
      (*query)->terms.size() != 1)
    return nullptr;
  auto* const* select = std::get_if<sql::Select*>(&(*query)->terms[0].body);
  return select && !(*select)->where ? *select : nullptr;
}

void filter_source(Context& context, sql::TableRef& ref, const Relation& relation,
                   std::span<const Pieces> terms) {
  sql::Select* select = own_select(ref, relation);
  if (!select) return;
  context.spend(1 + terms.size());
  sql::Phrase kept = safe_terms(terms, relation);
  if (kept.pieces.empty()) return;
  select->where = context.expr(std::move(kept));
  if (relation.written_filter.empty()) return;
  std::string text = sql::print(*select->where, context.settings, 1 << 16);
  context.spend_printed(text.size());
  if (text != relation.written_filter) refuse_unmade_filter(relation);
  relation.written_filter = {};
}

const Relation* relation_at(const sql::TableRef& ref, const Scope& scope) {
  return scope.relations.printed_as(ref.alias);
}

}  // namespace

bool filters_safely(const sql::Expr* condition, const Relation& relation) {
  if (!condition) return true;
  const sql::Expr* bare = sql::without_parentheses(const_cast<sql::Expr*>(condition));
  if (!bare->as<sql::Phrase>()) return column_family(bare, relation) == Family::Boolean;
  return is_safe_group(bare, relation);
}

void filter_source_by_join(Context& context, sql::Join& join, const Scope& scope) {
  // A right or full join keeps every row of the joined table, whatever its condition says.
  if (!context.settles_order ||
      (join.kind != sql::Join::Kind::Inner && join.kind != sql::Join::Kind::Left) || !join.on)
    return;
  if (const Relation* relation = relation_at(join.table, scope))
    filter_source(context, join.table, *relation, Conjunction(context, join.on).terms());
}

void filter_sources_by_where(Context& context, sql::Select& select, const Scope& scope) {
  if (!context.settles_order || !select.where) return;
  // Each term is offered only to the relations whose columns it compares, so that a WHERE of many
  // terms over many tables costs their sum to sort out, not their product.
  const Conjunction where(context, select.where);
  std::unordered_map<Name, std::vector<Pieces>> by_relation;
  std::vector<Name> candidates;
  for (Pieces term : where.terms()) {
    candidates.clear();
    add_candidates(term, candidates);
    context.spend(candidates.size());
    for (Name name : candidates) by_relation[name].push_back(term);
  }
  const auto terms_for = [&](const Relation& relation) -> std::span<const Pieces> {
    const auto found = by_relation.find(relation.printed);
    return found == by_relation.end() ? std::span<const Pieces>() : found->second;
  };
  for (sql::JoinChain& chain : select.from) {
    // A table that an outer join may fill with nulls keeps its rows whatever WHERE says of them.
    const bool keeps_all = std::ranges::any_of(chain.joins, [](const sql::Join& join) {
      return join.kind == sql::Join::Kind::Right || join.kind == sql::Join::Kind::Full;
    });
    if (keeps_all) continue;
    if (const Relation* first = relation_at(chain.first, scope))
      filter_source(context, chain.first, *first, terms_for(*first));
    for (sql::Join& join : chain.joins) {
      if (join.kind == sql::Join::Kind::Left) continue;
      if (const Relation* relation = relation_at(join.table, scope))
        filter_source(context, join.table, *relation, terms_for(*relation));
    }
  }
}

void refuse_unmade_filter(const Relation& relation) {
  if (relation.written_filter.empty()) return;
  sql::refuse("the statement could not be rewritten safely", "Say it with plainer SQL.");
}

}  // namespace quillet_policy::analyze
