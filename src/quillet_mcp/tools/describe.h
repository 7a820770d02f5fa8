// The tools that answer from the store and the schema snapshot, without running SQL.
#pragma once

#include "quillet_mcp/tools/call.h"

namespace quillet_mcp::tools {

Step<Ending> list_connections(State& state);
Step<Ending> list_tables(State& state, Call& call);
Step<Ending> describe_table(State& state, Call& call);

/// The statement that `sample_rows` runs.
Step<std::string> sample_statement(State& state, const conns::Open& open,
                                   const Invocation& invocation);

}  // namespace quillet_mcp::tools
