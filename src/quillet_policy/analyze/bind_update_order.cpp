// An UPDATE reaches its rows in the order that the engine scans them, and some of what it does
// follows that order: a unique key is checked row by row, so a key that moves onto another row's
// key fails or not by which of the two moved first; a default drawn from a sequence numbers the
// rows as they come; and of the rows of FROM that match one changed row, the first one met is
// taken. On PostgreSQL that order is where the rows lie in the table's pages, which the lengths of
// all their values decide, hidden and masked ones too; elsewhere an index over a protected column
// can set it. So where the statement reads a table with a hidden or masked column, each of these
// must be settled or refused.
#include <algorithm>
#include <span>
#include <utility>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "base/number.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/analyze/functions.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

using sql::Expr;

/// The equalities `column = value` that every row kept by a condition meets: those joined by AND
/// at its top. None where a word that binds looser than AND stands there (OR, MySQL's XOR and
/// `||`). The AND that BETWEEN takes is its own.
std::vector<std::pair<const sql::ColumnRef*, const Expr*>> equalities(Context& context,
                                                                      const Expr* where) {
  std::vector<std::pair<const sql::ColumnRef*, const Expr*>> found;
  if (!where) return found;
  const auto* phrase = sql::without_parentheses(const_cast<Expr*>(where))->as<sql::Phrase>();
  if (!phrase || phrase->form != sql::Phrase::Form::Operators) {
    return found;
  }
  const auto& pieces = phrase->pieces;
  context.spend(pieces.size());
  std::size_t start = 0;
  bool in_between = false;
  for (std::size_t i = 0; i <= pieces.size(); ++i) {
    if (i < pieces.size() && (!phrase->has_word(i, "AND") || std::exchange(in_between, false))) {
      const auto* word = std::get_if<sql::Word>(&pieces[i]);
      if (word && (*word == "OR" || *word == "XOR" || *word == "||")) return {};
      in_between |= word && word->contains("BETWEEN");
      continue;
    }
    if (i - start == 3 && phrase->has_word(start + 1, "=")) {
      Expr* const* left = std::get_if<Expr*>(&pieces[start]);
      Expr* const* right = std::get_if<Expr*>(&pieces[start + 2]);
      if (left && right) {
        if (const auto* column = sql::without_parentheses(*left)->as<sql::ColumnRef>())
          found.emplace_back(column, sql::without_parentheses(*right));
        if (const auto* column = sql::without_parentheses(*right)->as<sql::ColumnRef>())
          found.emplace_back(column, sql::without_parentheses(*left));
      }
    }
    start = i + 1;
  }
  return found;
}

/// The sets of columns that no two rows of a table share: its primary key and unique indexes. A
/// unique index over an expression may hold any column.
std::vector<std::vector<std::string_view>> unique_keys(const schema::TableInfo& info) {
  std::vector<std::vector<std::string_view>> keys;
  if (!info.primary_key.empty())
    keys.emplace_back(info.primary_key.begin(), info.primary_key.end());
  for (const schema::IndexInfo& index : info.indexes) {
    if (index.kind != schema::IndexInfo::Kind::Unique || index.reads_any_column ||
        index.lets_rows_tie)
      continue;
    keys.emplace_back(index.columns.begin(), index.columns.end());
  }
  return keys;
}

bool is_key_column(Context& context, const schema::TableInfo& info, std::string_view column) {
  context.spend(info.indexes.size() + info.primary_key.size());
  return std::ranges::any_of(info.indexes,
                             [&](const schema::IndexInfo& index) {
                               if (index.kind != schema::IndexInfo::Kind::Unique) return false;
                               if (index.reads_any_column) return true;
                               return std::ranges::any_of(
                                   read_columns(info, index), [&](std::string_view name) {
                                     return same_column(context.dialect, name, column);
                                   });
                             }) ||
         std::ranges::any_of(info.primary_key, [&](const std::string& name) {
           return same_column(context.dialect, name, column);
         });
}

/// Whether the condition holds each column of one of the relation's unique keys equal to a value
/// from outside it: a constant where `only_constants`, else also a column of another relation. Then
/// at most one of its rows meets the condition for each choice of those values.
bool pins_one_row(Context& context, std::span<const Expr* const> conditions,
                  const Relation& relation, bool only_constants) {
  if (!relation.table) return false;
  std::vector<std::pair<const sql::ColumnRef*, const Expr*>> found;
  for (const Expr* condition : conditions)
    std::ranges::copy(equalities(context, condition), std::back_inserter(found));
  const auto is_pinned = [&](std::string_view column) {
    const Column* own = find_column(context, relation, column);
    if (!own || own->stand_in) return false;
    context.spend(found.size());
    return std::ranges::any_of(
        found, [&](const std::pair<const sql::ColumnRef*, const Expr*>& equality) {
          const auto& [ref, value] = equality;
          if (ref->table.name != relation.printed ||
              !same_column(context.dialect, ref->name, own->printed))
            return false;
          if (value->as<sql::Literal>()) return true;
          const auto* other = value->as<sql::ColumnRef>();
          return !only_constants && other && other->table.name != relation.printed;
        });
  };
  return std::ranges::any_of(unique_keys(*relation.table->info),
                             [&](const auto& key) { return std::ranges::all_of(key, is_pinned); });
}

