#pragma once

#include <functional>
#include <map>
#include <optional>

#include "quillet/backend/demo/data.h"
#include "quillet/backend/types.h"

namespace quillet::backend::demo {

/// A sample database, made when first used: a start shows one of them.
class SampleDb {
 public:
  explicit SampleDb(std::function<DemoDb()> make) : make_(std::move(make)) {}

  DemoDb& get() {
    if (!db_) db_ = make_();
    return *db_;
  }

 private:
  std::function<DemoDb()> make_;
  std::optional<DemoDb> db_;
};

/// Everything the demo backend holds.
struct State {
  std::vector<ConnectionConfig> connections;
  std::vector<AgentToken> tokens;
  std::vector<AuditEntry> audit;  ///< Newest first.
  std::vector<ApprovalRequest> approvals;
  std::map<ConnectionId, SampleDb> dbs;
  Generations generations{1, 1};
  std::uint32_t token_counter = 4;
};

/// What the demo starts with. Its times count back from `now`.
State seeded_state(base::UtcTime now);

base::Uuid token_id(std::uint32_t number);

}  // namespace quillet::backend::demo
