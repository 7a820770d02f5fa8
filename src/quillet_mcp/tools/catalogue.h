// What a client sees of the tools before any of them runs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quillet_mcp/protocol/json_rpc.h"

namespace quillet_mcp::tools {

enum class Tool : std::uint8_t { DescribeTable, ListConnections, ListTables, Query, SampleRows };

std::string_view name_of(Tool tool);

/// A tool with its arguments; those it doesn't have stay empty.
struct Invocation {
  Tool tool;
  std::string connection;
  std::string table;
  std::string sql;
  std::optional<std::uint32_t> limit;
};

/// `arguments` is an object, an array in the parameters' order, or null for none.
std::expected<Invocation, protocol::RpcError> read_invocation(std::string_view tool,
                                                              const protocol::Json& arguments);

protocol::Json describe_server();
protocol::Json describe_tools();

}  // namespace quillet_mcp::tools
