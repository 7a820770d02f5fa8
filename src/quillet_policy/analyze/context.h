#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "quillet_policy/analyze/catalog.h"
#include "quillet_policy/sql/arena.h"
#include "quillet_policy/verdict.h"

namespace quillet_policy::analyze {

/// What one statement, or one part of it, turned out to touch.
struct Effects {
  verdict::StatementKind kind = verdict::StatementKind::Read;
  std::vector<model::TableId> read;
  std::vector<model::TableId> written;
  /// The names of what needs the developer's approval.
  std::vector<std::string> asking;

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
};

class Recording;

/// What the analysis of one call's statements works with.
class Context {
 public:
  Context(const model::DialectSettings& settings, const model::Policy& policy,
          const schema::SchemaInfo& schema, sql::Arena& arena)
      : settings(settings),
        dialect(settings.dialect),
        policy(policy),
        settles_order(std::ranges::any_of(
            policy.tables, [](const model::TableRule& rule) { return conceals_columns(&rule); })),
        arena(arena),
        catalog(this->settings, policy, schema) {}

  bool is_postgres() const { return dialect == model::Dialect::Postgres; }
  bool is_mysql() const { return dialect == model::Dialect::MySql; }
  bool is_sqlite() const { return dialect == model::Dialect::Sqlite; }

  sql::Expr* expr(sql::Expr node) { return arena.keep(std::move(node)); }

  /// Charges work that isn't linear in the text, and refuses the call once there was too much.
  void spend(std::size_t steps);

  // What binding touches, for every `Recording` that is open.
  void note_read(const Table& table);
  /// Refuses a table that can't be written.
  void note_write(const Table& table, verdict::StatementKind kind);
  void note_approval(std::string name);
  void note_schema_change();
  void note_read_only_column_read();
  void note_boolean_literal();
  void note_clock_per_row();
  /// A hidden or masked column, or a masked output, goes by this name.
  void note_concealed_name(sql::Name name);

  const model::DialectSettings settings;
  const model::Dialect dialect;
  const model::Policy& policy;
  /// Whether any rule hides or masks a column. Only then can the engine's choice among rows that
  /// tie follow a protected value, through an index or where rows lie in a table's pages, so only
  /// then are the orders an agent sees settled: elsewhere every statement runs with the engine's
  /// own order.
  const bool settles_order;
  sql::Arena& arena;
  Catalog catalog;
  /// Queries whose order the agent can see, besides those with ORDER BY or LIMIT.
  std::vector<const sql::Query*> ordered_queries;

 private:
  friend class Recording;

  void record(const auto& change) {
    for (Effects* effects : recordings_) change(*effects);
  }

  std::size_t steps_left_ = 4'000'000;
  /// Innermost last.
  std::vector<Effects*> recordings_;
};

/// Collects the effects of what is bound while it lives: the effects of one statement, or of the
/// part of it that a rule asks about. Recordings nest, and what an inner one sees, the outer ones
/// see too.
class Recording {
 public:
  explicit Recording(Context& context) : context_(context) {
    context_.recordings_.push_back(&effects_);
  }
  ~Recording() { context_.recordings_.pop_back(); }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  const Effects& effects() const { return effects_; }

 private:
  Context& context_;
  Effects effects_;
};

}  // namespace quillet_policy::analyze
