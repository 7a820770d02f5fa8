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

/// What became of an approved write.
struct Outcome {
  enum class Kind : std::uint8_t {
    Running,  ///< It passed its checks again and went to the database.
    NotRun,
  };

  Kind kind = Kind::Running;
  /// Why it didn't run, as the agent was told.
  std::string reason = {};

  static Outcome running() { return {}; }
  static Outcome not_run(std::string reason) { return {Kind::NotRun, std::move(reason)}; }

  bool operator==(const Outcome&) const = default;
};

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
