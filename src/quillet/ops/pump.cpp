#include "quillet/ops/pump.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "quillet/model/jobs.h"
#include "quillet/ops/access.h"
#include "quillet/ops/agents.h"
#include "quillet/ops/ages.h"
#include "quillet/ops/connections.h"
#include "quillet/ops/grid.h"
#include "quillet/ops/schema.h"
#include "quillet/ops/sheet.h"
#include "quillet/ops/sql.h"

namespace quillet::ops {
namespace {

using state::Toast;

void tick_toasts(App& app, Tick& tick) {
  tick.changed |= std::erase_if(app.toasts, [&](const Toast& toast) {
                    return toast.expires && *toast.expires <= app.clock.now();
                  }) > 0;
  for (Toast& toast : app.toasts) {
    if (!toast.expires)
      toast.expires = app.clock.now() + (toast.kind == Toast::Kind::Error ? 7.0 : 3.5);
    tick.again_at(*toast.expires);
  }
}

void tick_limits(App& app, Tick& tick) {
  state::Access& access = app.access;
  using Field = state::Access::LimitField;
  const bool shown = app.view == state::View::Access;
  const Field focused = !shown                         ? Field::None
                        : access.max_rows_edit.focused ? Field::Rows
                        : access.timeout_edit.focused  ? Field::Timeout
                                                       : Field::None;
  if (const Field left = std::exchange(access.focused_limit, focused);
      left != Field::None && left != focused) {
    commit_limits(app);
    tick.changed = true;
  }
  if (!access.saved_flash) return;
  if (const double end = *access.saved_flash + 1.5; app.clock.now() < end)
    return tick.again_at(end);
  access.saved_flash.reset();
  tick.changed = true;
}

/// How long the cards stay as they are after the pointer last moved over their pane.
constexpr double kCardsHoldSeconds = 0.6;

// What a card says grows it, and moves what lies below it, so it waits until the pointer is away.
void show_rule_changes(App& app, Tick& tick) {
  state::Approvals& approvals = app.approvals;
  if (approvals.rules_changed_shown == approvals.rules_changed) return;
  const double until = approvals.pointer_moved_at + kCardsHoldSeconds;
  if (approvals.pointer_in_pane && app.approvals_pane.shown) return;
  if (app.clock.now() < until) return tick.again_at(until);
  approvals.rules_changed_shown = approvals.rules_changed;
  tick.changed = true;
}

void tick_approvals(App& app, Tick& tick) {
  state::Approvals& approvals = app.approvals;
  const double now = app.clock.now();
  show_rule_changes(app, tick);
  tick.changed |=
      std::erase_if(approvals.settling, [&](const auto& entry) { return entry.second <= now; }) > 0;
  for (const auto& [request, until] : approvals.settling) tick.again_at(until);
  // The ages change their texts alone, which the window shows without a new view. A hidden pane's
  // are kept up to date too, since the view that shows it again reads them.
  const double wait = tell_ages(approvals.ages, approvals.requests, &ApprovalRequest::asked_at, {},
                                app.clock.wall());
  // Waking the window more often than a card's age text changes would only spend the battery.
  if (app.approvals_pane.shown && !approvals.requests.empty()) tick.again_at(now + wait);
}

// The Agents view tells each token's age the same way.
void tick_token_ages(App& app, Tick& tick) {
  const double wait = tell_ages(app.agents.ages, app.agents.tokens, &AgentToken::created_at,
                                "Created ", app.clock.wall());
  if (app.view == state::View::Agents && !app.agents.tokens.empty())
    tick.again_at(app.clock.now() + wait);
}

}  // namespace

void load_all(App& app) {
  // Read first, so that a change during the loads is not taken for one they have seen.
  app.generations_seen = app.jobs.backend().generations();
  set_mcp_status(app, app.jobs.backend().mcp_status());
  app.agents.token_check_failure = app.jobs.backend().token_check_failure();
  load_connections(app);
  load_tokens(app);
  load_audit(app);
  load_approvals(app);
}

bool pump(App& app) {
  std::vector<model::Msg> messages = app.jobs.take_messages();
  for (model::Msg& message : messages)
    std::visit([&](auto& payload) { ops::apply(app, std::move(payload)); }, message);
  return !messages.empty();
}

bool follow_agents(App& app) {
  const model::Generations now = app.jobs.backend().generations();
  model::Generations& seen = app.generations_seen;
  // One load at a time, or a busy agent could queue them faster than they are read.
  if (!app.activity.loading && std::exchange(seen.audit, now.audit) != now.audit) load_audit(app);
  if (std::exchange(seen.approvals, now.approvals) != now.approvals) load_approvals(app);
  const bool server_changed = std::exchange(seen.server, now.server) != now.server;
  if (server_changed) set_mcp_status(app, app.jobs.backend().mcp_status());
  const bool checks_changed =
      std::exchange(seen.token_checks, now.token_checks) != now.token_checks;
  if (checks_changed) {
    app.agents.token_check_failure = app.jobs.backend().token_check_failure();
    load_tokens(app);
  }
  const bool keyring_changed = std::exchange(seen.keyring, now.keyring) != now.keyring;
  if (keyring_changed) note_keyring_asks(app, app.jobs.backend().keyring_asks());
  return server_changed || checks_changed || keyring_changed;
}

Tick tick(App& app) {
  Tick tick;
  tick_toasts(app, tick);
  tick_grid(app, tick);
  tick_limits(app, tick);
  tick_approvals(app, tick);
  tick_token_ages(app, tick);
  return tick;
}

bool poll(App& app, weft::el::Tx& tx, double now) {
  app.clock.advance(now);
  bool changed = pump(app);
  Tick sheet;
  tick_sheet(app, sheet);
  changed |= follow_agents(app);
  changed |= pump(app);
  const Tick aged = tick(app);
  std::optional<double> next = aged.next;
  if (sheet.next) next = std::min(next.value_or(*sheet.next), *sheet.next);
  if (next) tx.wake_after(std::max(*next - now, 0.05));
  // However the edit began, its cell must be on screen for the editor to sit over it.
  if (app.grid.editing || std::exchange(app.grid.reveal_cursor, false)) reveal_cursor_cell(app, tx);
  // A run shows its last result, whose tab may lie beyond the strip's end.
  if (std::exchange(app.sql.reveal_shown_tab, false))
    tx.reveal({.key = fmt::format("result{}", app.sql.active_result), .scope = "result-tabs"});
  return changed || sheet.changed || aged.changed;
}

void toggle_select(App& app, std::string key) {
  app.open_select = app.open_select == key ? std::nullopt : std::optional(std::move(key));
}

void close_select(App& app) {
  app.open_select.reset();
}

void dismiss_toast(App& app, std::uint64_t id) {
  std::erase_if(app.toasts, [id](const Toast& each) { return each.id == id; });
}

}  // namespace quillet::ops
