// Finding names in scopes as each engine does: columns by relation, in the scopes around a
// subquery, common tables, and the refusal that names where a missing column was looked for.
#include "quillet_policy/analyze/scope.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "base/fatal.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

// Resolves table, column and common table names against nested scopes, and makes up printed names
// that clash with nothing in reach. A lookup mostly takes candidates from a `NameIndex` by their
// folded key, then compares each by the engine's own rule, since a key may join names that the
// engine keeps apart. Column indexes are filled lazily from const lookups, so the count in
// `indexed_columns` decides whether one is still current. Lookups charge `context.spend` for the
// entries they go through, and a name with two matches at one level is refused rather than settled
// by order.
constexpr std::size_t longest_plain_name = 60;
/// Up to this many columns, a lookup reads them all rather than index them, which takes about as
/// long as a step.
constexpr std::size_t narrow_relation = 16;

bool is_plain_character(char c) {
  return base::ascii::is_alnum(c) || c == '_';
}

// Callers must go on through all their candidates after a first match, because only a second one
// reveals the ambiguity.
void take_unless_ambiguous(const Column*& found, const Column& candidate) {
  if (found) {
    sql::refuse(fmt::format("column {} is ambiguous", base::debug_quoted(candidate.name)),
                "Qualify it with its table, or give the columns different aliases.");
  }
  found = &candidate;
}

// A name with a schema can only mean a table that stands under its own name: after `FROM s.t AS
// x`, `x` matches but `s.x` doesn't.
bool answers_to(const Context& context, const Relation& relation, sql::ObjectName name) {
  if (!same_table(context.settings, relation.name, name.name)) return false;
  if (name.schema.empty()) return true;
  return relation.table && !relation.is_aliased &&
         same_table(context.settings, context.catalog.qualified(relation.table->info->id).schema,
                    name.schema);
}

}  // namespace

void NameIndex::add(std::string key, std::size_t position) {
  positions_[std::move(key)].push_back(position);
}

// The key must be one that was added, as the entry is used without a check for its presence.
void NameIndex::remove_last(const std::string& key) {
  const auto found = positions_.find(key);
  found->second.pop_back();
  if (found->second.empty()) positions_.erase(found);
}

// The span points into the index itself, so it must not be kept across a later `add` or
// `remove_last`. An unknown key gives an empty span.
std::span<const std::size_t> NameIndex::find(const std::string& key) const {
  const auto found = positions_.find(key);
  return found == positions_.end() ? std::span<const std::size_t>() : found->second;
}

void Relations::push_back(const Context& context, const Relation* relation) {
  // Kept so that `truncate`, which gets no context, can work out the very keys under which the
  // names were filed.
  settings_ = &context.settings;
  // The size before the append is the new entry's position, so both indexes are filled before the
  // list grows.
  by_name_.add(table_key(context.settings, relation->name), list_.size());
  by_printed_.add(base::ascii::to_lower(relation->printed), list_.size());
  list_.push_back(relation);
}

// Entries go one by one from the back, so that the last position under each key is that of the
// relation being removed. A count at or above the size changes nothing.
void Relations::truncate(std::size_t count) {
  while (list_.size() > count) {
    by_name_.remove_last(table_key(*settings_, list_.back()->name));
    by_printed_.remove_last(base::ascii::to_lower(list_.back()->printed));
    list_.pop_back();
  }
}

std::span<const std::size_t> Relations::named_like(const Context& context, Name name) const {
  return by_name_.find(table_key(context.settings, name));
}

const Relation* Relations::printed_as(Name printed) const {
  const std::optional<std::size_t> position = position_printed_as(printed);
  return position ? list_[*position] : nullptr;
}

std::optional<std::size_t> Relations::position_printed_as(Name printed) const {
  // `T1` and `t1` share a key, so the exact spelling is compared among the candidates.
  for (std::size_t position : by_printed_.find(base::ascii::to_lower(printed))) {
    if (list_[position]->printed == printed) return position;
  }
  return std::nullopt;
}

bool Relations::prints_like(Name printed) const {
  return !by_printed_.find(base::ascii::to_lower(printed)).empty();
}

// Only the printed name is filed here. The position is stored in the table so that `name` can file
// the other one later.
void CommonTables::push_back(CommonTable* table) {
  table->position = list_.size();
  by_printed_.add(base::ascii::to_lower(table->printed), list_.size());
  list_.push_back(table);
}

