#include "quillet/ops/access.h"

#include <limits>

#include <fmt/format.h>

#include "base/number.h"
#include "base/utf8.h"
#include "quillet/model/jobs.h"
#include "quillet/ops/lanes.h"

namespace quillet::ops {
namespace {

using namespace quillet_policy::model;

std::string max_rows_text(const Policy& policy) {
  return std::to_string(policy.max_rows);
}
std::string timeout_text(const Policy& policy) {
  return std::to_string(policy.statement_timeout_ms / 1000);
}
std::string_view typed(const TextEdit& edit) {
  return base::utf8::trim(edit.text());
}

std::optional<std::uint32_t> limit_of(const TextEdit& edit) {
  return base::parse_number<std::uint32_t>(typed(edit));
}

/// Names each limit that can't be read and what it may be, since "-5" and a number too large
/// for the policy are whole numbers too.
std::string refusal(bool rows, bool seconds) {
  // The largest number that the policy's fields hold, as the views group digits.
  static_assert(std::numeric_limits<std::uint32_t>::max() == 4'294'967'295U);
  constexpr std::string_view most = "up to 4,294,967,295";
  if (rows && seconds) return fmt::format("Not saved: both limits must be whole numbers {}", most);
  if (rows) return fmt::format("Not saved: the row limit must be a whole number {}", most);
  return fmt::format("Not saved: the timeout must be a whole number of seconds {}", most);
}

}  // namespace

bool limit_readable(const TextEdit& edit) {
  return limit_of(edit).has_value();
}

bool edit_policy(App& app, const std::function<void(Policy&)>& change) {
  ConnectionConfig* connection = app.current ? app.connection(*app.current) : nullptr;
  if (!connection) return false;
  Policy changed = connection->policy;
  change(changed);
  // Nothing to save, such as a refused limit beside one left as it was: no rule moved, so no
  // waiting write may say that one did.
  if (changed == connection->policy) return false;
  ++app.unsaved_policies.try_emplace(connection->id, connection->policy)
        .first->second.saves_under_way;
  connection->policy = std::move(changed);
  app.approvals.rules_changed[connection->id] = app.clock.wall();
  app.access.save_result.reset();
  // The change itself goes to the store, never the whole policy this window holds: another
  // window may have changed some other rule since this one read it.
  app.jobs.run_in(connections_lane,
                  [id = connection->id, change](model::Backend& backend) -> model::Msg {
                    return model::msg::PolicySaved{backend.change_policy(id, change), id};
                  });
  return true;
}

void set_agent_access(App& app, AgentAccess access) {
  // A file that can only be read is lent for reading alone.
  if (app.read_only && access > AgentAccess::ReadOnly) return;
  edit_policy(app, [access](Policy& policy) { policy.access = access; });
}

void toggle_schema_changes(App& app) {
  const ConnectionConfig* connection = app.current_connection();
  if (!connection || app.read_only) return;
  // What the developer saw turned over, not whatever the disk holds by then.
  edit_policy(app, [on = !connection->policy.allow_ddl](Policy& policy) { policy.allow_ddl = on; });
}

void set_table_access(App& app, const TableId& table, std::optional<TableAccess> access) {
  edit_policy(app, [table, access](Policy& policy) { policy.rule_mut(table).access = access; });
}

void set_column_access(App& app, const TableId& table, const std::string& column,
                       ColumnAccess access) {
  edit_policy(app, [table, column, access](Policy& policy) {
    auto& columns = policy.rule_mut(table).columns;
    columns[column] = access;
    if (access == ColumnAccess::visible()) columns.erase(column);
  });
}

void fill_limits(App& app) {
  const ConnectionConfig* connection = app.current_connection();
  if (!connection) return;
  app.access.max_rows_edit.replace_text(max_rows_text(connection->policy));
  app.access.timeout_edit.replace_text(timeout_text(connection->policy));
  app.access.limits_error.reset();
}

bool limits_dirty(const App& app) {
  const ConnectionConfig* connection = app.current_connection();
  return connection && (typed(app.access.max_rows_edit) != max_rows_text(connection->policy) ||
                        typed(app.access.timeout_edit) != timeout_text(connection->policy));
}

void commit_limits(App& app) {
  state::Access& access = app.access;
  access.limits_error.reset();
  if (!limits_dirty(app)) return;
  const auto max_rows = limit_of(access.max_rows_edit);
  const auto seconds = limit_of(access.timeout_edit);
  if (!max_rows || !seconds) access.limits_error = refusal(!max_rows, !seconds);
  // The save runs, and says so, with whichever limit could be read; the other stays as it was.
  const bool saving = edit_policy(app, [max_rows, seconds](Policy& policy) {
    if (max_rows) policy.max_rows = *max_rows;
    if (seconds)
      policy.statement_timeout_ms =
          base::saturate_cast<std::uint32_t>(*seconds * std::uint64_t{1000});
  });
  if (saving) access.saved_flash = app.clock.now();
}

void apply(App& app, model::msg::PolicySaved saved) {
  state::UnsavedPolicy& unsaved = app.unsaved_policies.at(saved.id);
  if (saved.result) unsaved.in_force = *saved.result;
  // Each save holds all the edits before it, so only the last one's outcome counts.
  if (--unsaved.saves_under_way > 0) return;
  if (ConnectionConfig* connection = app.connection(saved.id))
    connection->policy = std::move(unsaved.in_force);
  app.unsaved_policies.erase(saved.id);

  const bool is_current = app.current == saved.id;
  if (!saved.result && (!is_current || app.view != state::View::Access)) {
    app.toast(state::Toast::Kind::Error, "Couldn't save the access rules", saved.result.error());
  }
  if (!is_current) return;
  if (!saved.result) {
    app.access.saved_flash.reset();
    fill_limits(app);
  }
  app.access.save_result = saved.result ? Result<>() : std::unexpected(saved.result.error());
}

void toggle_table_rules(App& app, const std::string& table) {
  std::set<std::string>& open = app.access.expanded_tables;
  if (!open.erase(table)) open.insert(table);
}

}  // namespace quillet::ops
