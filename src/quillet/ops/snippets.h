// What the developer pastes into an agent to connect it. Both texts hold the token in the clear.
#pragma once

#include <string>
#include <string_view>

namespace quillet::ops {

/// An `mcpServers` entry for a client's configuration file.
std::string mcp_json(std::string_view url, std::string_view token);

std::string claude_code_command(std::string_view url, std::string_view token);

}  // namespace quillet::ops
