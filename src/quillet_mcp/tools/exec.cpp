#include "quillet_mcp/tools/exec.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/try.h"
#include "quillet_core/db/engine_error.h"
#include "quillet_mcp/tools/format.h"
#include "quillet_mcp/tools/sanitize.h"
#include "quillet_policy/write_reach.h"

namespace quillet_mcp::exec {
namespace {

using namespace quillet_policy::verdict;
using tools::Call;
using tools::Ending;
using tools::State;

/// The longest that a call waits for the schema to be read again.
constexpr std::chrono::milliseconds reread_limit{3000};

Verdict check(State& state, std::string_view sql, const conns::Open& open) {
  return state.conns.check(open, sql);
}

/// The statement timeout counts from the start of the call's check, whose time it includes.
EventLoop::Time deadline_from(const conns::Open& open, EventLoop::Time started) {
  const std::uint32_t timeout = open.config.policy.statement_timeout_ms;
  return timeout == 0 ? EventLoop::Time::max() : started + std::chrono::milliseconds(timeout);
}

/// Stopped with its call, or once the statement timeout has passed since `started`.
Verdict check(State& state, const Call& call, const conns::Open& open, EventLoop::Time started) {
  return state.conns.check(open, *call.sql, call.stop.get(), deadline_from(open, started));
}

/// The rules that a plan runs under, whose statement timeout the check has used some of.
quillet_policy::model::Policy with_time_left(const conns::Open& open, EventLoop::Time started,
                                             EventLoop::Time now) {
  quillet_policy::model::Policy policy = open.config.policy;
  if (policy.statement_timeout_ms == 0) return policy;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_from(open, started) - now);
  policy.statement_timeout_ms = static_cast<std::uint32_t>(std::max<std::int64_t>(left.count(), 1));
  return policy;
}

Ending connection_gone() {
  return {{Ending::Kind::Rejected, "the connection is no longer available to agents"},
          "not run: this connection is no longer available"};
}

Ending denied(const Denial& denial) {
  std::string text = "denied by the developer's rules: " + denial.reason;
  if (denial.hint) text += "\nhint: " + *denial.hint;
  return {{Ending::Kind::Denied, denial.reason}, std::move(text)};
}

Ending failed(quillet_core::Error error, State& state, const conns::Open& open, const Plan& plan) {
  const auto& policy = open.config.policy;
  // The statement ran with what the check left of the timeout; the agent is told the timeout.
  if (error.kind == quillet_core::Error::Kind::Timeout && policy.statement_timeout_ms != 0)
    error.timeout_ms = policy.statement_timeout_ms;
  const auto visible = state.conns.visible(open);
  const sanitize::HiddenNames& hidden = visible->hidden;
  return {{Ending::Kind::Failed, error.display()},
          sanitize::agent_message(error, hidden, sanitize::words_for(plan, policy, hidden),
                                  sanitize::row_errors_for(plan, policy))};
}

/// How a plan's run ended, for the agent and the record.
Ending concluded(
    State& state, const Call& call, const conns::Open& open, const Plan& plan, Ending::Kind success,
    const quillet_core::Result<std::vector<quillet_core::value::QueryResult>>& results) {
  // Also after a failure: on MySQL a schema change can't be rolled back.
  const bool changed_schema =
      std::ranges::count(plan.statements, StatementKind::SchemaChange, &PlannedStatement::kind) > 0;
  // The database changed behind the snapshot's back.
  const bool stale = !results && quillet_core::db::meaning_of(results.error()) ==
                                     quillet_core::db::ErrorMeaning::MissingObject;
  if (changed_schema || stale) state.conns.invalidate_schema(open.config.id);
  if (!results && call.stop->requested()) return tools::cancelled(call.request->cancellation, true);
  if (!results) {
    if (results.error().kind == quillet_core::Error::Kind::Connection) {
      state.conns.doubt_password(open.config.id);
    }
    Ending ending = failed(results.error(), state, open, plan);
    ending.snapshot_was_stale = stale && plan.read_only;
    return ending;
  }

  std::uint64_t rows = 0;
  for (const auto& result : *results) {
    rows += result.rows.size() + result.rows_not_kept + result.rows_affected.value_or(0);
  }
  return {{success},
          format::results_json(*results, success == Ending::Kind::Approved, format::answer_budget),
          rows};
}

/// What a run keeps until it ends: the plan and the rules it runs under.
struct Running {
  Plan plan;
  std::optional<quillet_policy::model::Policy> shortened;
};

void execute(State& state, const Call& call, const conns::Open& open, Plan plan,
             Ending::Kind success, EventLoop::Time checked_from,
             std::move_only_function<void(Ending)> then) {
  // The call counts as running on the connection since it last made sure of it
  // (`State::enter_running`), so a withdrawal from then on has cancelled it or will. Stopping the
  // server stops it at once until it has a connection to run its statements on, and from then on
  // gives it a while: a call that waits for one would otherwise start its statements, a write
  // among them, after Quillet was closed.
  if (const auto reason = call.request->cancellation.load();
      reason != protocol::Cancellation::None) {
    return then(tools::cancelled(reason, false));
  }
  const EventLoop::Time now = state.conns.now();
  // A check quicker than the timeout's unit leaves the rules as they are, uncopied.
  const bool took_time = now - checked_from >= std::chrono::milliseconds(1);
  auto running = std::make_unique<Running>(
      std::move(plan),
      took_time ? std::optional(with_time_left(open, checked_from, now)) : std::nullopt);
  quillet_core::db::ResultBounds bounds{.cell_chars = format::longest_cell,
                                        .bytes = format::answer_budget};
  if (running->plan.hashes()) {
    auto key = state.shared.store->mask_key();
    if (!key) {
      return then({{Ending::Kind::Failed, "the hash mask's key: " + key.error().display()},
                   "not run: Quillet can't read the key that its hash mask needs; the developer "
                   "can see why in Quillet's activity"});
    }
    bounds.hasher = *std::move(key);
  }
  const Plan& planned = running->plan;
  const auto& policy = running->shortened ? *running->shortened : open.config.policy;
  open.db.execute_plan_parked(
      planned, policy, std::move(bounds), call.stop.get(), *state.workers,
      [&call] { call.runs_statements->store(true); },
      [&state, &call, &open, success, running = std::move(running),
       then = std::move(then)](auto results) mutable {
        then(concluded(state, call, open, running->plan, success, results));
      });
}

std::string names_of(const std::vector<quillet_data::TableId>& tables,
                     const quillet_data::SchemaInfo& schema) {
  std::vector<std::string> names;
  for (const auto& table : tables) names.push_back(schema.display_name(table));
  return names.empty() ? "the database" : fmt::format("{}", fmt::join(names, ", "));
}

/// How many rows a statement will touch is known before it runs only where its WHERE pins a key,
/// and even then the row may be gone: no line claims more than that.
std::vector<std::string> describe_effect(const PlannedStatement& statement,
                                         const conns::Open& open) {
  const quillet_data::SchemaInfo& schema = open.schema;
  const std::string tables = names_of(statement.tables_written, schema);
  if (statement.kind == StatementKind::Read) return {};
  if (statement.kind == StatementKind::SchemaChange) return {"Changes the schema of " + tables};
  // With several tables, one statement may insert into one and delete from another.
  if (statement.tables_written.size() != 1) return {"Changes rows in " + tables};
  if (statement.kind == StatementKind::Insert) return {"Inserts rows into " + tables};

  const bool deletes = statement.kind == StatementKind::Delete;
  std::string effect = deletes ? "Deletes rows from " + tables : "Changes rows in " + tables;
  const auto key = quillet_policy::pinned_key(statement, open.db.dialect_settings(), schema);
  if (key) {
    effect =
        fmt::format("{} at most 1 row {} {} · matched by {}({})", deletes ? "Deletes" : "Changes",
                    deletes ? "from" : "in", tables, key->primary ? "primary key " : "unique key ",
                    fmt::join(key->columns, ", "));
  }
  std::vector<std::string> lines{std::move(effect)};
  if (deletes) {
    const auto reached =
        quillet_policy::deletes_cascade_to(statement.tables_written.front(), schema);
    if (!reached.empty()) {
      lines.push_back(
          fmt::format("Also deletes the rows that refer to them in {} (ON DELETE CASCADE)",
                      names_of(reached, schema)));
    }
  } else {
    const auto reached =
        quillet_policy::updates_cascade_to(statement, open.db.dialect_settings(), schema);
    if (!reached.empty()) {
      lines.push_back(
          fmt::format("Also changes the rows that refer to them in {} (ON UPDATE CASCADE)",
                      names_of(reached, schema)));
    }
  }
  return lines;
}

std::vector<std::string> explain(const AskFirst& ask, const conns::Open& open) {
  const bool whole_connection =
      open.config.policy.access == quillet_policy::model::AgentAccess::AskForWrites;
  std::vector<std::string> lines{
      fmt::format("Writes {} wait for your approval (Ask for writes).",
                  whole_connection ? "on " + open.config.name
                                   : fmt::format("to {}", fmt::join(ask.tables, ", ")))};
  for (const PlannedStatement& statement : ask.plan.statements) {
    for (std::string& line : describe_effect(statement, open)) {
      if (std::ranges::count(lines, line) == 0) lines.push_back(std::move(line));
    }
  }
  return lines;
}

/// Runs, asks about or refuses a statement as its check decided, which began at `checked_from`.
void follow(State& state, const Call& call, const conns::Open& open, Verdict verdict,
            EventLoop::Time checked_from, Then then) {
  if (const auto* denial = std::get_if<Denial>(&verdict)) {
    // Cut short by its cancellation, it ends as any cancelled call does.
    if (call.stop->requested()) return then(tools::cancelled(call.request->cancellation, false));
    return then(denied(*denial));
  }
  if (auto* allow = std::get_if<Allow>(&verdict)) {
    return execute(state, call, open, std::move(allow->plan), Ending::Kind::Allowed, checked_from,
                   [then = std::move(then)](Ending ending) mutable { then(std::move(ending)); });
  }
  const auto& ask = std::get<AskFirst>(verdict);
  then(Asking{{.id = base::Uuid::random(),
               .agent = call.request->agent,
               .connection = open.config.id,
               .connection_name = open.config.name,
               .sql = *call.sql,
               .tables = ask.tables,
               .explanation = explain(ask, open),
               .plan = ask.plan,
               .asked_at = base::UtcTime::now()},
              open.config.policy});
}

}  // namespace

