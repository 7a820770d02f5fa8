// The policy engine's one entry: an agent's SQL judged against a connection's rules and schema,
// denied with a reason and a hint, or planned, with or without the developer's approval.
#pragma once

#include <string_view>

#include "quillet_policy/limits.h"
#include "quillet_policy/model.h"
#include "quillet_policy/schema.h"
#include "quillet_policy/verdict.h"

namespace quillet_policy {

/// Judges an agent's SQL, which may be any bytes at all, against `policy`, read as a session with
/// `settings` reads it. `schema` is the full snapshot, hidden tables and columns included. Its
/// work is about linear in the text's length, and `limits` bound it, refusing the SQL once they
/// are passed; its poll is the one call it makes outside. Safe to call from many threads.
verdict::Verdict check(std::string_view sql, const model::DialectSettings& settings,
                       const model::Policy& policy, const schema::SchemaInfo& schema,
                       const Limits& limits = {});

}  // namespace quillet_policy
