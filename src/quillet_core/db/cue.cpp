/*
 * Keeps the process-wide queues that a `Cue` fills and that wrapped connections draw from. An
 * opening notes the current generation and hands it to its `CuedConnection`, which shows it
 * whenever it asks for a fault or a hold; a number that is no longer current gets nothing. One
 * mutex guards the queues and counters, while each `Hold` waits on a mutex of its own, so a held
 * step blocks neither the queues nor other connections.
 */
#include "quillet_core/db/cue.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/fatal.h"

namespace quillet_core::db::cue {

// Only a quick way out for the common case. What it guards is read under the mutex, so relaxed
// order is enough.
std::atomic<bool> detail::armed = false;

namespace {

/// What a ping runs, for a fault that names the statements it hits.
constexpr std::string_view ping_statement = "SELECT 1";

std::mutex mutex;
std::deque<Fault> faults;
// Shared because the test and the waiting thread go on using a hold after it has left the queue.
std::deque<std::pair<Step, std::shared_ptr<Hold>>> holds;
/// Counts the cues, so that a connection opened under one fails on no later one's faults.
std::uint64_t generation = 0;
std::size_t opened_count = 0;

/// The first fault queued for `step`, taken out, if it belongs to the cue of `under`.
std::optional<Fault> take(Step step, std::uint64_t under, std::string_view sql = {}) {
  if (!detail::armed.load(std::memory_order_relaxed)) return std::nullopt;
  const std::scoped_lock lock(mutex);
  // Both the start and the end of a `Cue` raise the number: the first runs as 1, its end makes it
  // 2, and the second runs as 3, so a connection opened under 1 never matches again.
  if (under != generation) return std::nullopt;
  for (auto fault = faults.begin(); fault != faults.end(); ++fault) {
    // A fault with `in_sql` unset matches any statement. One that is passed over stays queued, so
    // a later fault may be taken before it.
    if (fault->step != step || !sql.contains(fault->in_sql)) continue;
    Fault taken = std::move(*fault);
    faults.erase(fault);
    return taken;
  }
  return std::nullopt;
}

/// The first hold queued for `step`, taken out, if it belongs to the cue of `under`.
std::shared_ptr<Hold> take_hold(Step step, std::uint64_t under) {
  if (!detail::armed.load(std::memory_order_relaxed)) return nullptr;
  const std::scoped_lock lock(mutex);
  if (under != generation) return nullptr;
  const auto found = std::ranges::find(holds, step, &std::pair<Step, std::shared_ptr<Hold>>::first);
  if (found == holds.end()) return nullptr;
  std::shared_ptr<Hold> taken = std::move(found->second);
  holds.erase(found);
  return taken;
}

class CuedConnection final : public ForwardingConnection {
 public:
  CuedConnection(std::unique_ptr<Connection> real, std::uint64_t under)
      : ForwardingConnection(std::move(real)), under_(under) {}

  DriverResult<> end_guard(Ending ending) override {
    if (ending == Ending::Commit) {
      if (auto fault = take(Step::Commit, under_)) return fail(*std::move(fault));
    }
    return ForwardingConnection::end_guard(ending);
  }
  DriverResult<> ping() override {
    // Asked here because the real session's ping doesn't come through this class's `execute`,
    // where other statements meet their faults.
    if (auto fault = take(Step::Statement, under_, ping_statement)) return fail(*std::move(fault));
    return ForwardingConnection::ping();
  }
  bool is_intact() const override { return !lost_ && ForwardingConnection::is_intact(); }

  DriverResult<quillet_data::SchemaInfo> schema() override {
    if (auto hold = take_hold(Step::Schema, under_)) {
      bool holding = false;
      {
        // Checking `severed_` and publishing `held_` under one lock leaves no gap: a sever either
        // came before, and nothing waits, or comes after and finds the hold to wake.
        const std::scoped_lock lock(hold_mutex_);
        holding = !severed_;
        if (holding) held_ = hold;
      }
      // Waits without `hold_mutex_`, which `sever` needs in order to wake it.
      if (holding) hold->keep();
      const std::scoped_lock lock(hold_mutex_);
      // A later sever must not mark a hold that is already over.
      held_ = nullptr;
    }
    return ForwardingConnection::schema();
  }

