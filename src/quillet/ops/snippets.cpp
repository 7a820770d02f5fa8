/*
 * Fills a bearer token and a server URL into two fixed templates, one of JSON and one a shell
 * command.
 */
#include "quillet/ops/snippets.h"

#include <fmt/format.h>

#include "quillet_core/json_text.h"

namespace quillet::ops {

std::string mcp_json(std::string_view url, std::string_view token) {
  std::string json = R"({"mcpServers":{"quillet":{"headers":{"Authorization":)";
  quillet_core::append_json_string(json, fmt::format("Bearer {}", token));
  json += R"(},"type":"http","url":)";
  quillet_core::append_json_string(json, url);
  // These three braces close the server's entry, `mcpServers` and the root; `headers` was closed
  // before `type`.
  return json + "}}}";
}

std::string claude_code_command(std::string_view url, std::string_view token) {
  return fmt::format(
      R"(claude mcp add --transport http quillet {} --header "Authorization: Bearer {}")", url,
      token);
}

}  // namespace quillet::ops
