#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "quillet_mcp/event_loop.h"
#include "quillet_mcp/http/exchange.h"

namespace quillet_mcp::http {

using Handler = std::function<void(const Request&, std::shared_ptr<Exchange>)>;

/// An HTTP/1.1 server on one socket. It answers malformed, oversized and stalled requests itself.
class Listener {
 public:
  static std::expected<std::unique_ptr<Listener>, std::string> open(EventLoop& loop,
                                                                    const std::string& address,
                                                                    std::uint16_t port,
                                                                    Handler handler);
  virtual ~Listener() = default;

  /// The bound address and port, as a URL has them.
  virtual std::string authority() const = 0;
  virtual std::uint16_t port() const = 0;

  /// Takes no more requests; each connection closes once its answer is out.
  virtual void drain() = 0;
  virtual void close_connections() = 0;
  virtual bool has_connections() const = 0;
};

}  // namespace quillet_mcp::http
