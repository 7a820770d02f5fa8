/*
 * Answers backend calls at once from one fixed reason, so that callers can use it as they would a
 * working backend. Reads of lists succeed with nothing in them, while changes, schema reads and
 * queries fail with the reason. That text is the only state and never changes after construction,
 * so calls from several threads need no lock.
 */
#include "quillet/backend/unavailable_backend.h"

#include <utility>

namespace quillet::backend {
namespace {

class UnavailableBackend final : public Backend {
 public:
  explicit UnavailableBackend(std::string why) : why_(std::move(why)) {}

  // Null has jobs run inline, which suits calls that never block.
  Executor* runtime() override { return nullptr; }
  // The wake callback is dropped, since the generations stay at zero and have no move to report.
  void start(std::function<void()>) override {}
  void stop() override {}
  McpStatus mcp_status() override { return {.error = why_}; }
  Generations generations() override { return {}; }

  // Empty braces make a `Result` that holds an empty vector, so this is a success and not an
  // error.
  Result<std::vector<ConnectionConfig>> connections() override { return {}; }
  Result<> save_connection(const ConnectionConfig&, const std::optional<std::string>&) override {
    return failed();
  }
  Result<> delete_connection(ConnectionId) override { return failed(); }
  Result<std::string> test_connection(const ConnectionConfig&,
                                      const std::optional<std::string>&) override {
    return failed();
  }
  Result<Policy> change_policy(ConnectionId, const PolicyChange&) override { return failed(); }

  Result<SchemaInfo> schema(ConnectionId) override { return failed(); }
  Result<QueryResult> browse(ConnectionId, const TableId&, const Page&) override {
    return failed();
  }
  Result<std::uint64_t> count_rows(ConnectionId, const TableId&,
                                   const std::optional<std::string>&) override {
    return failed();
  }
  ConnectionFacts facts(ConnectionId) override { return {}; }
  SqlRun query(ConnectionId, const std::string&, std::uint32_t, Stop*) override {
    return {.error = why_};
  }
  Result<Written> update_cell(ConnectionId, const TableId&, const ColumnValues&, const std::string&,
                              const Value&) override {
    return failed();
  }
  Result<Written> insert_row(ConnectionId, const TableId&, const ColumnValues&,
                             const model::NewRowKey&) override {
    return failed();
  }
  Result<Written> delete_rows(ConnectionId, const TableId&,
                              const std::vector<ColumnValues>&) override {
    return failed();
  }

  Result<std::vector<AgentToken>> tokens() override { return {}; }
  std::optional<std::string> token_check_failure() override { return std::nullopt; }
  Result<CreatedToken> create_token(const std::string&) override { return failed(); }
  Result<> revoke_token(base::Uuid) override { return failed(); }

  Result<std::vector<AuditEntry>> audit(std::size_t) override { return {}; }
  std::vector<ApprovalRequest> approvals() override { return {}; }
  // An outcome isn't a `Result`, so the reason travels inside it.
  Outcome decide(base::Uuid, Decision) override { return Outcome::not_run(why_); }

 private:
  // An `unexpected` string converts to a `Result` of whatever value type, so the refusals above
  // can share this.
  std::unexpected<std::string> failed() const { return std::unexpected(why_); }

  const std::string why_;
};

}  // namespace

std::shared_ptr<Backend> make_unavailable_backend(std::string why) {
  return std::make_shared<UnavailableBackend>(std::move(why));
}

}  // namespace quillet::backend
