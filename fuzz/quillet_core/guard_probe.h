// What the catalog fuzzers ask of the guard once a snapshot is built from what a server or a file
// said: rules that hide the last table, hide the first column and mask the second of every other
// table but one in two, which stays open, and statements that read, write and copy each table, so
// that what the snapshot holds of keys, indexes, checks, generated columns and defaults reaches
// the guard's concealment, and writes to an open table reach those that it cascades to. A snapshot
// may disagree with itself (a column dropped between two catalog reads leaves an index over a
// column the table lacks); the guard must judge against it all the same, a rewrite must pass its
// own check, and no plan may read or write the hidden table.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/fatal.h"
#include "quillet_data/quote.h"
#include "quillet_policy/check.h"

namespace guard_probe {

inline const quillet_data::TableInfo* hidden_table(const quillet_data::SchemaInfo& schema) {
  return schema.tables().size() > 1 ? &schema.tables().back() : nullptr;
}

inline quillet_policy::model::Policy rules_for(const quillet_data::SchemaInfo& schema) {
  using quillet_policy::model::ColumnAccess;
  quillet_policy::model::Policy policy{.access = quillet_policy::model::AgentAccess::ReadWrite,
                                       .allow_ddl = true};
  bool open = false;
  for (const quillet_data::TableInfo& table : schema.tables()) {
    if (&table == hidden_table(schema)) {
      policy.rule_mut(table.id).access = quillet_policy::model::TableAccess::Hidden;
      continue;
    }
    if ((open = !open)) continue;
    auto& columns = policy.rule_mut(table.id).columns;
    if (!table.columns.empty()) columns.emplace(table.columns[0].name, ColumnAccess::hidden());
    if (table.columns.size() > 1) {
      columns.emplace(table.columns[1].name,
                      ColumnAccess::masked(quillet_policy::model::MaskStyle::Redact));
    }
  }
  return policy;
}

inline void judge(std::string_view sql, const quillet_policy::model::DialectSettings& settings,
                  const quillet_policy::model::Policy& policy,
                  const quillet_data::SchemaInfo& schema) {
  const auto verdict = quillet_policy::check(sql, settings, policy, schema);
  const quillet_policy::verdict::Plan* plan = nullptr;
  if (const auto* ask = std::get_if<quillet_policy::verdict::AskFirst>(&verdict)) plan = &ask->plan;
  if (const auto* allow = std::get_if<quillet_policy::verdict::Allow>(&verdict))
    plan = &allow->plan;
  if (const quillet_data::TableInfo* hidden = hidden_table(schema); plan && hidden) {
    for (const auto& statement : plan->statements) {
      for (const auto* tables : {&statement.tables_read, &statement.tables_written}) {
        if (std::ranges::find(*tables, hidden->id) != tables->end())
          base::fatal("a plan reaches the hidden table: " + statement.sql);
      }
    }
  }
  if (const auto* denial = std::get_if<quillet_policy::verdict::Denial>(&verdict);
      denial && denial->reason.starts_with("the statement could not")) {
    base::fatal("a rewrite did not pass its own check: " + std::string(sql));
  }
}

/// Judges `statement` against the snapshot if there is one, else the probes of its first tables.
inline void probe(const quillet_data::SchemaInfo& schema,
                  const quillet_policy::model::DialectSettings& settings,
                  std::string_view statement = {}) {
  const quillet_policy::model::Policy policy = rules_for(schema);
  if (!statement.empty()) return judge(statement, settings, policy, schema);
  int probed = 0;
  for (const quillet_data::TableInfo& table : schema.tables()) {
    if (++probed > 8) break;
    const std::string name = quillet_data::quote_table(settings.dialect, table.id);
    judge("SELECT * FROM " + name, settings, policy, schema);
    judge("DELETE FROM " + name, settings, policy, schema);
    if (table.columns.empty()) continue;
    const std::string last = quillet_data::quote_ident(settings.dialect, table.columns.back().name);
    judge(fmt::format("SELECT * FROM {0} WHERE {1} IS NOT NULL ORDER BY {1}", name, last), settings,
          policy, schema);
    judge(fmt::format("UPDATE {0} SET {1} = {1}", name, last), settings, policy, schema);
    judge(fmt::format("INSERT INTO {0} ({1}) SELECT {1} FROM {0}", name, last), settings, policy,
          schema);
  }
}

}  // namespace guard_probe
