// What an agent is told of a failure. The audit log keeps the full text for the developer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillet_core/error.h"
#include "quillet_policy/schema.h"
#include "quillet_policy/verdict.h"

namespace quillet_mcp::sanitize {

/// The names of hidden tables and columns: lower-case, sorted, each once.
std::vector<std::string> hidden_identifiers(const quillet_policy::schema::SchemaInfo& schema,
                                            const quillet_policy::model::Policy& policy);

bool mentions_any(std::string_view text, const std::vector<std::string>& hidden);

/// Whether the plan writes and touches a table with masked or hidden columns. Constraint and data
/// errors then quote values ("Duplicate entry '…'") that no list of names would catch.
bool errors_may_quote_secrets(const quillet_policy::verdict::Plan& plan,
                              const quillet_policy::model::Policy& policy);

/// The database's own words pass only if they mention nothing hidden and can't quote a secret.
/// Otherwise the agent gets the error's code and class.
std::string agent_message(const quillet_core::Error& error,
                          const std::vector<std::string>& hidden = {},
                          bool may_quote_secrets = false);

}  // namespace quillet_mcp::sanitize
