#include "quillet_mcp/tools/quillet.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/try.h"
#include "base/utf8.h"
#include "quillet_core/json_text.h"
#include "quillet_mcp/tools/approval_wait.h"
#include "quillet_mcp/tools/describe.h"
#include "quillet_mcp/tools/exec.h"

namespace quillet_mcp::tools {
namespace {

using quillet_core::store::ConnectionConfig;

/// A read that failed on a stale snapshot runs once more on a fresh one: a sample is built from
/// the snapshot's columns, and a query's check resolves its names in it. `then` may be told on
/// another worker; the call stays where it is until then.
void check_and_run(State& state, Call& call, bool retried,
                   std::move_only_function<void(Step<exec::Progress>)> then) {
  auto opened = state.open(call);
  if (!opened) return then(std::unexpected(std::move(opened).error()));
  // Kept until the call is over, which may be on another thread.
  auto open = std::make_unique<conns::Open>(*std::move(opened));
  if (call.invocation.tool != Tool::Query) {
    auto sample = sample_statement(state, *open, call.invocation);
    if (!sample) return then(std::unexpected(std::move(sample).error()));
    call.sql = *std::move(sample);
  }
  const conns::Open& current = *open;
  exec::run_sql(state, call, current,
                [&state, &call, retried, open = std::move(open),
                 then = std::move(then)](exec::Progress progress) mutable {
                  const auto* ending = std::get_if<Ending>(&progress);
                  if (retried || !ending || !ending->snapshot_was_stale) {
                    return then(std::move(progress));
                  }
                  open.reset();
                  // Afresh as a job of its own: the call that this thread may have been handed,
                  // with the connection this one gave back, runs once this job ends, and
                  // mustn't wait for the schema's read and a second run.
                  state.workers->run([&state, &call, then = std::move(then)]() mutable {
                    check_and_run(state, call, true, std::move(then));
                  });
                });
}

/// What a record takes besides its SQL: the outcome's words and the rest.
constexpr std::size_t record_room = 16 * 1024;

/// How often the rules of the connections that writes wait on are read again, for changes that
/// another process made to the store.
constexpr std::chrono::seconds rules_check_interval{1};

/// The most of an outcome's words that a record keeps. Escaped, a byte takes at most six, so the
/// record stays within the room set aside for it however long the database's error was.
constexpr std::size_t recorded_detail = 2048;

quillet_core::audit::AuditOutcome as_recorded(quillet_core::audit::AuditOutcome outcome) {
  if (outcome.detail.size() > recorded_detail) {
    outcome.detail.resize(base::utf8::floor_boundary(outcome.detail, recorded_detail));
    outcome.detail += "…";
  }
  return outcome;
}

/// What an agent hears when a call's record couldn't be kept. Where the log is, and why it can't be
/// written, is the developer's to know.
Ending unrecordable(const quillet_core::Error& error) {
  return {{Ending::Kind::Failed, "the activity log can't be written: " + error.display()},
          "not run: Quillet can't write its activity log right now, and runs nothing that it can't "
          "record; the developer can see why in Quillet"};
}

/// Sets aside room for the record of the call, so that what runs is recorded.
std::optional<Ending> room_for_record(const State& state, Call& call) {
  std::string sql;
  quillet_core::append_json_string(sql, call.sql ? *call.sql : call.invocation.sql);
  auto made = state.shared.audit.make_room(sql.size() + record_room);
  if (!made) return unrecordable(made.error());
  call.room = *std::move(made);
  return std::nullopt;
}

/// What a call that ended before it got as far still tells the developer: the SQL it sent, and the
/// connection it named where that is one lent to agents.
void note_what_was_asked(const State& state, Call& call) {
  if (!call.sql && call.invocation.tool == Tool::Query) call.sql = call.invocation.sql;
  if (call.connection || call.invocation.connection.empty()) return;
  const auto found = state.resolve(call.invocation.connection);
  if (!found || !*found) return;
  call.connection = (*found)->id;
  call.connection_name = (*found)->name;
}

Ending too_many_awaiting_approval() {
  return {{Ending::Kind::Denied, "too many writes waiting for approval"},
          fmt::format("not run: this agent has as many writes waiting for the developer's approval "
                      "as it may have ({}, or {} MiB of SQL); send this again once some of them "
                      "have been decided",
                      Quillet::most_awaiting_approval, Quillet::most_sql_waiting >> 20)};
}

Ending too_many_calls() {
  return {{Ending::Kind::Denied, "too many calls at once"},
          fmt::format("not run: this agent has as many calls in progress as it may have at once "
                      "({}, or {} MiB of SQL waiting); send this again once some of them have "
                      "ended",
                      Quillet::most_in_flight, Quillet::most_sql_waiting >> 20)};
}

}  // namespace

Quillet::Quillet(EventLoop& loop, Shared shared, EventLoop::Duration approval_wait)
    : loop_(loop),
      approval_wait_(approval_wait),
      state_{shared, {*shared.pools, loop, shared.check_probe}},
      rules_check_(loop) {
  state_.workers = &workers_;
}

const protocol::Json& Quillet::server_description() const {
  static const protocol::Json description = describe_server();
  return description;
}

const protocol::Json& Quillet::tool_list() const {
  static const protocol::Json list = describe_tools();
  return list;
}

std::expected<void, protocol::RpcError> Quillet::call(
    std::string_view tool, const protocol::Json& arguments,
    std::shared_ptr<protocol::ToolRequest> request) {
  TRY_ASSIGN(Invocation invocation, read_invocation(tool, arguments));
  ++calls_in_flight_;
  check_rules_soon();
  Call call{std::move(request), std::move(invocation), loop_.now()};
  stops_.emplace(call.request.get(), call.stop);
  call.request->on_cancel = [this, &request = *call.request, stop = call.stop,
                             runs = call.runs_statements] { cancel(request, *stop, *runs); };
  Turns& turns = turns_[call.request->token];
  if (turns.running < most_running) {
    start(std::move(call));
  } else if (turns.running + turns.waiting.size() < most_in_flight &&
             turns.sql_waiting + call.invocation.sql.size() <= most_sql_waiting) {
    turns.sql_waiting += call.invocation.sql.size();
    turns.waiting.push_back(std::move(call));
  } else {
    // Refused here, so that a flood of them takes no threads; its record is one short line.
    finish(std::move(call), std::unexpected(too_many_calls()));
  }
  return {};
}

void Quillet::start(Call call) {
  ++turns_[call.request->token].running;
  ++running_;
  call.holds_a_place = true;
  // A call on its own runs on the I/O thread that read it, which then sends its answer: no thread
  // has to wake for it twice. Beside others that run, it would keep their answers waiting; writes
  // that wait for the developer don't count. Nor does the thread read any request while the call
  // runs: where agents take turns, the next one's request is likely there already, so a call that
  // comes after another agent's goes to a worker. Agents are told apart by their sessions, since
  // many may share a token.
  const bool alone = running_ == 1 && last_started_ == call.request->session;
  last_started_ = call.request->session;
  auto work = [this, call = std::move(call)]() mutable { run(std::move(call)); };
  if (alone && loop_.can_work_here()) return loop_.work_here(std::move(work));
  workers_.run(std::move(work));
}

void Quillet::release_place(Call& call) {
  if (!std::exchange(call.holds_a_place, false)) return;
  const auto turns = turns_.find(call.request->token);
  --turns->second.running;
  --running_;
  if (!turns->second.waiting.empty()) {
    Call next = std::move(turns->second.waiting.front());
    turns->second.waiting.pop_front();
    turns->second.sql_waiting -= next.invocation.sql.size();
    start(std::move(next));
  } else if (turns->second.running == 0) {
    turns_.erase(turns);
  }
}

// A call that waits for its turn leaves the queue; one that runs is cut off, and ends by itself.
void Quillet::cancel(const protocol::ToolRequest& request, quillet_core::db::Stop& stop,
                     const std::atomic<bool>& runs_statements) {
  // Stopping the server gives calls whose statements run a while to end by themselves; what
  // waits for a connection or checks the SQL stops now.
  if (request.cancellation != protocol::Cancellation::ServerStopping || !runs_statements)
    stop.request();
  const auto turns = turns_.find(request.token);
  if (turns == turns_.end()) return;
  std::list<Call>& waiting = turns->second.waiting;
  const auto queued = std::ranges::find(waiting, &request, [](const Call& call) {
    return static_cast<const protocol::ToolRequest*>(call.request.get());
  });
  if (queued == waiting.end()) return;
  Call call = std::move(*queued);
  waiting.erase(queued);
  turns->second.sql_waiting -= call.invocation.sql.size();
  workers_.run([this, call = std::move(call)]() mutable {
    Ending ending = cancelled(call.request->cancellation, false);
    finish(std::move(call), std::move(ending));
  });
}

void Quillet::stop_calls() {
  for (const auto& [request, stop] : stops_) stop->request();
}

void Quillet::close() {
  workers_.finish();
}

void Quillet::run(Call call) {
  if (const auto reason = call.request->cancellation.load();
      reason != protocol::Cancellation::None) {
    return finish(std::move(call), cancelled(reason, false));
  }
  if (auto live = state_.check_token(call, State::Tokens::Known); !live)
    return finish(std::move(call), live.error());
  if (auto refusal = room_for_record(state_, call)) return finish(std::move(call), *refusal);
  Step<Ending> result;
  switch (call.invocation.tool) {
    case Tool::ListConnections: result = list_connections(state_); break;
    case Tool::ListTables: result = list_tables(state_, call); break;
    case Tool::DescribeTable: result = describe_table(state_, call); break;
    case Tool::Query:
    case Tool::SampleRows: return run_sql(std::move(call));
  }
  finish(std::move(call), std::move(result));
}

void Quillet::run_sql(Call call) {
  if (call.invocation.tool == Tool::Query) call.sql = std::move(call.invocation.sql);
  // It stays in one place while it waits, however many threads it passes through.
  auto held = std::make_unique<Call>(std::move(call));
  Call& running = *held;
  check_and_run(state_, running, false,
                [this, held = std::move(held)](Step<exec::Progress> progress) mutable {
                  if (!progress) return finish(std::move(*held), std::move(progress).error());
                  if (auto* ending = std::get_if<Ending>(&*progress)) {
                    return finish(std::move(*held), std::move(*ending));
                  }
                  loop_.post([this, call = std::move(*held),
                              asking = std::get<exec::Asking>(*std::move(progress))]() mutable {
                    ask_developer(std::move(call), std::move(asking.request),
                                  std::move(asking.judged_by));
                  });
                });
}

void Quillet::ask_developer(Call call, approvals::ApprovalRequest request,
                            quillet_policy::model::Policy judged_by) {
  // A write that waits takes no worker, and what the developer approves runs whatever else runs.
  // Nor does it hold room in the log: it makes room again once the wait is over.
  release_place(call);
  call.room = {};
  call.running.reset();
  const auto tool_request = call.request;
  Awaiting& awaiting = awaiting_approval_[tool_request->token];
  const std::size_t sql = call.sql->size();
  if (awaiting.writes >= most_awaiting_approval || awaiting.sql + sql > most_sql_waiting) {
    if (awaiting.writes == 0) awaiting_approval_.erase(tool_request->token);
    return workers_.run([this, call = std::move(call)]() mutable {
      finish(std::move(call), too_many_awaiting_approval());
    });
  }
  ++awaiting.writes;
  awaiting.sql += sql;
  const base::Uuid id = request.id;
  waiting_.insert(
      {id,
       {*call.connection, std::make_shared<const std::string>(*call.sql), std::move(judged_by)}});
  auto resume = [this, id, call = std::move(call), plan = request.plan](
                    std::optional<Ending> refusal, approvals::Report report) mutable {
    waiting_.erase(id);
    const auto awaiting = awaiting_approval_.find(call.request->token);
    awaiting->second.sql -= call.sql->size();
    if (--awaiting->second.writes == 0) awaiting_approval_.erase(awaiting);
    workers_.run([this, call = std::move(call), plan = std::move(plan), refusal,
                  report = std::move(report)]() mutable {
      // A write that doesn't run is recorded too, so its record needs room as much.
      auto unrecordable = room_for_record(state_, call);
      if (!refusal) refusal = std::move(unrecordable);
      // It stays in one place while it waits, however many threads it passes through.
      struct Approved {
        Call call;
        quillet_policy::verdict::Plan plan;
        approvals::Report report;
      };
      auto held = std::make_unique<Approved>(std::move(call), std::move(plan), std::move(report));
      Approved& approved = *held;
      auto then = [this, held = std::move(held)](Step<Ending> result) mutable {
        const Ending& ending = result ? *result : result.error();
        held->report.tell(approvals::Outcome::not_run(
            ending.outcome.detail.empty() ? ending.text : ending.outcome.detail));
        finish(std::move(held->call), std::move(result));
      };
      if (refusal) return then(*std::move(refusal));
      exec::after_approval(state_, approved.call, approved.plan, approved.report, std::move(then));
    });
  };
  auto end = wait_for_approval(loop_, state_.shared, approval_wait_, tool_request,
                               std::move(request), std::move(resume));
  if (const auto still = waiting_.find(id); still != waiting_.end()) {
    still->second.end = std::move(end);
    check_rules_soon();
  }
}

void Quillet::check_rules_soon() {
  if (rules_check_due_ || calls_in_flight_ == 0) return;
  rules_check_due_ = true;
  rules_check_.start(rules_check_interval, [this] {
    rules_check_due_ = false;
    rules_changed();
  });
}

// Reading the connections stats their file and may parse it, and judging a write may read the
// schema, so both run on a worker; only the waits and the running calls are touched here.
void Quillet::rules_changed() {
  if (calls_in_flight_ == 0) return;
  check_rules_soon();
  if (std::exchange(rejudging_, true)) {
    rejudge_again_ = true;
    return;
  }
  struct Judged {
    base::Uuid id;
    quillet_core::store::ConnectionId connection;
    std::shared_ptr<const std::string> sql;
    quillet_policy::model::Policy judged_by;
    std::optional<Ending> ending = {};
  };
  std::vector<Judged> writes;
  for (const auto& [id, write] : waiting_) {
    writes.push_back({id, write.connection, write.sql, write.judged_by});
  }
  workers_.run([this, writes = std::move(writes)]() mutable {
    const auto stored = state_.connections();
    if (!stored) writes.clear();
    // Statements that run on a connection no longer lent to agents are cut off.
    std::set<quillet_core::store::ConnectionId> withdrawn;
    for (const auto& connection : stored ? state_.running.connections() : decltype(withdrawn){}) {
      const auto record = std::ranges::find(**stored, connection, &ConnectionConfig::id);
      if (record == (**stored).end() ||
          lent_access(*record) == quillet_policy::model::AgentAccess::Off) {
        withdrawn.insert(connection);
      }
    }
    std::map<quillet_core::store::ConnectionId, std::optional<quillet_policy::model::Policy>> lent;
    std::erase_if(writes, [&](Judged& judged) {
      auto [now, is_new] = lent.try_emplace(judged.connection);
      const auto record = std::ranges::find(**stored, judged.connection, &ConnectionConfig::id);
      if (is_new && record != (**stored).end()) {
        now->second = record->policy;
        now->second->access = lent_access(*record);
      }
      if (now->second == judged.judged_by) return true;
      if (now->second) judged.judged_by = *now->second;
      judged.ending = exec::rejudge(state_, judged.connection, *judged.sql);
      return false;
    });
    loop_.post([this, writes = std::move(writes), withdrawn = std::move(withdrawn)]() mutable {
      rejudging_ = false;
      for (const auto& request : state_.running.on(withdrawn)) {
        request->cancel(protocol::Cancellation::ConnectionWithdrawn);
      }
      for (Judged& judged : writes) {
        const auto write = waiting_.find(judged.id);
        if (write == waiting_.end()) continue;
        if (judged.ending) {
          // Ending the wait forgets the write, this function with it.
          const auto end = std::move(write->second.end);
          end(*std::move(judged.ending));
        } else {
          write->second.judged_by = std::move(judged.judged_by);
        }
      }
      if (std::exchange(rejudge_again_, false)) rules_changed();
    });
  });
}

void Quillet::finish(Call call, Step<Ending> result) {
  Ending ending = result ? *std::move(result) : std::move(result).error();
  note_what_was_asked(state_, call);
  const auto elapsed = (loop_.now() - call.started) / std::chrono::milliseconds(1);
  const auto recorded = state_.shared.audit.append(
      {
          .id = base::Uuid::random(),
          .at = base::UtcTime::now(),
          .agent = call.request->agent,
          .connection = call.connection,
          .connection_name = std::move(call.connection_name),
          .tool = std::string(name_of(call.invocation.tool)),
          .sql = std::move(call.sql),
          .outcome = as_recorded(ending.outcome),
          .rows = ending.rows,
          .elapsed_ms = static_cast<std::uint64_t>(elapsed),
      },
      &call.room);
  if (!recorded) {
    const std::string warning =
        fmt::format("quillet-mcp: couldn't write the audit log: {}\n", recorded.error().display());
    std::fputs(warning.c_str(), stderr);
  }
  state_.shared.wake();

  loop_.then([this, call = std::move(call), tells_cancellation = ending.tells_cancellation,
              answer = protocol::ToolResult{std::move(ending.text),
                                            ending.outcome.has_detail()}]() mutable {
    // Taking the token or the connection away happens here on the loop, so whatever the call found
    // goes nowhere once it has.
    if (const auto reason = call.request->cancellation.load();
        takes_answers_away(reason) && !tells_cancellation) {
      answer = {withheld(reason), true};
    }
    std::exchange(call.request->answer, nullptr)(answer);
    call.running.reset();
    release_place(call);
    stops_.erase(call.request.get());
    --calls_in_flight_;
  });
}

}  // namespace quillet_mcp::tools
