// Agents' tokens, waiting writes and activity.
#pragma once

#include "quillet/state/app.h"

namespace quillet::ops {

void load_tokens(App& app);
/// Shows the .mcp.json of the new token, or hides it again.
void toggle_client_json(App& app);
/// The new token is no longer shown.
void dismiss_created_token(App& app);
/// Under the name in the token field, unless another token that works has it.
void create_token(App& app);
/// Whether a token that hasn't been revoked has this name, ignoring case and the spaces around it:
/// approvals and activity know agents by name.
bool token_name_taken(const state::Agents& agents, std::string_view name);
void revoke_token(App& app, base::Uuid id);

void load_approvals(App& app);
/// What the agent and the audit log are told when the developer presses Deny.
inline constexpr std::string_view developer_denial = "Denied by the developer in Quillet";
/// What the window says while the activity log can't be written, and its toast's short form.
inline constexpr std::string_view agents_stopped =
    "Agents' calls aren't running: the activity log can't be written";
inline constexpr std::string_view agents_stopped_briefly = "Agents' calls aren't running";
/// What the window says once the activity log has been tampered with.
inline constexpr std::string_view log_tampered = "The activity log was tampered with";

void decide(App& app, base::Uuid request, bool allow);
/// Shows a request's statements in full, or shortens them again.
void toggle_request(App& app, base::Uuid request);
void toggle_approvals(App& app);

/// What the agents' server says of itself, and the snippets that depend on its address.
void set_mcp_status(App& app, model::McpStatus status);
/// Says in the window who the keyring's unlock prompt is for, as each new one asks.
void note_keyring_asks(App& app, std::vector<std::string> asks);

void load_audit(App& app);
/// Call after changing one of the activity's filters.
void filter_activity(App& app);
void filter_by_outcome(App& app, state::OutcomeFilter outcome);
/// Sets one of the filters by name: none shows every name.
void filter_by_name(App& app, std::optional<std::string> state::Activity::* filter,
                    std::optional<std::string> name);
void close_entry_details(App& app);
/// The entry whose row is selected; null if none is.
const AuditEntry* selected_entry(const state::Activity& activity);

void apply(App& app, model::msg::Tokens tokens);
void apply(App& app, model::msg::TokenCreated token);
void apply(App& app, model::msg::Approvals approvals);
void apply(App& app, model::msg::Decided decided);
void apply(App& app, model::msg::Audit audit);

}  // namespace quillet::ops