void run_sql(State& state, const Call& call, const conns::Open& open, Then then) {
  const EventLoop::Time started = state.conns.now();
  Verdict verdict = check(state, call, open, started);
  // A name that the snapshot lacks may have been made since, by another client or a migration, so
  // the schema is read again, once, before it is refused. A hidden name is refused in the same
  // words and read again just the same, so its refusal takes as long as a missing one's.
  if (const auto* denial = std::get_if<Denial>(&verdict); denial && denial->names_unknown) {
    if (auto fresh = state.conns.reread_schema(open, reread_limit, call.stop.get())) {
      // Kept until the call is over, which may be on another thread.
      auto reread = std::make_unique<conns::Open>(std::move(*fresh));
      const conns::Open& current = *reread;
      verdict = check(state, call, current, started);
      return follow(state, call, current, std::move(verdict), started,
                    [reread = std::move(reread), then = std::move(then)](
                        Progress progress) mutable { then(std::move(progress)); });
    }
  }
  follow(state, call, open, std::move(verdict), started, std::move(then));
}

std::optional<Ending> rejudge(State& state, quillet_core::store::ConnectionId connection,
                              const std::string& sql) {
  const auto config = state.resolve(connection.text());
  if (!config) return std::nullopt;
  if (!*config || (*config)->id != connection) {
    Ending gone = connection_gone();
    gone.text =
        "not run: this connection stopped being available to agents while this write "
        "waited for approval";
    return gone;
  }
  const auto open = state.open(**config);
  if (!open) return std::nullopt;
  // A write that the rules would now run unasked still waits: only the developer lets it run.
  const Verdict verdict = check(state, sql, *open);
  const auto* denial = std::get_if<Denial>(&verdict);
  if (!denial) return std::nullopt;
  Ending refused = denied(*denial);
  refused.text =
      "not run: the developer's rules changed while this write waited for approval, "
      "and now refuse it; " +
      refused.text;
  return refused;
}