void CommonTables::name(const Context& context, CommonTable& table, Name name) {
  base::require(list_.at(table.position) == &table, "a common table was named at another level");
  // A recursive one, or one named before its definition, takes its name before its query is bound.
  if (!table.name.empty()) return;
  table.name = name;
  by_name_.add(column_key(context.dialect, name), table.position);
}

CommonTable* CommonTables::named(const Context& context, Name name) const {
  for (std::size_t position : by_name_.find(column_key(context.dialect, name))) {
    if (same_column(context.dialect, list_[position]->name, name)) return list_[position];
  }
  return nullptr;
}

bool CommonTables::prints_like(Name printed) const {
  return !by_printed_.find(base::ascii::to_lower(printed)).empty();
}

bool has_masks(const Outputs& outputs) {
  return std::ranges::any_of(outputs, [](const Output& output) { return output.mask.has_value(); });
}

bool has_masks(const Scope& scope) {
  // The flag in the index was worked out when it was built, which saves going through a long
  // select list again.
  return scope.output_index ? scope.output_index->has_masks : has_masks(scope.outputs);
}

IndexedOutputs::IndexedOutputs(Context& context, Scope& scope)
    : scope_(scope), previous_(scope.output_index) {
  // With 16 outputs or fewer the scope's index pointer stays as it was, and the destructor then
  // puts back the same value. From 17 on an index is built.
  if (scope.outputs.size() <= narrow_relation) return;
  context.spend(scope.outputs.size());
  for (std::size_t i = 0; i < scope.outputs.size(); ++i) {
    const Output& output = scope.outputs[i];
    index_.named.add(column_key(context.dialect, output.name), i);
    // For `SELECT a AS b`, `named` files the output under `b` and `behind_alias` under `a`. After
    // a set operation there is no expression, so only the first applies.
    const auto* column = output.expr ? output.expr->as<sql::ColumnRef>() : nullptr;
    if (column && output.is_aliased)
      index_.behind_alias.add(column_key(context.dialect, column->name), i);
    if (output.mask) {
      index_.masked_printed.add(column_key(context.dialect, output.printed), i);
      index_.has_masks = true;
    }
  }
  // The scope now points at a member of this object, which is why it can't be copied and must
  // clear the pointer when it dies.
  scope.output_index = &index_;
}

std::optional<std::span<const std::size_t>> outputs_filed(Context& context, const Scope& scope,
                                                          NameIndex OutputIndex::* which,
                                                          Name name) {
  // No value and an empty span differ: without an index the caller must look at each output, which
  // is charged here in advance, while an empty span means that no output is filed under the name.
  if (!scope.output_index) {
    context.spend(scope.outputs.size());
    return std::nullopt;
  }
  const std::span<const std::size_t> filed =
      (scope.output_index->*which).find(column_key(context.dialect, name));
  context.spend(filed.size() + 1);
  return filed;
}

// Names are compared exactly as spelt, without the engine's folding. Anything but a column
// reference, a null included, equals nothing, not even itself.
bool is_same_column(const sql::Expr* a, const sql::Expr* b) {
  const auto* first = a ? a->as<sql::ColumnRef>() : nullptr;
  const auto* second = b ? b->as<sql::ColumnRef>() : nullptr;
  return first && second && first->table.name == second->table.name && first->name == second->name;
}

std::string column_identity(const sql::ColumnRef& column) {
  std::string identity(column.table.name);
  // The null character keeps the two parts apart: without it, table `ab` with column `c` and table
  // `a` with column `bc` would give the same identity.
  identity += '\0';
  identity += column.name;
  return identity;
}

bool is_first_of_its_column(Context& context, const Outputs& outputs, const Output& output) {
  // `output` must be an element of `outputs`, since its address gives its index: for the fourth
  // output, the first three are searched.
  const auto earlier = std::span(outputs.data(), &output - outputs.data());
  context.spend(earlier.size());
  return std::ranges::none_of(
      earlier, [&](const Output& other) { return is_same_column(other.expr, output.expr); });
}

const Column* find_column(Context& context, std::span<const Column* const> columns, Name name) {
  context.spend(columns.size());
  const Column* found = nullptr;
  for (const Column* column : columns) {
    if (same_column(context.dialect, column->name, name)) take_unless_ambiguous(found, *column);
  }
  return found;
}