  // Any thread.
  void sever() override {
    {
      const std::scoped_lock lock(hold_mutex_);
      severed_ = true;
      if (held_) held_->wake();
    }
    ForwardingConnection::sever();
  }

 private:
  DriverResult<value::QueryResult> execute(const std::string& sql,
                                           std::span<const value::Value> params,
                                           RowCap cap) override {
    if (auto fault = take(Step::Statement, under_, sql)) return fail(*std::move(fault));
    // `execute` is private to the real session, so it is entered through `run`. That times the
    // statement too, and the outer `run` then overwrites the time with its own.
    return real().run(sql, params, cap);
  }

  std::unexpected<DriverError> fail(Fault fault) {
    if (fault.loses_session) {
      lost_ = true;
      real().sever();
    }
    return std::unexpected(std::move(fault.error));
  }

  const std::uint64_t under_;
  bool lost_ = false;
  // Guards `severed_` and `held_`, which `sever` may touch from another thread.
  std::mutex hold_mutex_;
  bool severed_ = false;
  std::shared_ptr<Hold> held_;
};

}  // namespace

OpenedConnection detail::open_under_cue(const std::function<OpenedConnection()>& connect) {
  // Read before any wait, so that an opening held past the end of its `Cue` still belongs to that
  // one and isn't counted under the next.
  const std::uint64_t under = [] {
    const std::scoped_lock lock(mutex);
    return generation;
  }();
  if (auto fault = take(Step::Open, under)) return std::unexpected(std::move(fault->error));
  // No connection exists yet that could be severed, so only `release` ends this wait.
  if (const auto hold = take_hold(Step::Open, under)) hold->keep();
  OpenedConnection opened = connect();
  if (!opened) return opened;
  {
    const std::scoped_lock lock(mutex);
    if (under == generation) ++opened_count;
  }
  return std::make_unique<CuedConnection>(*std::move(opened), under);
}

Cue::Cue() {
  const std::scoped_lock lock(mutex);
  // Checked under the mutex, so that two threads can't both find the flag unset.
  if (detail::armed.load(std::memory_order_relaxed)) base::fatal("only one Cue may live at a time");
  ++generation;
  opened_count = 0;
  detail::armed.store(true, std::memory_order_relaxed);
}

Cue::~Cue() {
  const std::scoped_lock lock(mutex);
  faults.clear();
  // A step still held goes on, so that no thread waits for a test that has ended.
  for (const auto& [step, hold] : holds) hold->release();
  holds.clear();
  ++generation;
  detail::armed.store(false, std::memory_order_relaxed);
}

void Cue::fail_next(Fault fault) {
  const std::scoped_lock lock(mutex);
  faults.push_back(std::move(fault));
}

std::shared_ptr<Hold> Cue::hold_next(Step step) {
  const std::scoped_lock lock(mutex);
  return holds.emplace_back(step, std::make_shared<Hold>()).second;
}

// The flags are never cleared, so a step caught before this call counts at once, and a hold serves
// a single step.
bool Hold::wait_until_caught(std::chrono::steady_clock::duration limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return caught_; });
}

bool Hold::wait_until_severed(std::chrono::steady_clock::duration limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return severed_; });
}

void Hold::release() {
  const std::scoped_lock lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

// Announces the catch before it waits, and the wait gives up the lock so that `release` or `wake`
// can get in. A release that came first lets the step straight through. If both have happened, the
// result is true.
bool Hold::keep() {
  std::unique_lock lock(mutex_);
  caught_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return released_ || severed_; });
  return severed_;
}

void Hold::wake() {
  const std::scoped_lock lock(mutex_);
  severed_ = true;
  changed_.notify_all();
}

// A fault leaves the count when a step takes it; holds aren't counted.
std::size_t Cue::pending() const {
  const std::scoped_lock lock(mutex);
  return faults.size();
}

std::size_t Cue::opened() const {
  const std::scoped_lock lock(mutex);
  return opened_count;
}

}  // namespace quillet_core::db::cue
