// Checking schema changes against the rules: each table, column, index and constraint they
// name, the names they take that a hidden thing already has, and the catalog kept in step so
// that the call's later statements see what the earlier ones made.
#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/debug_quoted.h"
#include "base/fatal.h"
#include "base/number.h"
#include "base/utf8.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/analyze/row_width.h"
#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {
namespace {

using base::debug_quoted;
using model::TableAccess;
using Change = sql::SchemaChange;

constexpr auto schema_change = verdict::StatementKind::SchemaChange;

[[noreturn]] void refuse_protected(std::string_view what) {
  sql::refuse(fmt::format("the developer's rules protect {} from this change", what),
              "Ask the developer to make this change.");
}

/// What of a PostgreSQL type decides whether a value of another converts to it without failing:
/// its family, and the width of an integer or the length of a text (0 where it has none).
struct Convertible {
  enum class Family : std::uint8_t { Other, Text, Integer, Numeric, Float };
  Family family = Family::Other;
  std::int64_t size = 0;
};

Convertible convertible(std::string_view name, std::int64_t length) {
  using enum Convertible::Family;
  const auto is = [&](std::initializer_list<std::string_view> names) {
    return std::ranges::find(names, name) != names.end();
  };
  if (is({"text"})) return {Text, 0};
  if (is({"varchar", "character varying", "char", "character", "bpchar"})) return {Text, length};
  if (is({"smallint", "int2"})) return {Integer, 2};
  if (is({"integer", "int", "int4"})) return {Integer, 4};
  if (is({"bigint", "int8"})) return {Integer, 8};
  if (is({"numeric", "decimal"}) && length == 0) return {Numeric, 0};
  if (is({"real", "float4"})) return {Float, 4};
  if (is({"double precision", "float8"})) return {Float, 8};
  return {};
}

/// A type as the snapshot spells it, such as "character varying(40)" or "integer".
Convertible convertible(std::string_view spelled) {
  const std::size_t open = spelled.find('(');
  if (open == std::string_view::npos) return convertible(spelled, 0);
  const std::size_t close = spelled.find(')', open);
  const auto length = base::parse_number<std::int64_t>(spelled.substr(open + 1, close - open - 1));
  if (!length || close != spelled.size() - 1) return {};
  return convertible(base::utf8::trim(spelled.substr(0, open)), *length);
}

/// Whether every value of one type converts to another as a column is retyped: a text to a text
/// that is as long or longer, an integer to one as wide or wider, to `numeric` or a float.
bool converts_without_failing(const Convertible& from, const Convertible& to) {
  using enum Convertible::Family;
  switch (to.family) {
    case Text:
      return from.family == Text && (to.size == 0 || (from.size != 0 && to.size >= from.size));
    case Integer: return from.family == Integer && to.size >= from.size;
    case Numeric: return from.family == Integer || from.family == Numeric;
    case Float: return from.family == Integer || (from.family == Float && to.size >= from.size);
    case Other: return false;
  }
  return false;
}

// The snapshot holds no view's definition, so a view is read and written under its own rule, and
// the guard can't follow it into the tables it reads: the view would let the table's rows be
// deleted, and go on showing a column after a rule hides it.
[[noreturn]] void refuse_view_over_protected() {
  sql::refuse(
      "the developer's rules protect what the view reads from this change: Quillet "
      "can't follow a view into the tables it reads, so through the view their rows "
      "could be deleted, and their columns read after a rule comes to protect them",
      "Read the tables themselves, or ask the developer to make the view and give it a "
      "rule of its own.");
}

// Said alike of a name that a hidden thing has and of one that only a rule knows.
[[noreturn]] void refuse_name(Name name) {
  sql::refuse(fmt::format("the name {} can't be used", debug_quoted(name)), "Choose another name.");
}

bool restricts(const model::TableRule* rule) {
  return rule && (rule->access || protects_columns(rule));
}

/// Checks each piece of one schema change, and keeps the catalog in step for later statements.
class SchemaChangeBinder {
 public:
  explicit SchemaChangeBinder(Context& context) : context_(context) {}

