// The current connection's agent policy. A change shows at once, and is taken back if it can't be
// saved.
#pragma once

#include <functional>

#include "quillet/state/app.h"

namespace quillet::ops {

/// Shows `change` at once and hands it to the store, which applies it to the policy on disk; a
/// change must therefore carry its values, and hold no reference. One that changes nothing this
/// window shows is not saved; the answer says whether it was.
bool edit_policy(App& app, const std::function<void(Policy&)>& change);

void set_agent_access(App& app, quillet_policy::model::AgentAccess access);
void toggle_schema_changes(App& app);
/// Without an access, the policy's default applies.
void set_table_access(App& app, const TableId& table,
                      std::optional<quillet_policy::model::TableAccess> access);
/// Also chooses a mask style.
void set_column_access(App& app, const TableId& table, const std::string& column,
                       quillet_policy::model::ColumnAccess access);

/// Shows the rules of a table's columns, or hides them; by `TableId::display`.
void toggle_table_rules(App& app, const std::string& table);

/// Puts the policy's row and time limits into their fields.
void fill_limits(App& app);
bool limits_dirty(const App& app);
/// Whether the field holds a limit that the policy can take.
bool limit_readable(const TextEdit& edit);
void commit_limits(App& app);

void apply(App& app, model::msg::PolicySaved saved);

}  // namespace quillet::ops