const Column* find_column(Context& context, const Relation& relation, Name name) {
  const std::vector<Column>& columns = relation.columns;
  const Column* found = nullptr;
  if (columns.size() <= narrow_relation) {
    context.spend(1);
    for (const Column& column : columns) {
      if (same_column(context.dialect, column.name, name)) take_unless_ambiguous(found, column);
    }
    return found;
  }
  // Only a change in the number of columns is noticed, so a column must not be renamed or swapped
  // in place after the first wide lookup.
  if (relation.indexed_columns != columns.size()) {
    context.spend(columns.size());
    // Emptied first, as a column filed twice would be found twice and refused as ambiguous.
    relation.column_index = {};
    for (std::size_t i = 0; i < columns.size(); ++i)
      relation.column_index.add(column_key(context.dialect, columns[i].name), i);
    relation.indexed_columns = columns.size();
  }
  const std::span<const std::size_t> candidates =
      relation.column_index.find(column_key(context.dialect, name));
  context.spend(candidates.size() + 1);
  for (std::size_t position : candidates) {
    if (same_column(context.dialect, columns[position].name, name))
      take_unless_ambiguous(found, columns[position]);
  }
  return found;
}

const Column* find_column(Context& context, const Scope& scope, Name name) {
  const std::vector<const Column*>& columns = scope.columns;
  // The width counts from `first_column`, which must not exceed the size, or the unsigned
  // difference wraps. With 40 columns and a start of 30, just 10 are read and no index is needed.
  if (columns.size() - scope.first_column <= narrow_relation) {
    context.spend(1);
    const Column* found = nullptr;
    for (const Column* column : std::span(columns).subspan(scope.first_column)) {
      if (same_column(context.dialect, column->name, name)) take_unless_ambiguous(found, *column);
    }
    return found;
  }
  // Columns joined since the last lookup are added; replaced ones make it anew.
  if (scope.indexed_columns > columns.size()) scope.indexed_columns = 0;
  // Zero means never indexed, replaced, or shrunk below what was indexed. Old positions would then
  // point at the wrong columns, so they are dropped.
  if (scope.indexed_columns == 0) scope.column_index = {};
  // Only the new columns are paid for: with 20 indexed and 25 present, that is 5 steps.
  context.spend(columns.size() - scope.indexed_columns);
  for (std::size_t i = scope.indexed_columns; i < columns.size(); ++i)
    scope.column_index.add(column_key(context.dialect, columns[i]->name), i);
  scope.indexed_columns = columns.size();
  // In order, so that only those from `first_column` on are taken.
  const std::span<const std::size_t> candidates =
      scope.column_index.find(column_key(context.dialect, name));
  context.spend(candidates.size() + 1);
  const Column* found = nullptr;
  for (std::size_t position : candidates) {
    // The index covers the whole scope, so columns before the current operands are filtered out
    // here and can't make a name ambiguous.
    if (position >= scope.first_column &&
        same_column(context.dialect, columns[position]->name, name))
      take_unless_ambiguous(found, *columns[position]);
  }
  return found;
}

const Column* find_rowid_alias(Context& context, const Relation& relation, Name name) {
  if (!context.is_sqlite() || !relation.table || relation.is_scalar) return nullptr;
  const bool is_rowid = base::ascii::equal_ignoring_case(name, "rowid") ||
                        base::ascii::equal_ignoring_case(name, "oid") ||
                        base::ascii::equal_ignoring_case(name, "_rowid_");
  const schema::TableInfo& info = *relation.table->info;
  if (!is_rowid || !info.rowid_alias) return nullptr;
  context.spend(info.columns.size());
  // A column of that name wins, even a hidden one.
  if (std::ranges::any_of(info.columns, [&](const schema::ColumnInfo& column) {
        // This searches the table's full column list, not the relation's, which lacks hidden
        // columns: falling through to the key would otherwise show that a hidden column has this
        // name.
        return same_column(context.dialect, column.name, name);
      }))
    return nullptr;
  // The relation holds no hidden columns, so a hidden key comes back as null, like any unknown
  // name.
  return find_column(context, relation, *info.rowid_alias);
}

