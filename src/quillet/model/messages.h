// What a job reports back. Where a later request can overtake an earlier one, the message carries
// the request's generation.
#pragma once

#include <variant>

#include "quillet/model/backend.h"

namespace quillet::model {

namespace msg {

struct Connections {
  Result<std::vector<ConnectionConfig>> result;
};

struct Saved {
  Result<> result;
  ConnectionConfig config;
};

struct Deleted {
  Result<> result;
  ConnectionId id;
};

struct Tested {
  Result<std::string> result;
  std::uint64_t generation;
};

/// The policy as stored after the save, with what other windows saved.
struct PolicySaved {
  Result<Policy> result;
  ConnectionId id;
};

struct Schema {
  Result<SchemaInfo> result;
  std::uint64_t generation;
  ConnectionFacts facts;
};

struct Page {
  Result<QueryResult> result;
  std::uint64_t generation;
};

/// How many rows the grid's filter lets through, for the page of that generation on.
struct RowCount {
  Result<std::uint64_t> result;
  std::uint64_t generation;
};

struct SqlResults {
  SqlRun run;
  std::uint64_t generation;
  std::uint64_t elapsed_ms;
};

/// The changes that the data grid makes to a table.
enum class Edit { SaveCell, AddRow, DeleteRows };

struct WriteResult {
  /// An insert that added no row counts it as left: the table's own trigger or rule skipped it.
  Result<Written> result;
  Edit edit;
  /// Counts the application's writes, so that an answer can be matched to the edit that asked.
  std::uint64_t id = 0;
};

struct Tokens {
  Result<std::vector<AgentToken>> result;
};

struct TokenCreated {
  Result<CreatedToken> result;
};

struct Audit {
  Result<std::vector<AuditEntry>> result;
  std::optional<std::string> trouble = {};
  std::optional<std::string> tampered = {};
};

struct Approvals {
  std::vector<ApprovalRequest> requests;
};

/// What became of a write the developer allowed or denied, with the requests still waiting.
struct Decided {
  bool allowed;
  Outcome outcome;
  Approvals approvals;
};

}  // namespace msg

using Msg = std::variant<msg::Connections, msg::Saved, msg::Deleted, msg::Tested, msg::PolicySaved,
                         msg::Schema, msg::Page, msg::RowCount, msg::SqlResults, msg::WriteResult,
                         msg::Tokens, msg::TokenCreated, msg::Audit, msg::Approvals, msg::Decided>;

}  // namespace quillet::model