  /// Returns the effects of all the pieces.
  Effects run(Change& change) {
    Effects effects{.kind = schema_change};
    // Names first: a constraint may use a column that is defined after it.
    for (Change::Piece& piece : change.pieces)
      effects.merge(context_, std::visit([this](auto& node) { return declare(node); }, piece));
    const auto check_all = [&](Scope& scope) {
      scope_ = &scope;
      Effects checked;
      for (Change::Piece& piece : change.pieces)
        checked.merge(context_, std::visit([this](auto& node) { return check(node); }, piece));
      settle_conversion();
      return checked;
    };
    effects.merge(context_, bind_scope(context_, nullptr, check_all).effects);
    scope_ = nullptr;
    if (!changed_) return effects;
    if (widens_ && conceals_columns(table_.rule) && context_.is_postgres() &&
        may_outgrow_page(changed_->columns)) {
      sql::refuse(fmt::format("{} could then hold rows too wide for a page, which values that "
                              "agents can't see would decide",
                              table_name()),
                  "Keep the row's columns few and of bounded types, or ask the developer to make "
                  "this change.");
    }
    // Later statements of the call check keys row by row against it too.
    for (schema::IndexInfo& key : new_keys_) {
      if (key.columns.empty()) key.reads_any_column = true;
      changed_->indexes.push_back(std::move(key));
    }
    for (auto [old_name, new_name] : column_changes_) change_column(old_name, new_name);
    if (new_id_) context_.catalog.remove(std::exchange(changed_->id, *new_id_));
    context_.catalog.put(*std::move(changed_));
    return effects;
  }

 private:
  // Only what a table mention declared can have columns changed, and the tree puts a table
  // mention first in every change that has column pieces.
  schema::TableInfo& changed() {
    base::require(changed_.has_value(), "a column changes before its table is declared");
    return *changed_;
  }

  Effects declare(auto&) { return {}; }
  Effects check(auto&) { return {}; }

  Effects declare(Change::Table& mention) {
    using enum Change::Table::Role;
    if (mention.role == NewName) {
      rename(mention);
      return {};
    }
    const auto existing = context_.catalog.find(mention.name);
    const bool is_new = (mention.role == Created || mention.role == Replaced) && !existing;
    // If the snapshot lacks what has this name, the engine must fail rather than lend it out.
    if (is_new) mention.if_not_exists = false;
    keeps_columns_ = mention.role == Created && existing;
    is_new_table_ = is_new;
    table_ =
        is_new ? context_.catalog.put({new_id(mention.name)}) : context_.catalog.get(mention.name);
    Effects effects = write_of(context_, table_, schema_change);
    mention.name = context_.catalog.qualified(table_.info->id);
    if (mention.unqualified) mention.name.schema = {};

    // Emptying a table deletes every column of every row.
    if ((mention.role == Dropped || mention.role == Replaced || mention.role == Emptied) &&
        (protects_columns(table_.rule) ||
         context_.catalog.is_referenced_from_hiding(table_.info->id)))
      refuse_protected(table_name());
    // PostgreSQL alters and empties the tables that inherit from it too.
    if ((mention.role == Altered || mention.role == Emptied) &&
        context_.catalog.is_inherited_by_guarded(table_))
      refuse_protected(table_name() + " and the tables that inherit from it");
    if (mention.role == Dropped) context_.catalog.remove(table_.info->id);
    if (mention.role == Dropped || mention.role == Emptied || keeps_columns_) return effects;
    context_.spend(table_.info->columns.size() * 16);
    changed_ = *table_.info;
    if (mention.role == Replaced) changed_->columns.clear();
    return effects;
  }

  Effects declare(Change::Column& mention) {
    using enum Change::Column::Role;
    if (mention.role == NewName) forbid_ruled_column(mention.name);
    if (mention.role == Added && !keeps_columns_) add_column(mention.name);
    return {};
  }

  Effects check(Change::Column& mention) {
    using enum Change::Column::Role;
    typed_column_ = mention.role == Added || mention.role == Altered || mention.role == NewName
                        ? std::optional<Name>(mention.name)
                        : std::nullopt;
    settle_conversion();
    retyped_ = mention.role == Altered;
    // MySQL names an index's columns as columns.
    if (mention.role == Altered && !new_keys_.empty())
      new_keys_.back().columns.emplace_back(mention.name);
    if (mention.role == NewName) column_changes_.back().second = mention.name;
    if (mention.role == Added || mention.role == NewName) return {};
    auto [scope, effects] = this->scope();
    mention.name = unprotected_column(scope, mention.name);
    if (mention.role == Dropped || mention.role == Renamed)
      column_changes_.emplace_back(mention.name, Name());
    return std::move(effects);
  }

