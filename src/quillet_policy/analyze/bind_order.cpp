// Where an agent sees the order of rows, the engine's choice among the rows that the statement's
// own keys tie can follow a hidden or masked value: an index over such a column hands rows back in
// its order, and on PostgreSQL a table is read in the order its rows lie in its pages, which the
// lengths of all their values decide. The keys added here settle each such order by visible values
// alone. They come after the statement's own keys, so that wherever the engine defines an order,
// it stays as it was.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/core.h>

#include "base/debug_quoted.h"
#include "base/number.h"
#include "quillet_policy/analyze/bind.h"
#include "quillet_policy/analyze/functions.h"
#include "quillet_policy/sql/printer.h"
#include "quillet_policy/sql/refusal.h"
#include "quillet_policy/sql/word_set.h"

namespace quillet_policy::analyze {
namespace {

using sql::Expr;

constexpr std::size_t max_key_bytes = 1 << 16;

/// A list of sort keys that new ones join only if it lacks them, so that settling the printed
/// statement again changes nothing.
class Keys {
 public:
  Keys(Context& context, std::vector<sql::SortKey>& keys) : context_(context), keys_(keys) {
    for (const sql::SortKey& key : keys) printed_.insert(print(*key.expr));
  }

  void add(Expr* expr) {
    if (printed_.insert(print(*expr)).second) keys_.push_back({expr, {}, {}});
  }

 private:
  std::string print(const Expr& expr) {
    std::string text = sql::print(expr, context_.settings, max_key_bytes);
    context_.spend_printed(text.size());
    return text;
  }