// The first level with a match ends the search, so an inner relation shadows outer ones of the
// same name. Two matches clash only within one level.
const Relation* find_relation(Context& context, const Scope* scope, sql::ObjectName name) {
  for (; scope; scope = scope->parent) {
    const std::span<const std::size_t> candidates = scope->relations.named_like(context, name.name);
    // The extra step makes a level without candidates cost something too, so deep nesting isn't
    // free.
    context.spend(candidates.size() + 1);
    const Relation* found = nullptr;
    for (std::size_t position : candidates) {
      const Relation* relation = scope->relations[position];
      if (!answers_to(context, *relation, name)) continue;
      if (found) {
        sql::refuse(fmt::format("table name {} is ambiguous", base::debug_quoted(name.name)),
                    "Give each table its own alias.");
      }
      found = relation;
    }
    if (found) return found;
  }
  return nullptr;
}

const Relation& get_relation(Context& context, const Scope& scope, sql::ObjectName name) {
  if (const Relation* relation = find_relation(context, &scope, name)) return *relation;
  sql::refuse("unknown table " + base::debug_quoted(name.name),
              "Qualify a column with a table or alias from the FROM clause.");
}

// Unlike relations, common tables of one level aren't checked for ambiguity: the first match is
// taken.
CommonTable* find_common_table(Context& context, const Scope* scope, Name name) {
  for (; scope; scope = scope->parent) {
    context.spend(1);
    if (CommonTable* table = scope->common_tables.named(context, name)) return table;
  }
  return nullptr;
}

void refuse_unknown_column(Name name, std::span<const Relation* const> searched) {
  std::string reason = "unknown column " + base::debug_quoted(name);
  // The loop variable must stay a reference to the span's element, since its address tells the
  // first entry from the rest. Relations `a` and `b` give " in a, b", and an empty span adds
  // nothing.
  for (const Relation* const& relation : searched) {
    reason += &relation == searched.data() ? " in " : ", ";
    // A table is named by its real name even where the statement gave it an alias, as that is the
    // name to describe it by.
    reason += relation->table ? relation->table->info->id.name : relation->name;
  }
  sql::refuse_unknown(std::move(reason),
                      "Use the describe_table tool to see the columns you can query.");
}

bool is_plain(Name name) {
  return !name.empty() && name.size() <= longest_plain_name &&
         std::ranges::all_of(name, is_plain_character);
}

Name fresh_name(Context& context, std::string_view wanted,
                const std::function<bool(Name)>& is_taken, int* next_number) {
  // A usable name comes back as given, without a copy in the arena, so its text must live as long
  // as the result is used.
  if (is_plain(wanted) && !is_taken(wanted)) return wanted;
  // Cutting the stem to 50 characters leaves room for the underscore and nine digits within the
  // limit of 60. A wanted `my col` becomes `my_col_2`, and an empty one `_2`.
  std::string stem(wanted.substr(0, longest_plain_name - 10));
  std::ranges::replace_if(stem, std::not_fn(is_plain_character), '_');
  // Numbering starts at 2 even if the caller's counter is still 0 or 1.
  for (int number = next_number ? std::max(*next_number, 2) : 2;; ++number) {
    std::string name = fmt::format("{}_{}", stem, number);
    if (is_taken(name)) continue;
    if (next_number) *next_number = number + 1;
    return context.arena.text(std::move(name));
  }
}

Name fresh_relation_name(Context& context, const Scope& innermost, Name wanted) {
  return fresh_name(context, wanted, [&](Name name) {
    // Checked in lower case against every scope outwards, so that names differing only in case
    // count as taken.
    const std::string folded = base::ascii::to_lower(name);
    for (const Scope* scope = &innermost; scope; scope = scope->parent) {
      context.spend(1);
      if (scope->relations.prints_like(name) || scope->reserved.contains(folded)) return true;
    }
    // PostgreSQL and SQLite use `excluded` for the row that an upsert proposed, so no relation may
    // be printed so.
    return folded == "excluded";
  });
}

Bound<sql::Expr> reference_to(const Column& column) {
  Effects effects{.reads_read_only_column = column.is_read_only};
  if (column.stand_in) return {*column.stand_in, std::move(effects)};
  return {sql::ColumnRef{{.name = column.relation->printed}, column.printed}, std::move(effects)};
}

}  // namespace quillet_policy::analyze