  Effects check(sql::TypeName* type) {
    bind_type(context_, *type);
    if (!typed_column_ || !changed_ || keeps_columns_) return {};
    const bool is_array = std::ranges::any_of(type->suffix.pieces, [](const auto& piece) {
      const auto* word = std::get_if<sql::Word>(&piece);
      return word && word->contains("[");
    });
    std::string spelled = type->built_in.empty() ? std::string(type->custom.name)
                                                 : base::ascii::to_lower(type->built_in.text());
    if (is_array) spelled += "[]";
    if (type->built_in == "SERIAL" || type->built_in == "BIGSERIAL" ||
        type->built_in == "SMALLSERIAL")
      forbid_numbering();
    auto& columns = changed().columns;
    const auto column = std::ranges::find_if(columns, [&](const schema::ColumnInfo& info) {
      return same_column(context_.dialect, info.name, *typed_column_);
    });
    if (retyped_ && column != columns.end()) check_conversion(column->data_type, *type);
    if (column != columns.end()) column->data_type = std::move(spelled);
    widens_ = true;
    return {};
  }

  // A column that numbers the rows as it fills them.
  Effects check(sql::Word word) {
    // The value converts from what USING computes, and an expression that reads no column converts
    // alike in every row; the check of the expression takes care of one that reads a column.
    if (retyped_ && word == "USING") conversion_fails_ = false;
    if (word == "GENERATED ALWAYS AS IDENTITY" || word == "GENERATED BY DEFAULT AS IDENTITY" ||
        word == "AUTO_INCREMENT" || word == "AUTOINCREMENT")
      forbid_numbering();
    // A new unique key, over the column being defined or the keys that follow.
    if (word == "UNIQUE" || word == "UNIQUE INDEX" || word == "UNIQUE KEY" ||
        word == "PRIMARY KEY") {
      auto& key =
          new_keys_.emplace_back(schema::IndexInfo{.kind = schema::IndexInfo::Kind::Unique});
      if (typed_column_) key.columns.emplace_back(*typed_column_);
    }
    return {};
  }

  // The name of a new index or constraint, a collation or a character set.
  Effects check(sql::Label& label) {
    if (context_.catalog.is_concealed_name(label.name)) refuse_name(label.name);
    return {};
  }

  Effects check(sql::Expr* expr) {
    auto [scope, effects] = this->scope();
    Effects reads = bind_expression(context_, expr, {scope, Use::Computed});
    forbid_read_only_columns(reads);
    effects.merge(context_, std::move(reads));
    if (reads_column(expr) && !filters_safely(expr, *scope.relations[0])) forbid_row_failures();
    return std::move(effects);
  }

  Effects check(Change::IndexKey& key) {
    auto [scope, effects] = this->scope();
    Effects reads = bind_index_key(context_, key.expr, scope);
    forbid_read_only_columns(reads);
    effects.merge(context_, std::move(reads));
    if (!sql::without_parentheses(key.expr)->as<sql::ColumnRef>()) forbid_row_failures();
    if (new_keys_.empty()) return std::move(effects);
    if (const auto* column = sql::without_parentheses(key.expr)->as<sql::ColumnRef>()) {
      new_keys_.back().columns.emplace_back(column->name);
    } else {
      new_keys_.back().reads_any_column = true;
    }
    return std::move(effects);
  }

  // A foreign key holds back changes to the table it points to, so it counts as a write there.
  Effects check(Change::ForeignKey& key) {
    const Table referenced = context_.catalog.get(key.table);
    Effects effects = write_of(context_, referenced, schema_change);
    key.table = context_.catalog.qualified(referenced.info->id);
    if (context_.is_sqlite()) key.table.schema = {};
    auto refer = [&](const Scope& columns) {
      for (Name& name : key.columns) name = unprotected_column(columns, name);
    };
    if (referenced.info->id == table_.info->id) {
      auto [columns, own] = scope();
      effects.merge(context_, std::move(own));
      refer(columns);
    } else {
      const auto bind = [&](Scope& columns) {
        Effects bare = add_bare_table(context_, columns, referenced, {});
        refer(columns);
        return bare;
      };
      effects.merge(context_, bind_scope(context_, nullptr, bind).effects);
    }
    const bool protects_key = std::ranges::any_of(
        referenced.info->primary_key,
        [&](const std::string& name) { return !referenced.column_access(name).is_writable(); });
    if (key.columns.empty() && protects_key) refuse_protected("the referenced key");
    return effects;
  }

  Effects check(Change::Constraint&) {
    if (protects_columns(table_.rule)) refuse_protected(table_name());
    return {};
  }

  // The index could be any table's, so every table must be open to the change.
  Effects check(Change::Index& index) {
    const model::Policy& policy = context_.policy;
    TableAccess least = policy.table_access_under(nullptr);
    for (const model::TableRule& rule : policy.tables) {
      least = std::min(least, protects_columns(&rule) ? TableAccess::ReadOnly
                                                      : policy.table_access_under(&rule));
    }
    const auto id = context_.catalog.id_for(index.name);
    if (least < TableAccess::AskForWrites || !id ||
        !context_.catalog.has_visible_schema(id->schema)) {
      refuse_protected("existing indexes");
    }
    Effects effects =
        least == TableAccess::AskForWrites ? approval_of(std::string(index.name.name)) : Effects();
    index.name = context_.catalog.qualified(*context_.arena.keep(*id));
    return effects;
  }