  Context& context_;
  std::vector<sql::SortKey>& keys_;
  std::unordered_set<std::string> printed_;
};

Expr* as_text(Context& context, Expr* expr) {
  // A cast binds tighter than any operator, and would take the last operand of a run alone.
  if (const auto* phrase = expr->as<sql::Phrase>();
      phrase && phrase->form != sql::Phrase::Form::Parentheses) {
    sql::Phrase parentheses{sql::Phrase::Form::Parentheses};
    parentheses.add(sql::Word("("), expr, sql::Word(")"));
    expr = context.expr(std::move(parentheses));
  }
  sql::Phrase cast{sql::Phrase::Form::Cast};
  cast.add(expr, sql::Word("::"),
           context.arena.keep(sql::TypeName{.built_in = sql::Word("TEXT"), .result_name = "text"}));
  return context.expr(std::move(cast));
}

Expr* reference(Context& context, const Column& column) {
  if (column.stand_in) return context.expr(*column.stand_in);
  return context.expr(sql::ColumnRef{{.name = column.relation->printed}, column.printed});
}

// A relation's visible unique key, or else all its unmasked columns: rows that tie on those are
// the same to the agent, unless they differ in masked values.
void add_relation_identity(Context& context, Keys& keys, const Relation& relation) {
  context.spend(relation.columns.size());
  // A join's alias isn't printed, so its columns stand for those of the tables it joins.
  std::vector<const Relation*> joined;
  std::unordered_set<const Relation*> seen;
  for (const Column& column : relation.columns) {
    if (column.relation != &relation && seen.insert(column.relation).second)
      joined.push_back(column.relation);
  }
  if (!joined.empty()) {
    for (const Relation* inner : joined) add_relation_identity(context, keys, *inner);
    return;
  }
  const schema::TableInfo* info = relation.table ? relation.table->info : nullptr;
  std::vector<const schema::ColumnInfo*> infos;  // Beside `relation.columns`.
  if (info) {
    for (const schema::ColumnInfo& column : info->columns) {
      if (!relation.table->column_access(column.name).is_hidden()) infos.push_back(&column);
    }
    if (infos.size() != relation.columns.size()) infos.clear();
  }
  const auto position = [&](std::string_view name) {
    context.spend(infos.size());
    const auto found = std::ranges::find(infos, name, &schema::ColumnInfo::name);
    return found == infos.end() ? relation.columns.size() : std::size_t(found - infos.begin());
  };
  const std::vector<std::string>* key =
      info && !infos.empty() ? visible_unique_key(*relation.table) : nullptr;
  if (key && std::ranges::all_of(*key, [&](const std::string& name) {
        return position(name) < relation.columns.size();
      })) {
    for (const std::string& name : *key)
      keys.add(reference(context, relation.columns[position(name)]));
    return;
  }
  for (std::size_t i = 0; i < relation.columns.size(); ++i) {
    const Column& column = relation.columns[i];
    if (column.mask) continue;
    Expr* key = reference(context, column);
    const bool sorts =
        !context.is_postgres() || (!infos.empty() && sorts_on_postgres(infos[i]->data_type));
    keys.add(sorts ? key : as_text(context, key));
  }
}

// Ranking functions and lag and lead look at no frame, and MariaDB refuses one for them.
bool reads_frame(const sql::Call& call) {
  return call.built_in == "FIRST_VALUE" || call.built_in == "LAST_VALUE" ||
         call.built_in == "NTH_VALUE" || orders_its_input(call);
}

// Aggregates that add up their values in floating point when given floating-point ones, and round
// by the order in which they add.
bool rounds_by_order(const sql::Call& call) {
  static const sql::WordSet rounding{
      "SUM AVG STDDEV STDDEV_POP STDDEV_SAMP VARIANCE VAR_POP VAR_SAMP CORR COVAR_POP COVAR_SAMP "
      "REGR_AVGX REGR_AVGY REGR_INTERCEPT REGR_R2 REGR_SLOPE REGR_SXX REGR_SXY REGR_SYY"};
  return !call.built_in.empty() && rounding.find(call.built_in).has_value();
}

// Whether the argument is a constant, or a column of a table that `fits`.
template <class Fits>
bool is_constant_or_typed(const Scope& scope, const Expr* argument, Fits fits) {
  argument = sql::without_parentheses(const_cast<Expr*>(argument));
  if (argument->as<sql::Literal>()) return true;
  const auto* column = argument->as<sql::ColumnRef>();
  if (!column) return false;
  const Relation* relation = scope.relations.printed_as(column->table.name);
  if (!relation || !relation->table) return false;
  const schema::ColumnInfo* info = relation->table->info->column(column->name);
  return info && fits(*info);
}

// A constant, or a column of a type that adds up exactly and without bound. An interval or an
// amount of money can't: its running total fails once a field of it passes its range, which it can
// do part way, by the order in which the values come.
bool is_exact(const Scope& scope, const Expr* argument) {
  return is_constant_or_typed(scope, argument, [](const schema::ColumnInfo& column) {
    const std::string_view type = column.data_type;
    return std::ranges::any_of(
        std::initializer_list<std::string_view>{"smallint", "integer", "bigint", "numeric"},
        [&](std::string_view exact) { return type.starts_with(exact); });
  });
}

// A constant, or a column of a type whose equal values are always written alike.
bool is_spelled_alike(const Scope& scope, const Expr* argument) {
  return is_constant_or_typed(scope, argument, [](const schema::ColumnInfo& column) {
    return spells_values_one_way(column);
  });
}

// Whether the aggregate's result follows the order of its rows, where it takes them in the order
// they come: a sum that rounds or fails part way, or the least or greatest of equal values written
// otherwise (`1.0` and `1.00`), which keeps the spelling of one of them.
bool follows_input_order(const sql::Call& call, const Scope& scope) {
  const bool extreme = call.built_in == "MIN" || call.built_in == "MAX";
  if (!extreme && !rounds_by_order(call)) return false;
  return std::ranges::any_of(call.arguments.pieces, [&](const sql::Phrase::Piece& piece) {
    Expr* const* argument = std::get_if<Expr*>(&piece);
    return argument && !(extreme ? is_spelled_alike(scope, *argument) : is_exact(scope, *argument));
  });
}

// Whether the scope's rows can come in an order that protected values decide: a table of its own
// with hidden or masked columns, or rows made elsewhere, which the rules can't follow.
bool reaches_rows_in_protected_order(const Scope& scope) {
  return std::ranges::any_of(scope.relations, [](const Relation* relation) {
    return !relation->table || conceals_columns(relation->table->rule);
  });
}

// A frame counted in rows ends among tied rows wherever the engine put them, so whatever it
// aggregates follows their order. A frame of peers (RANGE, GROUPS) takes ties all or none.
bool counts_rows(const sql::Phrase& frame) {
  const auto* unit = frame.pieces.empty() ? nullptr : std::get_if<sql::Word>(&frame.pieces[0]);
  return unit && unit->starts_with("ROWS");
}

// A select's named windows by name, the first of each name as the engine takes it, each with
// whether it or a window it builds on has an ORDER BY or a frame, found once for all the windows
// that build on it.
class NamedWindows {
 public:
  // Windows are named as columns are. SQLite takes the last of two windows of one name, where the
  // other engines refuse them, and so does the guard.
  NamedWindows(Context& context, const sql::Select& select) : dialect_(context.dialect) {
    context.spend(select.windows.size());
    for (const sql::NamedWindow& named : select.windows) {
      if (find_named(named.name) != by_name_.end()) {
        sql::refuse(fmt::format("the window {} is named twice", base::debug_quoted(named.name)),
                    "Give each window a name of its own.");
      }
      by_name_.emplace(column_key(dialect_, named.name), Named{named.name, named.window});
    }
  }

