// Reads the statement the analyzer printed, which names the written table once and keeps every
// condition the agent wrote, so a key that its WHERE pins there is pinned in what runs.

#include "quillet_policy/write_reach.h"

#include <algorithm>
#include <deque>
#include <set>

#include "base/ascii.h"
#include "quillet_policy/sql/parser.h"
#include "quillet_policy/verdict.h"

namespace quillet_policy {
namespace {

using quillet_data::ColumnInfo;
using quillet_data::IndexInfo;
using quillet_data::TableInfo;
using sql::Expr;
using sql::Literal;
using sql::Phrase;

/// Columns of the written table that the WHERE sets equal to a constant.
class Pins {
 public:
  Pins(const TableInfo& table, sql::Name alias, const model::DialectSettings& settings)
      : table_(table), alias_(alias), settings_(settings) {}

  /// False where the condition is not a chain of ANDs, which leaves nothing pinned.
  bool read(const Expr* condition) {
    // The cast is there because `without_parentheses` takes a mutable pointer; nothing is changed
    // through it. `condition` must not be null.
    condition = sql::without_parentheses(const_cast<Expr*>(condition));
    const Phrase* phrase = condition->as<Phrase>();
    // A lone column, literal or call pins nothing, but it is no OR either. True means that reading
    // may go on, not that something was pinned.
    if (!phrase || phrase->form != Phrase::Form::Operators) return true;
    // The pieces since the last AND. `a = 1 AND b = 2` is one flat run of seven pieces, read as
    // two operands of three.
    std::vector<const Phrase::Piece*> operand;
    for (const Phrase::Piece& piece : phrase->pieces) {
      const sql::Word* word = std::get_if<sql::Word>(&piece);
      if (word && (*word == "AND" || *word == "&&")) {
        // Pins found before a false stay in `pinned_`, so after a failed `read` the caller must
        // not ask `all`.
        if (!read_operand(operand)) return false;
        operand.clear();
      } else if (word && (*word == "OR" || *word == "XOR" || *word == "||")) {
        // They bind looser than AND, so no operand beside them narrows the whole.
        return false;
      } else {
        operand.push_back(&piece);
      }
    }
    // No AND follows the last operand, so it is still waiting here.
    return read_operand(operand);
  }

  // An empty list has to be turned down by itself: `all_of` is true of nothing, and a table
  // without a primary key would count as pinned.
  bool all(const std::vector<std::string>& columns) const {
    return !columns.empty() && std::ranges::all_of(columns, [&](const std::string& column) {
      return std::ranges::any_of(pinned_,
                                 [&](const std::string& pin) { return same(pin, column); });
    });
  }

 private:
  bool read_operand(const std::vector<const Phrase::Piece*>& operand) {
    if (operand.size() == 1) {
      const auto* inner = std::get_if<Expr*>(operand[0]);
      // A single operand may be a condition in parentheses, so it is read in turn. With `id = 5
      // AND (a = 1 OR b = 2)` the inner OR gives false and the whole condition pins nothing, which
      // errs towards reporting no key.
      return !inner || read(*inner);
    }
    // Anything longer than `x = y` is passed over, as its `=` may not compare the column with the
    // constant alone: `id = 5 + 1` has five pieces. True is still right, since another ANDed
    // condition can't widen the rows.
    if (operand.size() != 3) return true;
    const sql::Word* equals = std::get_if<sql::Word>(operand[1]);
    const auto* left = std::get_if<Expr*>(operand[0]);
    const auto* right = std::get_if<Expr*>(operand[2]);
    if (!equals || !(*equals == "=" || *equals == "==") || !left || !right) return true;
    // Tries `id = 5`, then `5 = id`. A comparison of two columns pins neither.
    if (!pin(**left, **right)) pin(**right, **left);
    return true;
  }

  bool pin(const Expr& side, const Expr& other) {
    const sql::ColumnRef* column = side.as<sql::ColumnRef>();
    const Literal* value = other.as<Literal>();
    if (!column || !value || column->may_be_string || !column->table.schema.empty()) return false;
    // A qualifier has to be the name the statement gives the table: after `UPDATE t AS x`, `x.id`
    // passes and `t.id` doesn't.
    if (!column->table.name.empty() && !same(column->table.name, alias_)) return false;
    // NULL has to stay out, since `id = NULL` holds for no row. Booleans and keywords are passed
    // over too.
    if (value->kind != Literal::Kind::Number && value->kind != Literal::Kind::String) return false;
    const ColumnInfo* info = find(column->name);
    if (!info) return false;
    // MySQL compares a number with a string column as numbers, which many texts equal.
    if (value->kind == Literal::Kind::Number && settings_.dialect == model::Dialect::MySql &&
        !is_numeric(info->data_type)) {
      return false;
    }
    // Keeps the table's own spelling of the column. A column compared twice is listed twice, which
    // `all` doesn't mind.
    pinned_.emplace_back(info->name);
    return true;
  }

