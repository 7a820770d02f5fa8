// JSON-RPC 2.0 messages. What we send is put together as text, with keys in ascending order.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quillet_mcp::protocol {

using Json = nlohmann::json;

/// The most that a request's id or progress token may take as JSON text, and a name in a tool's
/// arguments: a call keeps them while it waits its turn, outside the bound on its SQL.
inline constexpr std::size_t kMostIdBytes = 4096;

struct RpcError {
  enum class Code {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
  };

  Code code;
  std::string message;
};

/// Parses hostile text in linear time, bounded depth and a bounded number of values. The value of a
/// key that was given twice is `discarded`, so that neither reading of it is taken.
std::expected<Json, RpcError> parse_json(std::string_view text);

/// The member of an object; null if it is missing or `object` is something else.
const Json& member(const Json& object, const char* key);

/// A view of one message in a parsed document.
struct Message {
  enum class Kind { Request, Notification, Response, Invalid };

  explicit Message(const Json& json);

  Kind kind = Kind::Invalid;
  /// Why it is invalid, if it is.
  std::string_view problem = "not a JSON-RPC 2.0 message";
  /// As JSON text; "null" if there is none, or it is too long to keep.
  std::string id;
  std::string_view method;
  const Json& params;
};

/// A string or an integer as JSON text, and anything else as "null".
std::string id_text(const Json& id);

/// `id` and `result` are JSON text.
std::string result_message(std::string_view id, std::string_view result);
std::string error_message(std::string_view id, const RpcError& error);

}  // namespace quillet_mcp::protocol
