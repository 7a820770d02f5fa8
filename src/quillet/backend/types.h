// The names that the backend borrows from the model it serves, and the words it adds to a
// connection test's label.
#pragma once

#include <string_view>

#include "quillet/model/jobs.h"

namespace quillet::backend {

/// Added to a connection test's label when the SQLite file is empty, which the engine opens as a
/// new database.
inline constexpr std::string_view kEmptySqliteFile = "an empty file, so a new database";
/// Added when the file can only be read, so that nothing can be written to it from here.
inline constexpr std::string_view kReadOnlyFile = "read-only file";
/// Added when the password went to the server over a link without TLS, where a server that asks
/// for it in clear, or one that stands in for it, gets it so.
inline constexpr std::string_view kPasswordWithoutTls = "password sent without TLS";

using model::AgentToken;
using model::ApprovalRequest;
using model::AuditEntry;
using model::Backend;
using model::ColumnValues;
using model::ConnectionConfig;
using model::ConnectionFacts;
using model::ConnectionId;
using model::CreatedToken;
using model::Decision;
using model::Executor;
using model::Generations;
using model::Lane;
using model::McpStatus;
using model::Msg;
using model::Outcome;
using model::Page;
using model::Policy;
using model::PolicyChange;
using model::QueryResult;
using model::Result;
using model::SchemaInfo;
using model::SqlRun;
using model::Stop;
using model::TableId;
using model::Value;
using model::Written;
namespace msg = model::msg;

}  // namespace quillet::backend
