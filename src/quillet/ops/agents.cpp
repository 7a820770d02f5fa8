/*
 * Runs the window's side of agent access: tokens and their client snippets, approvals and the
 * activity log. Work for the backend starts as a job in a lane, and its message comes back to the
 * `apply` of its type, which updates `App`. Jobs take copies of what they need, since they run
 * apart from `App`. The activity rows on show are positions in the loaded entries, so
 * `filter_activity` has to run after the entries or a filter change.
 */
#include "quillet/ops/agents.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "quillet/model/jobs.h"
#include "quillet/model/token_names.h"
#include "quillet/ops/schema.h"
#include "quillet/ops/snippets.h"
#include "quillet_core/db/script.h"

namespace quillet::ops {
namespace {

using model::Backend;
using model::Msg;
using state::OutcomeFilter;
using state::Toast;
using Subject = model::Lane::Subject;
namespace msg = model::msg;

// Whatever neither failed nor ran counts as blocked, so a kind not named here lands there too.
OutcomeFilter filter_for(const AuditEntry& entry) {
  using enum quillet_core::audit::AuditOutcome::Kind;
  const auto kind = entry.outcome.kind;
  return kind == Failed                        ? OutcomeFilter::Failed
         : kind == Allowed || kind == Approved ? OutcomeFilter::Ran
                                               : OutcomeFilter::Blocked;
}

// A connection or agent filter that isn't set lets every entry through, and an entry has to pass
// all three tests.
bool passes(const AuditEntry& entry, const state::Activity& activity) {
  return (!activity.connection_filter || entry.connection_name == activity.connection_filter) &&
         (!activity.agent_filter || entry.agent == activity.agent_filter) &&
         (activity.outcome_filter == OutcomeFilter::All ||
          activity.outcome_filter == filter_for(entry));
}

/// An agent's statement that ran and may have made, changed or dropped tables of the open
/// connection.
bool changes_schema(const App& app, const AuditEntry& entry) {
  using enum quillet_core::audit::AuditOutcome::Kind;
  const ConnectionConfig* connection = app.current_connection();
  if (!connection || entry.connection != connection->id || entry.tool != "query" || !entry.sql)
    return false;
  if (entry.outcome.kind != Allowed && entry.outcome.kind != Approved) return false;
  const std::string word = quillet_core::db::first_keyword(connection->dialect, *entry.sql);
  return word == "CREATE" || word == "ALTER" || word == "DROP" || word == "RENAME";
}

/// Longer than a double click, and than it takes to notice a change.
constexpr double kSettleSeconds = 0.6;

/// Holds back the answers to the requests from this position on.
void let_cards_settle(App& app, std::size_t first = 0) {
  state::Approvals& approvals = app.approvals;
  // With `first` at 3 and five requests, only the last two get a new deadline, 0.6 seconds from
  // now. A request still settling has its deadline pushed back.
  for (std::size_t i = first; i < approvals.requests.size(); ++i)
    approvals.settling[approvals.requests[i].id] = app.clock.now() + kSettleSeconds;
}

/// Without our server on the port, a snippet would send the token to whatever holds it.
void word_snippets(state::Agents& agents) {
  // Cleared before the checks, so that losing the token or the url leaves no old snippet behind.
  // Callers run this after changing either one.
  agents.snippets.reset();
  if (!agents.created || !agents.mcp_status.url) return;
  const std::string& url = *agents.mcp_status.url;
  const std::string& secret = agents.created->secret;
  agents.snippets = state::ClientSnippets{claude_code_command(url, secret), mcp_json(url, secret)};
}

}  // namespace

void load_tokens(App& app) {
  app.jobs.run_in({Subject::Tokens},
                  [](Backend& backend) -> Msg { return msg::Tokens{backend.tokens()}; });
}

bool token_name_taken(const state::Agents& agents, std::string_view name) {
  return model::token_name_taken(agents.tokens, name);
}

void create_token(App& app) {
  // The job needs a string of its own, since the field can be edited or cleared before the job
  // runs.
  std::string name(base::utf8::trim(app.agents.token_name.text()));
  if (name.empty() || token_name_taken(app.agents, name)) return;
  app.jobs.run_in({Subject::Tokens}, [name = std::move(name)](Backend& backend) -> Msg {
    return msg::TokenCreated{backend.create_token(name)};
  });
}

void revoke_token(App& app, base::Uuid id) {
  app.jobs.run_in({Subject::Tokens}, [id](Backend& backend) -> Msg {
    // One message type serves both ends: the fresh list after a success, or the failure as the
    // list's error, which leaves the tokens on show as they were.
    const auto revoked = backend.revoke_token(id);
    return msg::Tokens{revoked ? backend.tokens()
                               : std::unexpected("The token was not revoked: " + revoked.error())};
  });
}

void load_approvals(App& app) {
  app.jobs.run_in({Subject::Approvals},
                  [](Backend& backend) -> Msg { return msg::Approvals{backend.approvals()}; });
}

void decide(App& app, base::Uuid request, bool allow) {
  // Erasing doubles as the guard: a second answer to the same request, or one to a request that
  // has left the list, removes nothing and sends no decision.
  if (std::erase_if(app.approvals.requests,
                    [&](const ApprovalRequest& waiting) { return waiting.id == request; }) == 0)
    return;
  // A list read before the decision takes effect may still hold this request. `apply` uses the id
  // to keep it hidden, and forgets it once a list comes without it.
  app.approvals.answered.insert(request);
  let_cards_settle(app);
  using model::Decision;
  // The agent server checks an allowed write once more before it runs, and may yet refuse it; a
  // denial reaches only an agent that still waits.
  app.jobs.run_in({Subject::Approvals}, [request, allow](Backend& backend) -> Msg {
    // The decision comes before the list is read, so that the list sent back shows the requests as
    // they stand after it.
    model::Outcome outcome = backend.decide(
        request, allow ? Decision::approve() : Decision::deny(std::string(developer_denial)));
    return msg::Decided{allow, std::move(outcome), {backend.approvals()}};
  });
  load_audit(app);
}

void toggle_request(App& app, base::Uuid request) {
  if (!app.approvals.expanded.erase(request)) app.approvals.expanded.insert(request);
  // Opening or folding a card can move the others, so all of them are held back again.
  let_cards_settle(app);
}

void load_audit(App& app) {
  // Cleared by `apply` when the answer comes, even if the log couldn't be read.
  app.activity.loading = true;
  app.jobs.run_in({Subject::Audit}, [](Backend& backend) -> Msg {
    auto entries = backend.audit(500);
    return msg::Audit{std::move(entries), backend.audit_trouble(), backend.audit_tampered()};
  });
}

void filter_activity(App& app) {
  state::Activity& activity = app.activity;
  // Both lists are filled in step. If the second of three entries is filtered out, `matches` is
  // {0, 2} and `row_keys` holds the ids of the first and third.
  activity.matches.clear();
  activity.row_keys.clear();
  for (std::size_t i = 0; i < activity.entries.size(); ++i) {
    if (!passes(activity.entries[i], activity)) continue;
    activity.matches.push_back(i);
    activity.row_keys.push_back(activity.entries[i].id.text());
  }
}

const AuditEntry* selected_entry(const state::Activity& activity) {
  const auto key = std::ranges::find_if(activity.row_keys, [&](const std::string& row) {
    return activity.table_state.is_selected(row);
  });
  if (key == activity.row_keys.end()) return nullptr;
  // A key's place in `row_keys` is also its place in `matches`: the second key, with `matches` {0,
  // 2}, leads to entry 2. The pointer is good only until the entries are replaced.
  return &activity.entries[activity.matches[key - activity.row_keys.begin()]];
}

void apply(App& app, msg::Tokens tokens) {
  if (!tokens.result) return app.toast(Toast::Kind::Error, "Couldn't load", tokens.result.error());
  state::Agents& agents = app.agents;
  agents.tokens = *std::move(tokens.result);
  for (const AgentToken& token : agents.tokens) {
    // A created token still on show is withdrawn once the list says it was revoked, and its
    // snippets go with it below.
    if (token.revoked && agents.created && agents.created->record.id == token.id)
      agents.created.reset();
  }
  word_snippets(agents);
}

void apply(App& app, msg::TokenCreated token) {
  if (!token.result)
    return app.toast(Toast::Kind::Error, "Couldn't create the token", token.result.error());
  // Cleared only on success, so a failed attempt keeps the name that was typed.
  app.agents.token_name.clear();
  app.agents.created = *std::move(token.result);
  word_snippets(app.agents);
  app.agents.show_json = false;
  app.agents.copied.reset();
  load_tokens(app);
}

void apply(App& app, msg::Approvals list) {
  state::Approvals& approvals = app.approvals;
  auto& requests = list.requests;
  auto is_gone = [&](base::Uuid id) {
    return std::ranges::count(requests, id, &ApprovalRequest::id) == 0;
  };
  // This has to use the list as it came. Were the answered requests taken out first, their ids
  // would all seem gone and be forgotten, and the next list could bring the cards back.
  std::erase_if(approvals.answered, is_gone);
  std::erase_if(approvals.expanded, is_gone);
  std::erase_if(requests, [&](const ApprovalRequest& request) {
    return approvals.answered.contains(request.id);
  });
  const auto before = std::exchange(approvals.requests, std::move(requests));
  // The first list finds the pane as the developer left it; later ones open it for a newcomer.
  if (!std::exchange(approvals.seen, true)) return;

  // Cards added at the end of a visible list leave the others where they are. Any other change may
  // move them all, since a list that gets shorter also scrolls.
  const auto id = &ApprovalRequest::id;
  // True if the old ids begin the new list. From {a, b} to {a, b, c} it holds, and only c needs to
  // settle; from {a, b} to {b, c} the first pair already differs, so both cards do.
  const bool only_added =
      std::ranges::mismatch(before, approvals.requests, {}, id, id).in1 == before.end();
  // Asked before the pane is opened below: in a hidden pane even the old cards are about to
  // appear, so all of them settle.
  let_cards_settle(app, only_added && app.approvals_pane.shown ? before.size() : 0);
  if (approvals.requests.size() > before.size()) app.approvals_pane.set_shown(true);
}

void apply(App& app, msg::Decided decided) {
  using Kind = model::Outcome::Kind;
  model::Outcome& outcome = decided.outcome;
  if (!decided.allowed) {
    // The agent is told the developer's own words only while it waits for them.
    outcome.reason == developer_denial
        ? app.toast(Toast::Kind::Neutral, "Denied. The agent was told no")
        : app.toast(Toast::Kind::Neutral, "Denied. The agent had already stopped waiting",
                    "Its write didn't run, and it wasn't told of the denial.");
  } else if (outcome.kind == Kind::Running) {
    app.toast(Toast::Kind::Success, "Allowed. The agent's write is running");
  } else {
    app.toast(Toast::Kind::Error, "Not run. The agent's write was refused",
              std::move(outcome.reason));
  }
  // The list goes the same way as any other, so the answered id is dropped here if the request is
  // no longer in it.
  apply(app, std::move(decided.approvals));
}

void note_keyring_asks(App& app, std::vector<std::string> asks) {
  for (const std::string& why : asks) {
    // Only an ask missing from the previous list gets a toast: after {shop}, the list {shop, blog}
    // announces blog alone. One that ends and later returns is announced again.
    if (std::ranges::count(app.agents.keyring_asks, why) > 0) continue;
    app.toast(Toast::Kind::Neutral, "The keyring asks to be unlocked for " + why,
              "Quillet is reading this connection's password. The call waits for the keyring no "
              "longer than its timeout.");
  }
  app.agents.keyring_asks = std::move(asks);
}

void set_mcp_status(App& app, model::McpStatus status) {
  app.agents.mcp_status = std::move(status);
  word_snippets(app.agents);
}

void apply(App& app, msg::Audit audit) {
  app.activity.loading = false;
  // Worked out before the old state is overwritten, so the toast comes when the trouble starts and
  // not at each reload while it lasts.
  const bool new_trouble = audit.trouble && !app.activity.unwritable;
  app.activity.unwritable = std::move(audit.trouble);
  if (new_trouble) {
    app.toast(Toast::Kind::Error, std::string(agents_stopped_briefly),
              "The activity log can't be written: " + *app.activity.unwritable);
  }
  // Compared by text, so a different note gets a toast of its own while a repeated one stays
  // quiet.
  if (audit.tampered && audit.tampered != app.activity.tampered)
    app.toast(Toast::Kind::Error, std::string(log_tampered), *audit.tampered);
  app.activity.tampered = std::move(audit.tampered);
  // Comes after the notes above, so they are told even when the log can't be read. The entries on
  // show then stay.
  if (!audit.result) return app.toast(Toast::Kind::Error, "Couldn't load", audit.result.error());
  std::vector<AuditEntry> entries = *std::move(audit.result);
  // The exchange goes first so that it always marks the log as loaded. On the first load it yields
  // false, and statements from before then don't count as news.
  const bool schema_changed =
      std::exchange(app.activity.loaded, true) &&
      std::ranges::any_of(entries, [&](const AuditEntry& entry) {
        // New means not among the entries held so far, so this has to be settled before they are
        // replaced.
        return changes_schema(app, entry) &&
               std::ranges::none_of(app.activity.entries,
                                    [&](const AuditEntry& known) { return known.id == entry.id; });
      });
  app.activity.entries = std::move(entries);
  filter_activity(app);
  // Its new tables show in the sidebar and on the Access tab, where their rules are set.
  if (schema_changed) load_schema(app);
}

void toggle_client_json(App& app) {
  app.agents.show_json = !app.agents.show_json;
}

void dismiss_created_token(App& app) {
  // The snippets carry the token's secret too, so both go together.
  app.agents.created.reset();
  app.agents.snippets.reset();
}

void toggle_approvals(App& app) {
  app.approvals_pane.toggle();
}

void filter_by_outcome(App& app, state::OutcomeFilter outcome) {
  app.activity.outcome_filter = outcome;
  filter_activity(app);
}

void close_entry_details(App& app) {
  app.activity.table_state.clear_selection();
}

void filter_by_name(App& app, std::optional<std::string> state::Activity::* filter,
                    std::optional<std::string> name) {
  // The member pointer picks which name filter to set, and no name clears it.
  app.activity.*filter = std::move(name);
  filter_activity(app);
}

}  // namespace quillet::ops