void after_approval(State& state, Call& call, const Plan& approved, approvals::Report& report,
                    std::move_only_function<void(tools::Step<Ending>)> then) {
  auto opened = [&]() -> tools::Step<conns::Open> {
    TRY(state.check_token(call));
    TRY_ASSIGN(const auto stored, state.connections());
    TRY_ASSIGN(auto config, State::resolve(call.connection->text(), stored));
    if (!config || config->id != call.connection) return std::unexpected(connection_gone());
    TRY(state.enter_running(call, config->id, stored));
    return state.open(*std::move(config), call);
  }();
  if (!opened) return then(std::unexpected(opened.error()));
  // Kept until the call is over, which may be on another thread.
  auto open = std::make_unique<conns::Open>(*std::move(opened));
  const conns::Open& current = *open;

  const EventLoop::Time started = state.conns.now();
  Verdict verdict = check(state, call, current, started);
  if (const auto* denial = std::get_if<Denial>(&verdict)) {
    if (call.stop->requested()) return then(tools::cancelled(call.request->cancellation, false));
    return then(denied(*denial));
  }
  const auto* allow = std::get_if<Allow>(&verdict);
  if ((allow ? allow->plan : std::get<AskFirst>(verdict).plan) != approved) {
    return then(
        Ending{{Ending::Kind::Rejected, "the rules or schema changed while waiting for approval"},
               "not run: the rules or schema changed while this write waited for approval; "
               "send it again"});
  }
  report.tell(approvals::Outcome::running());
  execute(state, call, current, approved, Ending::Kind::Approved, started,
          [open = std::move(open), then = std::move(then)](Ending ending) mutable {
            then(std::move(ending));
          });
}

}  // namespace quillet_mcp::exec