  const sql::Window* find(sql::Name name) const {
    const auto found = find_named(name);
    return found == by_name_.end() ? nullptr : found->second.window;
  }

  /// None where it names a window that the select lacks, or builds on itself, which the engine
  /// refuses.
  std::optional<bool> orders_or_frames(const sql::Window& window) {
    if (!window.order_by.empty() || !window.frame.pieces.empty()) return true;
    // The chain of bases not yet known, walked once, then each given the answer of its end.
    std::vector<Named*> chain;
    std::optional<bool> found = false;
    for (sql::Name base = window.base; !base.empty();) {
      const auto named = find_named(base);
      if (named == by_name_.end() || named->second.window == &window ||
          named->second.state == State::Walked) {
        found = std::nullopt;
        break;
      }
      Named& entry = named->second;
      if (entry.state == State::Known) {
        found = entry.orders_or_frames;
        break;
      }
      entry.state = State::Walked;
      chain.push_back(&entry);
      if (!entry.window->order_by.empty() || !entry.window->frame.pieces.empty()) {
        found = true;
        break;
      }
      base = entry.window->base;
    }
    for (Named* entry : chain) {
      entry->state = State::Known;
      entry->orders_or_frames = found;
    }
    return found;
  }

 private:
  enum class State : std::uint8_t { Unknown, Walked, Known };
  struct Named {
    sql::Name name;
    const sql::Window* window;
    State state = State::Unknown;
    std::optional<bool> orders_or_frames;
  };
  using ByName = std::unordered_multimap<std::string, Named>;

  template <class Self>
  static auto find_in(Self& self, sql::Name name) {
    auto [first, last] = self.by_name_.equal_range(column_key(self.dialect_, name));
    const auto found = std::find_if(first, last, [&](const auto& entry) {
      return same_column(self.dialect_, entry.second.name, name);
    });
    return found == last ? self.by_name_.end() : found;
  }
  ByName::iterator find_named(sql::Name name) { return find_in(*this, name); }
  ByName::const_iterator find_named(sql::Name name) const { return find_in(*this, name); }

  model::Dialect dialect_;
  ByName by_name_;
};

// The window as the function sees it: a named one lends its clauses to a window that builds on
// it. A window without ORDER BY adds up its whole partition, in the order its rows came.
bool rounds_whole_partition(Context& context, const sql::Call& call, const sql::Window& window,
                            NamedWindows& named, const Scope& scope) {
  return context.is_postgres() && named.orders_or_frames(window) == false &&
         !scope.has_grouping_sets && reaches_rows_in_protected_order(scope) &&
         follows_input_order(call, scope);
}

bool sees_tied_rows(const sql::Call& call, const sql::Window& window, const NamedWindows& named) {
  if (numbers_rows(call) || orders_its_input(call) || counts_rows(window.frame)) return true;
  if (window.base.empty()) return false;
  const sql::Window* base = named.find(window.base);
  return base && counts_rows(base->frame);
}

// What the engine makes of `ORDER BY n`, the way a key that names an output is bound.
Expr* output_key(Context& context, const Outputs& outputs, std::size_t index) {
  const Output& output = outputs[index];
  if (output.expr && output.expr->as<sql::ColumnRef>()) return output.expr;
  return context.expr(
      sql::Literal{sql::Literal::Kind::Number, context.arena.text(std::to_string(index + 1))});
}

void add_output_identity(Context& context, Keys& keys, const Outputs& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!outputs[i].mask) keys.add(output_key(context, outputs, i));
  }
}