  Effects check(Change::Definition& definition) {
    // A new table takes its rows in the order they come, and that is where they lie in it.
    auto [bound, effects] = bind_query(context_, *definition.query, nullptr, Naming::Agent,
                                       definition.is_view ? Order::Unseen : Order::Seen);
    const Outputs& outputs = bound.outputs;
    forbid_masks(outputs, Use::Copied);
    // Writing to a view writes to its table under the view's rule. SQLite has no such views.
    if (definition.is_view && !context_.is_sqlite()) {
      // Its rows can't be deleted, so neither through the view.
      if (std::ranges::any_of(effects.read(), [&](const model::TableId& id) {
            return protects_columns(context_.policy.rule(id)) ||
                   context_.catalog.is_referenced_from_hiding(id);
          }))
        refuse_view_over_protected();
      if (effects.least_read_access < table_.access || effects.reads_read_only_column)
        refuse_protected("what the view reads");
    }
    if (keeps_columns_) return std::move(effects);
    for (std::size_t i = changed().columns.size(); i < outputs.size(); ++i)
      add_column(outputs[i].name);
    return std::move(effects);
  }

  model::TableId new_id(sql::ObjectName name) {
    const auto id = context_.catalog.id_for(name);
    const bool is_ruled =
        std::ranges::any_of(context_.policy.tables, [&](const model::TableRule& rule) {
          return id && rule.table.schema == id->schema &&
                 base::ascii::equal_ignoring_case(rule.table.name, id->name) &&
                 (protects_columns(&rule) ||
                  context_.policy.table_access_under(&rule) < TableAccess::AskForWrites);
        });
    if (!id || is_ruled || context_.catalog.is_concealed_name(id->name) ||
        !context_.catalog.has_visible_schema(id->schema))
      refuse_name(name.name);
    if (context_.policy.table_access(*id) < TableAccess::AskForWrites) {
      sql::refuse("new tables and views are not writable on this connection",
                  "Ask the developer to make this change.");
    }
    return *id;
  }

  // Rules go by name, so a renamed table would leave its own behind.
  void rename(Change::Table& mention) {
    if (restricts(table_.rule)) refuse_protected(table_name());
    if (mention.unqualified)
      mention.name.schema = context_.catalog.qualified(table_.info->id).schema;
    new_id_ = new_id(mention.name);
    if (restricts(context_.policy.rule(*new_id_))) refuse_name(mention.name.name);
    mention.name = context_.catalog.qualified(*context_.arena.keep(*new_id_));
    if (mention.unqualified) mention.name.schema = {};
  }

  // Filling the rows of a table that exists, the engine numbers them in the order it reads them.
  void forbid_numbering() const {
    if (is_new_table_ || !conceals_columns(table_.rule)) return;
    sql::refuse(fmt::format("numbering the rows of {} would follow an order that values agents "
                            "can't see decide",
                            table_name()),
                "Add a plain column, and set it with UPDATE one key at a time, or ask the "
                "developer to add it.");
  }

  // On PostgreSQL an index, a constraint or a computed column is computed over a table's rows in
  // the order they lie, which hidden and masked values help decide, so an expression that fails on
  // one row, or costs more there, would tell which came first. Only a new table has no rows.
  void forbid_row_failures() const {
    if (!context_.is_postgres() || is_new_table_ || !conceals_columns(table_.rule)) return;
    sql::refuse(fmt::format("on {}, an index, constraint or computed column may only use columns "
                            "as they are, or compare them with constants, since anything else "
                            "could fail on a row that values agents can't see put first",
                            table_name()),
                "Index the columns themselves, or ask the developer to make this change.");
  }

  // Retyping a column converts its value in every row, in the order they lie, where no USING
  // says what to convert from.
  void check_conversion(std::string_view from, const sql::TypeName& to) {
    if (!context_.is_postgres() || is_new_table_ || !conceals_columns(table_.rule)) return;
    std::int64_t length = 0;
    for (const sql::Phrase::Piece& piece : to.modifiers.pieces) {
      auto* const* operand = std::get_if<sql::Expr*>(&piece);
      const auto* literal = operand ? (*operand)->as<sql::Literal>() : nullptr;
      if (!literal || literal->kind != sql::Literal::Kind::Number) continue;
      length = base::parse_number<std::int64_t>(literal->text).value_or(-1);
      break;
    }
    const Convertible target = to.built_in.empty() || length < 0
                                   ? Convertible{}
                                   : convertible(base::ascii::to_lower(to.built_in.text()), length);
    conversion_fails_ = !converts_without_failing(convertible(from), target);
  }

