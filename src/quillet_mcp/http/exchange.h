// HTTP as the protocol layer sees it. All of it belongs to the event loop's thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "quillet_mcp/caller.h"

namespace quillet_mcp::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

/// What a handler is given lasts only for its call: the head is read in place, from the parser's
/// own buffers, which are wiped as they are freed.
struct Request {
  std::string_view method;
  std::string_view target;
  std::vector<std::pair<std::string_view, std::string_view>> headers;
  std::string body;
  /// What the server's check of the head let the request in as.
  Caller caller = {};

  /// The first header of that name, in any case.
  std::optional<std::string_view> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (base::ascii::equal_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
  }
};

struct Response {
  unsigned status = 200;
  Headers headers = {};
  std::string body = {};
};

/// The way back to the client of one request: either `respond`, or a stream from `begin_stream` to
/// `end_stream`. After that, or once the client has gone, calls do nothing.
class Exchange {
 public:
  virtual ~Exchange() = default;

  virtual void respond(const Response& response) = 0;
  virtual void begin_stream(const Headers& headers) = 0;
  virtual void send(std::string_view bytes) = 0;
  virtual void end_stream() = 0;

  /// Called if the connection closes before the answer is complete.
  std::function<void()> on_client_gone;
};

/// Whom a request's head was let in as.
struct Entrant {
  Caller caller;
  /// Whose connections this one counts among, such as a token's id. When connections run short,
  /// only those of whoever holds the most give way, and nobody may hold more than half of them.
  std::string owner;
};

/// The entrant, or the response that turns the request away.
using Admission = std::expected<Entrant, Response>;

/// What the listener hands requests to, on the event loop's thread.
class Handler {
 public:
  virtual ~Handler() = default;

  /// With a request's head, before any of its body is read; `head` lasts until `verdict` is called
  /// or the call returns, whichever comes first. `verdict` is called once, on the event loop; a
  /// refused request's connection is closed without reading the rest.
  virtual void admit(const Request& head, std::function<void(Admission)> verdict) = 0;
  /// With the whole request, whose `caller` is what `admit` let it in as. Its headers last only
  /// for the call.
  virtual void handle(const Request& request, std::shared_ptr<Exchange> exchange) = 0;
};

}  // namespace quillet_mcp::http