bool is_grouped(const sql::Select& select, const Scope& scope) {
  return !select.group_by.empty() || select.having || scope.has_aggregates;
}

/// False where no key can settle the rows: ROLLUP and its kin make rows that tie on every key.
bool add_row_identity(Context& context, Keys& keys, const sql::Select& select, const Scope& scope) {
  if (!is_grouped(select, scope)) {
    for (const Relation* relation : scope.relations)
      add_relation_identity(context, keys, *relation);
    return true;
  }
  if (select.with_rollup) return false;
  for (Expr* key : select.group_by) {
    const auto* phrase = sql::without_parentheses(key)->as<sql::Phrase>();
    if (phrase &&
        (phrase->form == sql::Phrase::Form::Grouping || phrase->form == sql::Phrase::Form::Row)) {
      return false;
    }
    keys.add(key);
  }
  return true;
}

// Columns that are neither grouped nor aggregated, even those that a grouped primary key settles:
// MariaDB can't tell those apart under ONLY_FULL_GROUP_BY, and the least of one value is itself.
class BareColumns {
 public:
  BareColumns(Context& context, const sql::Select& select, const Scope& scope)
      : context_(context), scope_(scope) {
    for (const Expr* key : select.group_by) group_by(*key);
  }

  /// Groups by what an entry of the select list that GROUP BY numbers stands for.
  void group_by(const Expr& expr) {
    std::string text = sql::print(expr, context_.settings, max_key_bytes);
    context_.spend_printed(text.size());
    longest_ = std::max(longest_, text.size());
    grouped_.insert(std::move(text));
  }

  void pin(Expr* expr) {
    if (is_grouped(*expr)) return;
    if (auto* column = expr->as<sql::ColumnRef>()) {
      if (!relation_of(*column)) return;
      sql::Call least{.function = {.name = "min"}, .built_in = "MIN"};
      least.arguments.add(context_.expr(*column));
      *expr = context_.arena.keep(std::move(least));
    } else if (auto* phrase = expr->as<sql::Phrase>()) {
      for (sql::Phrase::Piece& piece : phrase->pieces) {
        if (Expr** operand = std::get_if<Expr*>(&piece)) pin(*operand);
      }
    } else if (auto* call = expr->as<sql::Call*>()) {
      if (is_aggregate(context_.dialect, **call)) return;
      for (sql::Phrase::Piece& piece : (*call)->arguments.pieces) {
        if (Expr** operand = std::get_if<Expr*>(&piece)) pin(*operand);
      }
      // A window of a grouped select reads the groups.
      if ((*call)->over) pin(*(*call)->over);
    }
  }

  void pin(sql::Window& window) {
    for (Expr* key : window.partition_by) pin(key);
    for (sql::SortKey& key : window.order_by) pin(key.expr);
  }

  /// Whether the expression reads a column of this level outside an aggregate that isn't grouped.
  bool reads_bare(const Expr& expr) {
    if (is_grouped(expr)) return false;
    if (expr.as<sql::ColumnRef>()) return !is_settled(expr);
    if (const auto* phrase = expr.as<sql::Phrase>()) {
      return std::ranges::any_of(phrase->pieces, [&](const sql::Phrase::Piece& piece) {
        const Expr* const* operand = std::get_if<Expr*>(&piece);
        return operand && reads_bare(**operand);
      });
    }
    if (const auto* call = expr.as<sql::Call*>()) {
      return std::ranges::any_of((*call)->arguments.pieces, [&](const sql::Phrase::Piece& piece) {
        const Expr* const* operand = std::get_if<Expr*>(&piece);
        return operand && reads_bare(**operand);
      });
    }
    return false;
  }