/// WHERE, and the ON of every join: each holds for the rows that the statement pairs.
std::vector<const Expr*> conditions(const sql::Rows& rows) {
  std::vector<const Expr*> found{rows.where};
  for (const sql::From* from : {&rows.tables, &rows.others}) {
    for (const sql::JoinChain& chain : *from) {
      for (const sql::Join& join : chain.joins) found.push_back(join.on);
    }
  }
  return found;
}

/// Whether a query gives one row at most, whatever the tables hold: a VALUES of one row, or a
/// query that folds all the rows it reads into one, each of its columns an aggregate.
bool gives_one_row(Context& context, const sql::Query& query) {
  if (query.terms.size() != 1) return false;
  if (auto* const* values = std::get_if<sql::Values*>(&query.terms[0].body))
    return (*values)->rows.size() == 1;
  auto* const* select = std::get_if<sql::Select*>(&query.terms[0].body);
  if (!select || !(*select)->group_by.empty() || (*select)->items.empty()) return false;
  context.spend((*select)->items.size());
  return std::ranges::all_of((*select)->items, [&](const sql::SelectItem& item) {
    auto* const* call = sql::without_parentheses(item.expr)->as<sql::Call*>();
    return call && !(*call)->over && is_aggregate(context.dialect, **call);
  });
}

/// The query of a derived or common table of the UPDATE, if the relation is one.
const sql::Query* query_of(const sql::Update& update, const Relation& relation) {
  if (relation.table) return nullptr;
  const sql::Query* query = nullptr;
  const auto source_of = [&](const sql::TableRef& ref) {
    if (auto* const* nested = std::get_if<sql::Query*>(&ref.source)) {
      if (ref.alias == relation.printed) query = *nested;
      return;
    }
    const auto* name = std::get_if<sql::ObjectName>(&ref.source);
    if (!name || !name->schema.empty() ||
        (ref.alias.empty() ? name->name : ref.alias) != relation.printed)
      return;
    for (const sql::Cte& cte : update.with.ctes) {
      auto* const* body = std::get_if<sql::Query*>(&cte.body);
      if (body && cte.name == name->name) query = *body;
    }
  };
  for (const sql::From* from : {&update.rows.tables, &update.rows.others}) {
    for (const sql::JoinChain& chain : *from) {
      source_of(chain.first);
      for (const sql::Join& join : chain.joins) source_of(join.table);
    }
  }
  return query;
}

/// Whether a derived or common table of the UPDATE gives one row at most. Whichever order the
/// engine meets rows in, such a table matches each changed row once or not at all.
bool gives_one_row(Context& context, const sql::Update& update, const Relation& relation) {
  const sql::Query* query = query_of(update, relation);
  return query && gives_one_row(context, *query);
}

/// The whole number that a literal writes, if it has at most 15 digits: two such numbers that
/// differ differ as doubles too, as MySQL compares a number with a text.
std::optional<std::int64_t> small_whole_number(const Expr* expr) {
  const auto* literal = sql::without_parentheses(const_cast<Expr*>(expr))->as<sql::Literal>();
  if (!literal || literal->kind != sql::Literal::Kind::Number) return std::nullopt;
  const std::string_view digits =
      literal->text.starts_with('-') ? literal->text.substr(1) : literal->text;
  if (digits.empty() || digits.size() > 15 || !std::ranges::all_of(digits, base::ascii::is_digit))
    return std::nullopt;
  return base::parse_number<std::int64_t>(literal->text);
}