  void settle_conversion() {
    if (!std::exchange(conversion_fails_, false)) return;
    sql::refuse(fmt::format("on {}, a column may only be retyped where every value converts "
                            "(to a longer text, a wider integer, numeric or a float), since a "
                            "value that doesn't would fail on a row that values agents can't see "
                            "put first",
                            table_name()),
                "Ask the developer to make this change.");
  }

  static bool reads_column(const sql::Expr* expr) {
    if (!expr) return false;
    if (expr->as<sql::ColumnRef>()) return true;
    const sql::Phrase* pieces = expr->as<sql::Phrase>();
    if (const auto* call = expr->as<sql::Call*>()) {
      if ((*call)->filter && reads_column((*call)->filter)) return true;
      pieces = &(*call)->arguments;
    }
    if (expr->as<sql::Subquery>()) return true;
    return pieces && std::ranges::any_of(pieces->pieces, [](const sql::Phrase::Piece& piece) {
             auto* const* operand = std::get_if<sql::Expr*>(&piece);
             return operand && reads_column(*operand);
           });
  }

  void forbid_ruled_column(Name name) const {
    if (!table_.rule) return;
    for (const auto& [ruled, access] : table_.rule->columns) {
      if (same_column(context_.dialect, name, ruled) && !access.is_writable()) refuse_name(name);
    }
  }

  void change_column(Name old_name, Name new_name) {
    auto& columns = changed().columns;
    context_.spend(columns.size());
    const auto column = std::ranges::find(columns, old_name, &schema::ColumnInfo::name);
    if (column == columns.end()) return;
    if (new_name.empty()) {
      columns.erase(column);
    } else {
      column->name = new_name;
    }
  }

  void add_column(Name name) {
    forbid_ruled_column(name);
    auto is_it = [&](std::string_view other) { return same_column(context_.dialect, name, other); };
    auto& columns = changed().columns;
    context_.spend(columns.size());
    if (std::ranges::none_of(columns, is_it, &schema::ColumnInfo::name))
      columns.push_back({std::string(name)});
  }

  Name unprotected_column(const Scope& scope, Name name) {
    const Column* column = find_column(context_, scope, name);
    if (!column) refuse_unknown_column(name, scope.relations.all());
    if (column->is_read_only) refuse_protected("column " + debug_quoted(column->name));
    return column->printed;
  }

  void forbid_read_only_columns(const Effects& reads) const {
    if (reads.reads_read_only_column) refuse_protected("a read-only column of " + table_name());
  }

  // The table with the columns that this statement adds, in the scope that is open while the
  // pieces are checked. It comes in when a piece first needs it, which learns what doing so does.
  Bound<Scope&> scope() {
    base::require(scope_ != nullptr, "a piece is checked outside the check of its change");
    if (!scope_->relations.empty()) return {*scope_, {}};
    const Table table =
        changed_ ? Table{context_.arena.keep(*changed_), table_.rule, table_.access} : table_;
    return {*scope_, add_bare_table(context_, *scope_, table, {})};
  }

  std::string table_name() const {
    return "table " + debug_quoted(context_.catalog.display_name(table_.info->id));
  }

  Context& context_;
  Table table_;
  bool keeps_columns_ = false;  // CREATE of a table that exists.
  bool is_new_table_ = false;
  /// The column whose type comes next.
  std::optional<Name> typed_column_;
  /// A column was added or retyped, so that rows may grow.
  bool widens_ = false;
  /// The column is being retyped; and to a type that some value of its own could fail to convert
  /// to, unless a USING follows.
  bool retyped_ = false;
  bool conversion_fails_ = false;
  /// The unique keys that the change makes, as far as their columns are known.
  std::vector<schema::IndexInfo> new_keys_;
  std::optional<schema::TableInfo> changed_;
  std::vector<std::pair<Name, Name>> column_changes_;  // To an empty name when dropped.
  std::optional<model::TableId> new_id_;
  Scope* scope_ = nullptr;  // While the pieces are checked.
};

}  // namespace

Effects bind_schema_change(Context& context, sql::SchemaChange& change) {
  if (!context.policy.allow_ddl) {
    sql::refuse("schema changes (DDL) are off for this connection",
                "Show the developer the statement, so that they can run it.");
  }
  return SchemaChangeBinder(context).run(change);
}

}  // namespace quillet_policy::analyze