  // Printed no further than the longest key, which is as far as one of them can match.
  bool is_grouped(const Expr& expr) {
    const std::optional<std::string> text = sql::print_within(expr, context_.settings, longest_);
    context_.spend_printed(text ? text->size() : longest_);
    return text && grouped_.contains(*text);
  }

  /// Whether a column of this level takes one value per group: it is grouped, or its table's
  /// primary key is.
  bool is_settled(const Expr& expr) {
    const auto* column = expr.as<sql::ColumnRef>();
    const Relation* relation = column ? relation_of(*column) : nullptr;
    if (!relation || is_grouped(expr)) return true;
    const schema::TableInfo* info = relation->table ? relation->table->info : nullptr;
    return info && !info->primary_key.empty() &&
           std::ranges::all_of(info->primary_key, [&](const std::string& name) {
             return is_grouped(sql::ColumnRef{{.name = relation->printed}, name});
           });
  }

 private:
  const Relation* relation_of(const sql::ColumnRef& column) const {
    return scope_.relations.printed_as(column.table.name);
  }

  Context& context_;
  const Scope& scope_;
  std::unordered_set<std::string> grouped_;
  std::size_t longest_ = 0;
};

// Whether the engine's order of this level's rows could follow a protected value. It reads them
// from its tables in the order of their rowids or of an index over their columns, so plain tables
// that conceal no column give an order that tells nothing. Anything else may pass on another's.
bool order_may_follow_protected(const Scope& scope) {
  return std::ranges::any_of(scope.relations, [](const Relation* relation) {
    const std::optional<Table>& table = relation->table;
    return !table || table->info->kind != schema::TableKind::Table ||
           conceals_columns(table->rule) || relation->conceals_columns;
  });
}

// SQLite takes no ORDER BY after a compound's last term where that is VALUES. A row of VALUES is
// a SELECT of its values, and a UNION or EXCEPT of several rows is one of each in turn.
void select_last_values(Context& context, sql::Query& query) {
  sql::Query::Term& last = query.terms.back();
  auto* const* values = std::get_if<sql::Values*>(&last.body);
  if (!context.is_sqlite() || !values) return;
  if ((*values)->rows.size() > 1 && last.set_operator == "INTERSECT") {
    sql::refuse(fmt::format("the rows of this {} can't be put in a settled order here",
                            last.set_operator.text()),
                "Give the VALUES rows as a subquery: SELECT * FROM (VALUES ...).");
  }
  context.spend((*values)->rows.size());
  std::vector<sql::Query::Term> terms;
  for (const std::vector<Expr*>& row : (*values)->rows) {
    sql::Select& select = *context.arena.keep(sql::Select{});
    for (Expr* value : row) select.items.push_back({.expr = value});
    terms.push_back({.set_operator = last.set_operator, .body = &select});
  }
  query.terms.pop_back();
  std::ranges::move(terms, std::back_inserter(query.terms));
}

}  // namespace

void settle_query_order(Context& context, sql::Query& query, const Scope& scope, Order order,
                        const Effects& effects) {
  if (!context.settles_order) return;
  // The rows that tie with the last are all kept, so more keys would keep fewer. On PostgreSQL they
  // come in the order they lie in the table, which on one with hidden or masked columns those
  // values decide.
  for (std::size_t i = 0; i < query.limit.pieces.size(); ++i) {
    if (!query.limit.has_word(i, "WITH TIES")) continue;
    if (!context.is_postgres() || !reads_concealing_table(context, effects) ||
        order == Order::Unseen)
      return;
    // Unless the agent's own keys tell every row apart.
    auto* select = std::get_if<sql::Select*>(&query.terms[0].body);
    std::vector<sql::SortKey> order = query.order_by;
    Keys keys(context, order);
    if (!select || query.terms.size() > 1 || (*select)->distinct ||
        !add_row_identity(context, keys, **select, scope) ||
        order.size() != query.order_by.size()) {
      sql::refuse("FETCH ... WITH TIES would give its tied rows in the order they are stored in",
                  "Add keys to ORDER BY that tell the rows apart, or select the tied rows with "
                  "WHERE.");
    }
    return;
  }
  Keys keys(context, query.order_by);
  auto* select = std::get_if<sql::Select*>(&query.terms[0].body);
  if (!select || query.terms.size() > 1) {
    if (!std::holds_alternative<sql::Values*>(query.terms[0].body) || query.terms.size() > 1)
      add_output_identity(context, keys, scope.outputs);
    if (!query.order_by.empty()) select_last_values(context, query);
    return;
  }
  // Rows of common tables that read nothing protected come in an order that the statement alone
  // decides, which keys would have to reach the end of to settle: a recursive one may never end.
  if (!scope.relations.empty() && std::ranges::all_of(scope.relations, &Relation::is_in_own_order))
    return;
  if ((*select)->distinct) return add_output_identity(context, keys, scope.outputs);
  for (Expr* key : (*select)->distinct_on) keys.add(key);
  add_row_identity(context, keys, **select, scope);
}

