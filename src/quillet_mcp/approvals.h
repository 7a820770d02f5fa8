// Agents' writes that wait for the developer.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillet_core/approval.h"

namespace quillet_mcp::approvals {

using quillet_core::approval::ApprovalRequest;
using quillet_core::approval::Decision;
using quillet_core::approval::Outcome;

/// Carries the outcome of an approved write back to whoever approved it. The first word counts; one
/// dropped before any reads there as a write that didn't run.
class Report {
 public:
  Report() = default;
  explicit Report(std::promise<Outcome> promise) : promise_(std::move(promise)) {}
  Report(Report&& other) noexcept : promise_(std::exchange(other.promise_, std::nullopt)) {}
  Report& operator=(Report&&) = delete;
  ~Report();

  void tell(Outcome outcome);

 private:
  std::optional<std::promise<Outcome>> promise_;
};

/// The queue between the agent server and the application. Copies share it, and any thread may use
/// them.
class Approvals {
 public:
  Approvals();

  /// Rises by one after each change to the pending list.
  std::uint64_t generation() const;
  /// Oldest first.
  std::vector<ApprovalRequest> pending() const;
  /// Answers a request and removes it. The outcome of an approval is known once the agent server
  /// has checked the write again, and of a denial at once. An id that isn't pending is ignored, and
  /// its outcome is that nothing runs.
  std::future<Outcome> decide(base::Uuid id, Decision decision) const;

  /// `on_decision` runs inside `decide` with the queue locked, so it must only hand the decision
  /// on, with the report for its outcome.
  void add(ApprovalRequest request, std::function<void(Decision, Report)> on_decision) const;
  /// Removes a request unanswered. Once this returns, its callback is not running and never will.
  void withdraw(base::Uuid id) const;

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace quillet_mcp::approvals
