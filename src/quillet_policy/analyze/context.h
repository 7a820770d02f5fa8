// What binding carries through one check: the dialect, the rules and the catalog, the effects that
// each bound part reports (the tables it reads and writes, what needs approval, what it reveals
// of order), and the budget of steps that keeps a check bounded.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillet_policy/analyze/catalog.h"
#include "quillet_policy/sql/arena.h"
#include "quillet_policy/sql/budget.h"
#include "quillet_policy/verdict.h"

namespace quillet_policy::analyze {

class Context;
class Scope;
struct CommonTable;

/// The tables that a part of a statement reads and writes, and what needs approval.
struct Touched {
  /// Each table once, in the order binding met them.
  std::vector<model::TableId> read;
  std::vector<model::TableId> written;
  /// The names of what needs the developer's approval.
  std::vector<std::string> asking;
};

/// What binding one part of a statement found that it touches. Each binder returns the effects of
/// what it bound, its parts' included, and a caller that binds several parts merges theirs in the
/// order it bound them, so that a rule which asks what one part read looks at what that part's
/// binder returned.
struct [[nodiscard]] Effects {
  verdict::StatementKind kind = verdict::StatementKind::Read;
  /// For views, which would pass writes on to what they read.
  model::TableAccess least_read_access = model::TableAccess::ReadWrite;
  bool reads_read_only_column = false;

  /// SQLite reads TRUE and FALSE as columns wherever one has that name, so they are ambiguous
  /// where a hidden or masked column, or a masked output, goes by one.
  bool uses_boolean = false;
  bool conceals_boolean_name = false;

  /// A function that reads the clock for each row, whose values then follow the order in which
  /// the engine reaches the rows.
  bool reads_clock_per_row = false;
  /// A function that gives each row the next number of the session's sequence.
  bool draws_per_row = false;

  /// None where the part touches no table and needs no approval, as most parts (a column, a
  /// literal, an operator) don't: those pass on their flags alone, which costs next to nothing.
  std::unique_ptr<Touched> touched;

  std::span<const model::TableId> read() const {
    return touched ? touched->read : std::span<const model::TableId>();
  }
  std::span<const model::TableId> written() const {
    return touched ? touched->written : std::span<const model::TableId>();
  }

  /// Adds what a part bound after those already merged found, charging `context` for looking up
  /// its tables. Its lists' new entries come last, and the first write sets the kind.
  void merge(Context& context, Effects&& more) {
    if (kind == verdict::StatementKind::Read) kind = more.kind;
    least_read_access = std::min(least_read_access, more.least_read_access);
    reads_read_only_column |= more.reads_read_only_column;
    uses_boolean |= more.uses_boolean;
    conceals_boolean_name |= more.conceals_boolean_name;
    reads_clock_per_row |= more.reads_clock_per_row;
    draws_per_row |= more.draws_per_row;
    if (more.touched) merge_touched(context, std::move(*more.touched));
  }

 private:
  void merge_touched(Context& context, Touched&& more);
};

/// A table that is read.
Effects read_of(const Table& table);
/// A table that is written. Refuses one that can't be.
Effects write_of(Context& context, const Table& table, verdict::StatementKind kind);
/// Something that needs the developer's approval.
Effects approval_of(std::string name);
/// A hidden or masked column, or a masked output, goes by this name.
Effects concealed_name(sql::Name name);

/// What a binder gives back besides the effects of what it bound.
template <class T>
struct [[nodiscard]] Bound {
  T value;
  Effects effects;
};

/// What the analysis of one call's statements works with.
class Context {
 public:
  Context(const model::DialectSettings& settings, const model::Policy& policy,
          const schema::SchemaInfo& schema, sql::Arena& arena, sql::Budget& budget,
          bool settles_order)
      : settings(settings),
        dialect(settings.dialect),
        policy(policy),
        settles_order(settles_order),
        arena(arena),
        catalog(this->settings, policy, schema),
        budget_(budget) {}

  bool is_postgres() const { return dialect == model::Dialect::Postgres; }
  bool is_mysql() const { return dialect == model::Dialect::MySql; }
  bool is_sqlite() const { return dialect == model::Dialect::Sqlite; }

  sql::Expr* expr(sql::Expr node) { return arena.keep(std::move(node)); }

  /// Charges a scan of `steps` elements, and refuses the call once there was too much work, or
  /// once its call is stopped or out of time.
  void spend(std::size_t steps) { budget_.spend(steps); }
  /// Charges the printing of `bytes` of text, which takes a small part of what taking a token of
  /// them does.
  void spend_printed(std::size_t bytes) { budget_.spend(1 + bytes / printed_bytes_per_step); }

  const model::DialectSettings settings;
  const model::Dialect dialect;
  const model::Policy& policy;
  /// Whether the call names a table whose rules hide or mask a column, or a view, which may read
  /// one. Only then can the engine's choice among rows that tie follow a protected value, through
  /// an index or where rows lie in a table's pages, so only then are the orders an agent sees
  /// settled: elsewhere every statement runs as written, with the engine's own order.
  const bool settles_order;
  sql::Arena& arena;
  Catalog catalog;

  /// The common tables whose queries are being bound, innermost last.
  std::vector<CommonTable*> defining;
  /// The levels whose columns the statement's references were bound to, in the order they were.
  std::vector<const Scope*> column_levels;
  /// The tables that the statement being bound must lock against others' writes before it runs.
  std::vector<model::TableId> locked;
  /// Set while MySQL's UPDATE or DELETE binds the tables it may change, which must stay named.
  bool binds_written_tables = false;
  /// On SQLite, the statement being bound reads a masked column from rows that the engine may
  /// keep apart and index itself to join them: a derived table's, a common table's or those of
  /// the guard's own query of a table. Such an automatic index holds every column that the
  /// statement uses, and hands on the rows that tie on its key in the order of the rest, masked
  /// values among them, so the statement runs without one.
  bool shuns_automatic_indexes = false;

 private:
  static constexpr std::size_t printed_bytes_per_step = 16;
  sql::Budget& budget_;
};

}  // namespace quillet_policy::analyze
