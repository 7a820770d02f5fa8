/*
 * Holds writes in a queue that copies share until each is decided or withdrawn. Deciding one pairs
 * the caller's future with a report, which goes to the callback stored with the request; telling
 * the report, or dropping it, fills the future. Changes to the list happen under one mutex and
 * raise the generation.
 */
#include "quillet_mcp/approvals.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace quillet_mcp::approvals {

/// The words of the agent server's refusal when the request was no longer waiting.
constexpr const char* not_waiting = "the agent stopped waiting for this write";

Report::~Report() {
  tell(Outcome::not_run(not_waiting));
}

void Report::tell(Outcome outcome) {
  // Emptied before use, so that later calls, the destructor's included, do nothing; setting a
  // promise twice would throw.
  if (promise_) std::exchange(promise_, std::nullopt)->set_value(std::move(outcome));
}

struct Approvals::Queue {
  struct Pending {
    ApprovalRequest request;
    std::function<void(Decision, Report)> on_decision;

    base::Uuid id() const { return request.id; }
  };

  std::mutex mutex;
  std::vector<Pending> pending;
  // Atomic, since it is read without the mutex.
  std::atomic<std::uint64_t> generation = 0;
};

Approvals::Approvals() : queue_(std::make_shared<Queue>()) {}

std::uint64_t Approvals::generation() const {
  return queue_->generation;
}

std::vector<ApprovalRequest> Approvals::pending() const {
  const std::scoped_lock lock(queue_->mutex);
  std::vector<ApprovalRequest> requests;
  for (const Queue::Pending& entry : queue_->pending) requests.push_back(entry.request);
  return requests;
}

std::future<Outcome> Approvals::decide(base::Uuid id, Decision decision) const {
  std::promise<Outcome> promise;
  std::future<Outcome> outcome = promise.get_future();
  Report report(std::move(promise));

  const std::scoped_lock lock(queue_->mutex);
  const auto entry = std::ranges::find(queue_->pending, id, &Queue::Pending::id);
  // A request that no longer waits reports so, whatever the decision.
  if (entry == queue_->pending.end()) return outcome;
  // A denial fills the future here, so the report handed on below is already spent.
  if (!decision.approved) report.tell(Outcome::not_run(decision.message));
  // Moved out first, since erasing destroys the entry.
  const auto on_decision = std::move(entry->on_decision);
  queue_->pending.erase(entry);
  ++queue_->generation;
  on_decision(std::move(decision), std::move(report));
  return outcome;
}

void Approvals::add(ApprovalRequest request,
                    std::function<void(Decision, Report)> on_decision) const {
  const std::scoped_lock lock(queue_->mutex);
  queue_->pending.push_back({std::move(request), std::move(on_decision)});
  ++queue_->generation;
}

void Approvals::withdraw(base::Uuid id) const {
  const std::scoped_lock lock(queue_->mutex);
  // Adds the number erased, so an id that was already decided leaves the generation as it is.
  queue_->generation +=
      std::erase_if(queue_->pending, [&](const Queue::Pending& entry) { return entry.id() == id; });
}

}  // namespace quillet_mcp::approvals