  static bool is_numeric(std::string_view type) {
    // Cuts the type at its first blank or parenthesis, so `decimal(10,2)` gives `decimal` and `int
    // unsigned` gives `int`. A type outside the list counts as not numeric, which costs a pin at
    // worst.
    const std::string word = base::ascii::to_lower(type.substr(0, type.find_first_of(" (")));
    static const std::set<std::string, std::less<>> numeric = {
        "tinyint", "smallint", "mediumint", "int", "integer", "bigint",  "decimal", "numeric",
        "float",   "double",   "real",      "bit", "bool",    "boolean", "year"};
    return numeric.contains(word);
  }

  const ColumnInfo* find(std::string_view name) const {
    for (const ColumnInfo& column : table_.columns)
      if (same(column.name, name)) return &column;
    return nullptr;
  }

  /// Names of columns, as the dialect tells them apart.
  bool same(std::string_view a, std::string_view b) const {
    return settings_.dialect == model::Dialect::Postgres ? a == b
                                                         : base::ascii::equal_ignoring_case(a, b);
  }

  // Borrowed, like the settings, so both must outlive this object.
  const TableInfo& table_;
  sql::Name alias_;
  const model::DialectSettings& settings_;
  std::vector<std::string> pinned_;
};

// Null for a statement that is neither UPDATE nor DELETE. The result points into the parsed tree
// and lasts as long as its arena.
const sql::Rows* rows_of(const sql::Statement& statement) {
  if (const auto* update = std::get_if<sql::Update*>(&statement)) return &(*update)->rows;
  if (const auto* remove = std::get_if<sql::Delete*>(&statement)) return &(*remove)->rows;
  return nullptr;
}

// A column that the table doesn't list counts as nullable. An empty list passes here, and
// `Pins::all` turns it down.
bool holds_no_null(const TableInfo& table, const std::vector<std::string>& columns) {
  return std::ranges::all_of(columns, [&](const std::string& name) {
    const ColumnInfo* column = table.column(name);
    return column && !column->nullable;
  });
}

}  // namespace

// Parses the printed statement again and looks for a key whose columns its WHERE all sets to
// constants, the primary key before any unique index. No result means that no such key was found,
// not that many rows are written.
std::optional<PinnedKey> pinned_key(const verdict::PlannedStatement& statement,
                                    const model::DialectSettings& settings,
                                    const quillet_data::SchemaInfo& schema) {
  using verdict::StatementKind;
  if (statement.kind != StatementKind::Update && statement.kind != StatementKind::Delete)
    return std::nullopt;
  if (statement.tables_written.size() != 1) return std::nullopt;
  const TableInfo* table = schema.table(statement.tables_written.front());
  if (!table) return std::nullopt;

  // Declared before `parsed`, and so destroyed after it, because the statements point to nodes
  // that live in the arena.
  sql::Arena arena;
  std::vector<sql::Statement> parsed;
  try {
    parsed = sql::parse(statement.sql, settings, arena);
  } catch (const verdict::Denial&) {
    // The parser refuses a text by throwing. Here that ends no check; it just leaves the key
    // unknown.
    return std::nullopt;
  }
  const sql::Rows* rows = parsed.size() == 1 ? rows_of(parsed.front()) : nullptr;
  // With a second table, an unqualified column in the WHERE could belong to that one, yet `Pins`
  // would look it up in the written table. The test of `where` also keeps a null from `read`.
  if (!rows || !rows->where || rows->tables.size() != 1 || !rows->tables.front().joins.empty() ||
      !rows->others.empty()) {
    return std::nullopt;
  }
  const sql::TableRef& target = rows->tables.front().first;
  const auto* name = std::get_if<sql::ObjectName>(&target.source);
  if (!name) return std::nullopt;

  Pins pins(*table, target.alias.empty() ? name->name : target.alias, settings);
  if (!pins.read(rows->where)) return std::nullopt;
  if (pins.all(table->primary_key)) return PinnedKey{true, table->primary_key};
  for (const IndexInfo& index : table->indexes) {
    // Every column of the index has to be pinned: with a unique index on (a, b), `a = 1` alone may
    // match many rows. The first index to pass is the answer.
    if (index.kind != IndexInfo::Kind::Unique || index.reads_any_column || index.lets_rows_tie ||
        !holds_no_null(*table, index.columns) || !pins.all(index.columns)) {
      continue;
    }
    return PinnedKey{false, index.columns};
  }
  return std::nullopt;
}

// Walks the foreign keys breadth first, so nearer tables come first in the result. If deleting
// from A cascades to B, and from B to C, A gives B, C.
std::vector<model::TableId> deletes_cascade_to(const model::TableId& table,
                                               const quillet_data::SchemaInfo& schema) {
  std::vector<model::TableId> reached;
  std::deque<model::TableId> next{table};
  while (!next.empty()) {
    // Copied, since `pop_front` destroys the element.
    const model::TableId from = next.front();
    next.pop_front();
    for (const quillet_data::SchemaInfo::Reference& reference : schema.references_to(from)) {
      const model::TableId& child = reference.table->id;
      // The definition is matched as text, in any case. Skipping the starting table and those
      // already reached lists each table once and ends the walk where keys form a circle.
      if (!base::ascii::to_upper(reference.key->definition).contains("ON DELETE CASCADE") ||
          child == table || std::ranges::count(reached, child) > 0) {
        continue;
      }
      reached.push_back(child);
      next.push_back(child);
    }
  }
  return reached;
}

// Follows changed columns as well as tables, because an update cascades through a key just when it
// changes a column that the key refers to. The start is the columns that SET assigns.
std::vector<model::TableId> updates_cascade_to(const verdict::PlannedStatement& statement,
                                               const model::DialectSettings& settings,
                                               const quillet_data::SchemaInfo& schema) {
  if (statement.kind != verdict::StatementKind::Update || statement.tables_written.size() != 1)
    return {};
  sql::Arena arena;
  std::vector<sql::Statement> parsed;
  try {
    parsed = sql::parse(statement.sql, settings, arena);
  } catch (const verdict::Denial&) {
    return {};
  }
  auto* const* update = parsed.size() == 1 ? std::get_if<sql::Update*>(&parsed.front()) : nullptr;
  if (!update) return {};
  const auto same = [&](std::string_view a, std::string_view b) {
    return settings.dialect == model::Dialect::Postgres ? a == b
                                                        : base::ascii::equal_ignoring_case(a, b);
  };
  // Each table with the columns of it that change, as far as they are followed.
  struct Changed {
    model::TableId table;
    std::vector<std::string> columns;
  };
  Changed written{statement.tables_written.front(), {}};
  // One assignment may have several targets: `(a, b) = ...` adds both.
  for (const sql::Assignment& assignment : (*update)->set) {
    for (const sql::ColumnRef& target : assignment.targets)
      written.columns.emplace_back(target.name);
  }
  std::vector<model::TableId> reached;
  // Remembers a table together with the key columns that change in it. A table reached again
  // through another key has other columns changing, which may cascade further, while a repeated
  // pair is dropped so that circles end.
  std::vector<Changed> seen;
  std::deque<Changed> next{written};
  while (!next.empty()) {
    const Changed from = next.front();
    next.pop_front();
    const TableInfo* parent = schema.table(from.table);
    for (const quillet_data::SchemaInfo::Reference& reference : schema.references_to(from.table)) {
      const IndexInfo& key = *reference.key;
      if (!base::ascii::to_upper(key.definition).contains("ON UPDATE CASCADE")) continue;
      // A key that names no columns there refers to the primary key.
      const std::vector<std::string>& referred =
          key.referenced_columns.empty() && parent ? parent->primary_key : key.referenced_columns;
      // Say SET changes `id`, and a child's key (order_id) refers to it. The child is then
      // followed with `order_id` as its changed column, so a key that refers to some other column
      // of the child isn't followed from there.
      const bool changes = std::ranges::any_of(referred, [&](const std::string& column) {
        return std::ranges::any_of(from.columns,
                                   [&](const std::string& set) { return same(set, column); });
      });
      const model::TableId& child = reference.table->id;
      if (!changes || std::ranges::any_of(seen, [&](const Changed& done) {
            return done.table == child && done.columns == key.columns;
          })) {
        continue;
      }
      seen.push_back({child, key.columns});
      next.push_back({child, key.columns});
      // The written table may be walked through again by way of a circle, but it isn't reported. A
      // child reached by two keys is reported once.
      if (child != written.table && std::ranges::count(reached, child) == 0)
        reached.push_back(child);
    }
  }
  return reached;
}

}  // namespace quillet_policy