void settle_window_order(Context& context, const sql::Select& select, Scope& scope) {
  if (!context.settles_order) return;
  NamedWindows named(context, select);
  for (auto [call, window] : scope.numbered_windows) {
    const bool rounds = rounds_whole_partition(context, *call, *window, named, scope);
    if (!rounds && !sees_tied_rows(*call, *window, named)) continue;
    if (rounds && (window->is_reference || !window->base.empty())) {
      // The named window has neither ORDER BY nor a frame, so this one may add both.
      window->is_reference = false;
      Keys keys(context, window->order_by);
      if (!add_row_identity(context, keys, select, scope)) {
        sql::refuse("the rows of this window can't be put in a settled order",
                    "Leave out ROLLUP, CUBE and GROUPING SETS here.");
      }
      if (!window->order_by.empty())
        window->frame.add(sql::Word("ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING"));
      continue;
    }
    if (window->is_reference || !window->base.empty()) {
      // A named window may serve others too, so it must be settled as the agent wrote it.
      const sql::Window* base = named.find(window->base);
      std::vector<sql::SortKey> order = base ? base->order_by : std::vector<sql::SortKey>();
      order.insert(order.end(), window->order_by.begin(), window->order_by.end());
      const std::size_t written = order.size();
      Keys keys(context, order);
      if (!add_row_identity(context, keys, select, scope) || order.size() != written) {
        sql::refuse("a window that numbers or picks rows must order them by a key",
                    "Order the window by a key, or give its ORDER BY in the OVER clause itself.");
      }
      continue;
    }
    const bool was_ordered = !window->order_by.empty();
    if (was_ordered && orders_its_input(*call)) {
      // Its frame ends with the row's peers, so a key added would change what it aggregates: the
      // window's own keys must already tell the rows apart, as a unique key does.
      std::vector<sql::SortKey> order = window->order_by;
      Keys keys(context, order);
      if (!add_row_identity(context, keys, select, scope) ||
          order.size() != window->order_by.size()) {
        sql::refuse("this aggregate would take tied rows in no settled order",
                    "Order its window by a key, leave ORDER BY out of it, or use the aggregate "
                    "without OVER.");
      }
      continue;
    }
    Keys keys(context, window->order_by);
    if (!add_row_identity(context, keys, select, scope)) {
      sql::refuse("the rows of this window can't be put in a settled order",
                  "Leave out ROLLUP, CUBE and GROUPING SETS here.");
    }
    // Without ORDER BY, a frame is the whole partition; with one, it would end at the row. Only
    // the functions that read a frame may have one.
    if (!was_ordered && window->frame.pieces.empty() && !window->order_by.empty() &&
        (reads_frame(*call) || rounds))
      window->frame.add(sql::Word("ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING"));
  }
}

void settle_window_function_order(Context& context, sql::Call& call, Scope& scope) {
  // Which of them tell tied rows apart is known once the select's named windows are, and whether a
  // window's own keys do once its keys are.
  if (context.settles_order) scope.numbered_windows.push_back({&call, call.over});
}

