// A request's body as the agent server reads it, against the JSON library as the oracle: what the
// library refuses is refused, what is read is read as the library reads it, value and type, and
// the library's readings that are refused are refused only for the bounds on depth and values.
// Each message of what is read is then taken as a request.
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "quillet_mcp/protocol/json_rpc.h"

namespace {

using quillet_mcp::protocol::Json;

/// Types in document order; a key given twice is read as neither, which the library can't say.
bool types_of(const Json& json, std::vector<Json::value_t>& into) {
  if (json.is_discarded()) return false;
  into.push_back(json.type());
  if (!json.is_structured()) return true;
  for (const Json& element : json) {
    if (!types_of(element, into)) return false;
  }
  return true;
}

void take_messages(const Json& body) {
  if (!body.is_array()) {
    (void)quillet_mcp::protocol::Message(body);
    return;
  }
  for (const Json& element : body) (void)quillet_mcp::protocol::Message(element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ours = quillet_mcp::protocol::parse_json(text);
  // The library reads a NUL as the end of its input; JSON has none outside a string, nor raw
  // within one.
  if (text.contains('\0')) {
    if (ours) base::fatal("read a text that holds a NUL: " + ours->dump());
    return 0;
  }
  const bool accepted = Json::accept(text);
  if (!ours) {
    const std::string_view why = ours.error().message;
    if (accepted && !why.starts_with("JSON nested more than") &&
        !why.starts_with("JSON holds more than"))
      base::fatal("refused what the library reads: " + ours.error().message);
    return 0;
  }
  if (!accepted) base::fatal("read what the library refuses: " + ours->dump());
  take_messages(*ours);
  std::vector<Json::value_t> our_types;
  if (!types_of(*ours, our_types)) return 0;
  const Json theirs = Json::parse(text);
  std::vector<Json::value_t> their_types;
  (void)types_of(theirs, their_types);
  if (ours->dump() != theirs.dump() || our_types != their_types)
    base::fatal("read otherwise than the library: " + ours->dump() + " against " + theirs.dump());
  return 0;
}
