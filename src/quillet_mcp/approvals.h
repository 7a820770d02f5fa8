// Agents' writes that wait for the developer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quillet_core/store/records.h"
#include "quillet_policy/verdict.h"

namespace quillet_mcp::approvals {

struct ApprovalRequest {
  base::Uuid id;
  std::string agent;
  quillet_core::store::ConnectionId connection;
  std::string connection_name;
  /// Exactly as the agent sent it.
  std::string sql;
  /// The tables whose rules ask for approval.
  std::vector<std::string> tables;
  /// Short lines on why the write waits and what it does.
  std::vector<std::string> explanation;
  /// What will run if it is approved.
  quillet_policy::verdict::Plan plan;
  base::UtcTime asked_at;

  bool operator==(const ApprovalRequest&) const = default;
};

struct Decision {
  bool approved = false;
  /// What the agent is told of a denial.
  std::string message = {};

  static Decision approve() { return {true}; }
  static Decision deny(std::string message) { return {false, std::move(message)}; }

  bool operator==(const Decision&) const = default;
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
  /// Answers a request and removes it. An id that isn't pending is ignored.
  void decide(base::Uuid id, Decision decision) const;

  /// `on_decision` runs inside `decide` with the queue locked, so it must only hand the decision
  /// on.
  void add(ApprovalRequest request, std::function<void(Decision)> on_decision) const;
  /// Removes a request unanswered. Once this returns, its callback is not running and never will.
  void withdraw(base::Uuid id) const;

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace quillet_mcp::approvals
