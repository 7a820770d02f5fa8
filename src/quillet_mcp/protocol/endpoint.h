#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/workers.h"
#include "quillet_core/store/store.h"
#include "quillet_mcp/http/listener.h"
#include "quillet_mcp/protocol/session.h"

namespace quillet_mcp::protocol {

/// MCP's streamable HTTP transport at /mcp: who may ask, and which session a request belongs to.
/// Who may ask is known from the head alone, so no stranger's body is ever read.
class Endpoint final : public http::Handler {
 public:
  /// `address` is the one being listened on, which clients may name besides the loopback names.
  Endpoint(EventLoop& loop, quillet_core::store::Store& store, ToolHost& tools,
           std::string address);

  /// Once it is known: the listener whose port browsers' Origin headers must name, and which cuts
  /// off what a revoked token's connections have yet to send.
  void listening_on(http::Listener& listener);

  /// Lets in a request whose token is good, as that token's `AgentToken`.
  void admit(const http::Request& head, std::function<void(http::Admission)> verdict) override;
  void handle(const http::Request& request, std::shared_ptr<http::Exchange> exchange) override;

  /// Ends every session.
  void shut_down();
  /// Looks for tokens that have been revoked or removed since their sessions began, and ends those
  /// sessions, which cancels their calls and ends their streams; what the token's connections have
  /// yet to send of earlier answers goes no further. It also looks every second.
  void check_tokens();

 private:
  using AgentToken = quillet_core::store::AgentToken;
  using Sessions = std::map<std::string, std::shared_ptr<Session>, std::less<>>;
  /// An error is the response that turns the request away.
  template <class T = void>
  using Admitted = std::expected<T, http::Response>;

  /// On the I/O thread, once the token is known to be good.
  Admitted<> route(const http::Request& request, const AgentToken& token,
                   const std::shared_ptr<http::Exchange>& exchange);
  Admitted<> check_host_and_origin(const http::Request& request) const;
  Admitted<Sessions::iterator> find_session(const http::Request& request, const AgentToken& token);

  Admitted<> post(const http::Request& request, const AgentToken& token,
                  const std::shared_ptr<http::Exchange>& exchange);
  http::Response initialize(const Message& request, const AgentToken& token);
  void make_room_for_a_session(const AgentToken& token);
  bool has_expired(const Session& session) const;
  void end_session(Sessions::iterator session);
  void end_sessions_of(const std::vector<base::Uuid>& owners);

  EventLoop& loop_;
  quillet_core::store::Store& store_;
  ToolHost& tools_;
  const std::vector<std::string> own_hosts_;
  std::uint32_t own_port_ = 0;
  http::Listener* listener_ = nullptr;
  Sessions sessions_;
  /// Set by `shut_down`: a request whose token check ends later gets no session.
  bool stopped_ = false;
  bool checking_tokens_ = false;
  EventLoop::Timer token_check_;
  /// Where tokens are checked. Last, so that it waits for every check before the rest goes.
  base::Workers checks_;
};

}  // namespace quillet_mcp::protocol