void settle_aggregate_order(Context& context, sql::Call& call, const Scope& scope) {
  if (!context.settles_order) return;
  refuse_unsorted_arguments(context, call, scope);
  // The agent's own ORDER BY may tie rows, which then come in the engine's order: the keys below
  // follow it.
  // PostgreSQL takes ORDER BY in any aggregate. Values that are written alike add up alike in any
  // order, where equal ones written otherwise ('1 day' and '24 hours') may not; under DISTINCT the
  // keys must be the arguments themselves.
  if (context.is_postgres() && follows_input_order(call, scope) &&
      reaches_rows_in_protected_order(scope)) {
    const bool is_distinct = call.arguments.has_word(0, "DISTINCT");
    const bool extreme = call.built_in == "MIN" || call.built_in == "MAX";
    Keys keys(context, call.order_by);
    for (const sql::Phrase::Piece& piece : call.arguments.pieces) {
      Expr* const* argument = std::get_if<Expr*>(&piece);
      if (!argument || (extreme ? is_spelled_alike(scope, *argument) : is_exact(scope, *argument)))
        continue;
      keys.add(*argument);
      if (!is_distinct) keys.add(as_text(context, *argument));
    }
    return;
  }
  if (!orders_its_input(call)) return;
  if (call.built_in == "ANY_VALUE" && !context.is_postgres()) {
    call.built_in = "MIN";  // Any value, so the least.
    return;
  }
  // Where the agent ordered it, the engine takes keys after the agent's own.
  if (call.order_by.empty() &&
      (context.is_sqlite() || (context.is_mysql() && call.built_in == "JSON_OBJECTAGG"))) {
    // No key can be added there, so the engine's order stays wherever nothing protected steers it.
    if (!order_may_follow_protected(scope)) return;
    sql::refuse("the order of this aggregate's values can't be settled here",
                "Select the rows with ORDER BY, and combine them yourself.");
  }
  // Tied arguments add the same text, so these keys settle it. PostgreSQL sorts every type as text,
  // except under DISTINCT, where the keys must be the arguments themselves.
  const bool is_distinct = call.arguments.has_word(0, "DISTINCT");
  // Of the rows that DISTINCT merges, MySQL keeps the first that it meets, and places the value by
  // that row's keys: only the arguments sort all of those rows alike.
  if (context.is_mysql() && is_distinct && order_may_follow_protected(scope)) {
    std::vector<std::string> arguments;
    for (const sql::Phrase::Piece& piece : call.arguments.pieces) {
      if (Expr* const* argument = std::get_if<Expr*>(&piece))
        arguments.push_back(sql::print(**argument, context.settings, max_key_bytes));
    }
    for (const sql::SortKey& key : call.order_by) {
      const std::string text = sql::print(*key.expr, context.settings, max_key_bytes);
      context.spend_printed(text.size());
      context.spend(arguments.size());
      if (std::ranges::find(arguments, text) == arguments.end()) {
        sql::refuse("in an aggregate with DISTINCT, ORDER BY can sort only by its arguments",
                    "Sort by the values that it joins, or join the other column's values too.");
      }
    }
  }
  Keys keys(context, call.order_by);
  for (const sql::Phrase::Piece& piece : call.arguments.pieces) {
    Expr* const* argument = std::get_if<Expr*>(&piece);
    if (!argument || (*argument)->as<sql::Literal>()) continue;
    keys.add(context.is_postgres() && !is_distinct ? as_text(context, *argument) : *argument);
  }
}

namespace {

// Whether the engine takes a grouped select's bare columns from any row of their group: PostgreSQL
// takes only the columns that the grouped ones settle, and SQLite defines them beside min() or
// max().
bool takes_any_row(Context& context, const sql::Select& select, const Scope& scope) {
  if (!context.settles_order || context.is_postgres()) return false;
  if (context.is_sqlite() && scope.has_min_or_max) return false;
  return !select.group_by.empty() || scope.has_aggregates;
}

void refuse_bare_reads(BareColumns& bare, std::span<const sql::Expr> reads, bool is_distinct) {
  for (const sql::Expr& read : reads) {
    if (bare.is_settled(read)) continue;
    sql::refuse(
        "a subquery here can't read a column that is neither grouped nor aggregated, of which the "
        "engine would take any row's value",
        is_distinct ? "Sort by a column that the query selects."
                    : "Group by the column, or select it, where it takes the least of its group's "
                      "values.");
  }
}

// The entries of the select list that GROUP BY numbers.
std::vector<bool> numbered_items(const sql::Select& select) {
  std::vector<bool> numbered(select.items.size());
  for (const Expr* key : select.group_by) {
    const auto* literal = key->as<sql::Literal>();
    const auto position = literal && literal->kind == sql::Literal::Kind::Number
                              ? base::parse_number<std::size_t>(literal->text)
                              : std::nullopt;
    if (position && *position >= 1 && *position <= numbered.size()) numbered[*position - 1] = true;
  }
  return numbered;
}

}  // namespace

