#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <set>
#include <string>

#include "quillet_mcp/event_loop.h"
#include "quillet_mcp/http/exchange.h"

namespace quillet_mcp::http {

/// An HTTP/1.1 server on one socket. It answers malformed, oversized and stalled requests itself,
/// and keeps the number of connections within what the process's descriptors allow, most of them
/// for connections that have been let in. While a request is answered, a connection keeps at most
/// 64 KiB of what is sent behind it, the bodies that one owner's connections receive at once
/// take at most 64 MiB, and the answers that they hold for clients that don't take them 16 MiB.
/// Opening one raises the process's soft limit on open descriptors to its hard one. The text of
/// request heads, which carries tokens, is wiped from its buffers once it has been read.
class Listener {
 public:
  static std::expected<std::unique_ptr<Listener>, std::string> open(EventLoop& loop,
                                                                    const std::string& address,
                                                                    std::uint16_t port,
                                                                    Handler& handler);
  virtual ~Listener() = default;

  /// The bound address and port, as a URL has them.
  virtual std::string authority() const = 0;
  virtual std::uint16_t port() const = 0;

  /// Takes no more requests; each connection closes once its answer is out.
  virtual void drain() = 0;
  virtual void close_connections() = 0;
  /// Closes each connection whose client has taken none of what it has to send since the last
  /// look: once no call is left to answer, a stop waits on clients that read, not on those that
  /// don't.
  virtual void close_stalled() = 0;
  /// Cuts each of the owner's connections that has yet to send anything it has written, with a
  /// reset, so that its client gets no more of it than what has reached it already; the others
  /// stay open. For an owner whose answers must go no further, such as a revoked token's.
  virtual void cut_off(const std::string& owner) = 0;
  /// Whose requests its open connections have let in last.
  virtual std::set<std::string> owners() const = 0;
  virtual bool has_connections() const = 0;
};

}  // namespace quillet_mcp::http