/// Whether the rows of a VALUES table of the UPDATE each hold another whole number in a column
/// that the conditions hold equal to a value from outside it: then each changed row, whose value
/// that is, matches one of them at most.
bool keys_its_rows(Context& context, std::span<const Expr* const> conditions,
                   const sql::Update& update, const Relation& relation) {
  const sql::Query* query = query_of(update, relation);
  auto* const* values = query && query->terms.size() == 1
                            ? std::get_if<sql::Values*>(&query->terms[0].body)
                            : nullptr;
  if (!values) return false;
  const auto is_keyed_by = [&](std::size_t column) {
    std::vector<std::int64_t> seen;
    for (const std::vector<Expr*>& row : (*values)->rows) {
      const std::optional<std::int64_t> number =
          column < row.size() ? small_whole_number(row[column]) : std::nullopt;
      if (!number || std::ranges::find(seen, *number) != seen.end()) return false;
      seen.push_back(*number);
    }
    return true;
  };
  for (const Expr* condition : conditions) {
    for (const auto& [ref, value] : equalities(context, condition)) {
      const auto* other = value->as<sql::ColumnRef>();
      if (ref->table.name != relation.printed || (other && other->table.name == relation.printed))
        continue;
      const auto column = std::ranges::find_if(relation.columns, [&](const Column& own) {
        return same_column(context.dialect, own.printed, ref->name);
      });
      if (column != relation.columns.end() &&
          is_keyed_by(static_cast<std::size_t>(column - relation.columns.begin())))
        return true;
    }
  }
  return false;
}

[[noreturn]] void refuse_first_match() {
  sql::refuse(
      "this UPDATE would take the first of the rows that match, in an order that values agents "
      "can't see decide",
      "Join each table that isn't changed by all the columns of its primary key or of a unique "
      "index, so that one row matches. For values of your own, use SET x = CASE id WHEN ... END.");
}

// `DEFAULT`, alone or in the row of `(a, b) = (DEFAULT, 1)`.
bool is_default(const Expr* value) {
  value = sql::without_parentheses(const_cast<Expr*>(value));
  if (const auto* literal = value->as<sql::Literal>())
    return literal->kind == sql::Literal::Kind::Keyword && literal->text == "DEFAULT";
  const auto* row = value->as<sql::Phrase>();
  return row && row->form == sql::Phrase::Form::Row &&
         std::ranges::any_of(row->pieces, [](const sql::Phrase::Piece& piece) {
           Expr* const* operand = std::get_if<Expr*>(&piece);
           return operand && is_default(*operand);
         });
}

}  // namespace

// Whether the engine scans the table in the order of a key that holds a hidden or masked column.
// InnoDB keeps a table's rows in the order of its primary key, or without one of its first unique
// index over columns that can't be null, and its other indexes end in that key, so rows that tie
// in them come in its order too. SQLite scans a table by its rowid, which an INTEGER PRIMARY KEY
// stands for, or a table WITHOUT ROWID by its primary key, which the snapshot doesn't tell apart
// from a rowid table's other keys. A MySQL table split into parts is scanned one part after
// another, whatever its key, so the columns that route its rows count as the first of that key.
bool scans_in_protected_order(Context& context, const Table& table) {
  if (!conceals_columns(table.rule)) return false;
  const schema::TableInfo& info = *table.info;
  const auto conceals = [&](std::string_view name) {
    return table.column_access(name).conceals_values();
  };
  context.spend(info.primary_key.size() + info.indexes.size());
  if (context.is_sqlite()) {
    return (info.rowid_alias && conceals(*info.rowid_alias)) ||
           std::ranges::any_of(info.primary_key, conceals);
  }
  context.spend(info.partitioned_by.size());
  if (std::ranges::any_of(info.partitioned_by, conceals)) return true;
  if (!info.primary_key.empty()) return std::ranges::any_of(info.primary_key, conceals);
  return std::ranges::any_of(info.indexes, [&](const schema::IndexInfo& index) {
    const auto cannot_be_null = [&](const std::string& name) {
      const schema::ColumnInfo* column = info.column(name);
      return column && !column->nullable;
    };
    return index.kind == schema::IndexInfo::Kind::Unique && !index.reads_any_column &&
           !index.columns.empty() && std::ranges::all_of(index.columns, cannot_be_null) &&
           std::ranges::any_of(index.columns, conceals);
  });
}

void settle_write_scan_order(Context& context, const Expr* where, const Scope& scope,
                             const Effects& effects) {
  if (context.is_postgres() || !context.settles_order) return;
  // A derived table or a common one hands on its rows in the order it read its tables.
  const bool reads_through_queries = std::ranges::any_of(
      scope.relations, [](const Relation* relation) { return !relation->table; });
  const auto follows = [&](const model::TableId& id) {
    const std::optional<Table> table = context.catalog.find(context.catalog.qualified(id));
    return table && scans_in_protected_order(context, *table);
  };
  const bool in_protected_order =
      std::ranges::any_of(scope.relations,
                          [&](const Relation* relation) {
                            return relation->table &&
                                   scans_in_protected_order(context, *relation->table);
                          }) ||
      (reads_through_queries && std::ranges::any_of(effects.read(), follows));
  if (!in_protected_order) return;
  // A row picked by a key meets no order.
  const Expr* const condition[] = {where};
  if (scope.relations.size() == 1 && pins_one_row(context, condition, *scope.relations[0], true))
    return;
  sql::refuse(
      "this write would meet its rows in the order of a key that holds a column agents can't "
      "see, and the developer's triggers and what it computes on each row would tell that order",
      "Change one row at a time, with WHERE over all the columns of a visible key, or ask the "
      "developer for a primary key over visible columns.");
}