void settle_bare_columns(Context& context, sql::Select& select, Scope& scope, Naming naming) {
  // ROLLUP's extra rows take the least of their wider groups alike.
  if (!takes_any_row(context, select, scope)) return;
  BareColumns bare(context, select, scope);
  const std::vector<bool> numbered = numbered_items(select);
  // Another entry of the same value takes one value a group too, also in ROLLUP's extra rows,
  // where the engine gives it that of its last group.
  for (std::size_t i = 0; i < select.items.size(); ++i) {
    if (numbered[i]) bare.group_by(*select.items[i].expr);
  }
  for (sql::NamedWindow& named : select.windows) bare.pin(*named.window);
  if (select.having) bare.pin(select.having);
  // An entry that is a key of the groups takes one value a group, whatever its subqueries read.
  const std::vector<sql::Expr>& all = scope.read_from_subqueries;
  std::vector<sql::Expr> reads;
  std::size_t from = 0;
  for (std::size_t i = 0; i < select.items.size() && i < scope.reads_by_output.size(); ++i) {
    const std::size_t to = std::clamp(scope.reads_by_output[i], from, all.size());
    if (to > from && !numbered[i] && !bare.is_grouped(*select.items[i].expr))
      reads.insert(reads.end(), all.begin() + static_cast<std::ptrdiff_t>(from),
                   all.begin() + static_cast<std::ptrdiff_t>(to));
    from = to;
  }
  reads.insert(reads.end(), all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  refuse_bare_reads(bare, reads, false);
  for (std::size_t i = 0; i < select.items.size(); ++i) {
    sql::SelectItem& item = select.items[i];
    const Output& output = scope.outputs[i];
    if (numbered[i]) continue;
    // A masked column can only be selected as it is, where its value is read at all.
    if (output.mask) {
      if (naming != Naming::Existence && !bare.is_settled(*sql::without_parentheses(item.expr)))
        refuse_masked(*output.mask, Use::Grouped);
      continue;
    }
    const bool was_column = item.expr->as<sql::ColumnRef>() != nullptr;
    bare.pin(item.expr);
    // The engine would name the column after the call.
    if (was_column && item.expr->as<sql::Call*>() && item.alias.empty() && !item.has_empty_alias)
      item.alias = output.printed;
  }
}

void settle_group_reads(Context& context, sql::Query& query, sql::Select& select, Scope& scope,
                        std::size_t order_reads) {
  const bool is_grouped = takes_any_row(context, select, scope);
  const bool is_distinct =
      select.distinct && context.settles_order && !context.is_postgres() && !is_grouped;
  if (!is_grouped && !is_distinct) return;
  BareColumns bare(context, select, scope);
  const std::vector<bool> numbered = numbered_items(select);
  for (std::size_t i = 0; i < select.items.size(); ++i) {
    // DISTINCT groups by everything it selects.
    if (numbered[i] || is_distinct) bare.group_by(*select.items[i].expr);
  }
  refuse_bare_reads(bare, std::span(scope.read_from_subqueries).subspan(order_reads), is_distinct);
  for (sql::SortKey& key : query.order_by) {
    if (is_grouped) {
      bare.pin(key.expr);
    } else if (bare.reads_bare(*key.expr)) {
      sql::refuse("after DISTINCT, ORDER BY can sort only by what the query selects",
                  "Select what you sort by, or sort by the least or greatest of it with GROUP BY.");
    }
  }
}

void settle_rows_order(Context& context, sql::Rows& rows, const Scope& scope, bool is_seen) {
  if (!context.settles_order) return;
  if (rows.limit.pieces.empty() && !is_seen) return;
  Keys keys(context, rows.order_by);
  for (const Relation* relation : scope.relations) add_relation_identity(context, keys, *relation);
}

}  // namespace quillet_policy::analyze
