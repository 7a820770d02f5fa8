// An agent's write that waits for the developer, and what the developer and the agent server say
// of it: the records that the agent server's queue and the application both hold.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/utc_time.h"
#include "base/uuid.h"
#include "quillet_core/store/records.h"
#include "quillet_policy/verdict.h"

namespace quillet_core::approval {

struct ApprovalRequest {
  base::Uuid id;
  std::string agent;
  store::ConnectionId connection;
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

}  // namespace quillet_core::approval