bool picks_one_row(Context& context, const Expr* where, const schema::TableInfo& info,
                   sql::Name alias) {
  const auto pairs = equalities(context, where);
  const auto is_pinned = [&](std::string_view column) {
    return std::ranges::any_of(pairs, [&](const auto& equality) {
      const auto& [ref, value] = equality;
      return (ref->table.name.empty() || (ref->table.schema.empty() && ref->table.name == alias)) &&
             same_column(context.dialect, ref->name, column) && value->template as<sql::Literal>();
    });
  };
  return std::ranges::any_of(unique_keys(info), [&](const auto& key) {
    return !key.empty() && std::ranges::all_of(key, is_pinned);
  });
}

bool reads_concealing_table(const Context& context, const Effects& effects) {
  const auto conceals = [&](const model::TableId& id) {
    return conceals_columns(context.policy.rule(id));
  };
  return std::ranges::any_of(effects.read(), conceals) ||
         std::ranges::any_of(effects.written(), conceals);
}

void settle_update_order(Context& context, sql::Update& update, const Scope& scope,
                         const Relation* target, const Effects& effects, bool is_sorted) {
  if (!context.settles_order || !reads_concealing_table(context, effects)) return;
  const bool joins = scope.relations.size() > 1;
  const auto assigns_by_row = [&](const Relation& relation) {
    const schema::TableInfo& info = *relation.table->info;
    context.spend(update.set.size());
    return std::ranges::any_of(update.set, [&](const sql::Assignment& assignment) {
      context.spend(assignment.targets.size());
      return is_default(assignment.value) ||
             std::ranges::any_of(assignment.targets, [&](const sql::ColumnRef& column) {
               const bool is_its =
                   column.table.name.empty() || column.table.name == relation.printed;
               return is_its && is_key_column(context, info, column.name);
             });
    });
  };

  settle_write_scan_order(context, update.rows.where, scope, effects);
  const std::vector<const Expr*> pairing = conditions(update.rows);
  if (context.is_mysql()) {
    // The tables that no assignment changes are read, and a changed row takes the first match.
    for (const Relation* relation :
         joins ? scope.relations.all() : std::span<const Relation* const>()) {
      context.spend(update.set.size());
      const bool is_changed = std::ranges::any_of(update.set, [&](const sql::Assignment& set) {
        return set.targets[0].table.name == relation->printed;
      });
      if (!is_changed && !pins_one_row(context, pairing, *relation, false) &&
          !gives_one_row(context, update, *relation) &&
          !keys_its_rows(context, pairing, update, *relation))
        refuse_first_match();
    }
    // One table takes an ORDER BY, which settles the order its rows change in; several don't.
    const bool changes_keys = std::ranges::any_of(scope.relations, [&](const Relation* relation) {
      return relation->table && assigns_by_row(*relation);
    });
    if (!changes_keys) return;
    if (joins) {
      sql::refuse(
          "a key or a default that rows take one by one can't be changed here while "
          "several tables are joined",
          "Update the table alone, with ORDER BY over its key.");
    }
    settle_rows_order(context, update.rows, scope, true);
    return;
  }

  if (!target) return;
  // A key or a sequence's next value, given to each row in turn.
  const Expr* const where[] = {update.rows.where};
  if (assigns_by_row(*target) && !pins_one_row(context, where, *target, true)) {
    sql::refuse(fmt::format("this update would change a key or take a default row by row, in an "
                            "order that values agents can't see decide, in {}",
                            base::debug_quoted(target->table->info->id.name)),
                "Change one row at a time, with WHERE over all the columns of its key.");
  }
  // Which of several matching rows is taken.
  // The guard's query of the table itself gives each changed row once.
  for (const Relation* relation : scope.relations) {
    if (relation != target && !(is_sorted && is_sorted_values(*relation)) &&
        !pins_one_row(context, pairing, *relation, false) &&
        !gives_one_row(context, update, *relation) &&
        !keys_its_rows(context, pairing, update, *relation))
      refuse_first_match();
  }
}

}  // namespace quillet_policy::analyze
