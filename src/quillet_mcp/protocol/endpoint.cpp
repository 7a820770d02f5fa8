#include "quillet_mcp/protocol/endpoint.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/number.h"
#include "base/try.h"
#include "base/utf8.h"
#include "base/wiping_string.h"

namespace quillet_mcp::protocol {
namespace {

namespace ascii = base::ascii;
using Code = RpcError::Code;

/// Oldest first. Only the oldest has batches.
constexpr std::array<std::string_view, 3> versions{"2025-03-26", "2025-06-18", "2025-11-25"};
constexpr const char* session_header = "Mcp-Session-Id";

/// How often the tokens of open sessions are checked again, besides when the server is told.
constexpr std::chrono::seconds token_check_interval{1};
/// Agents sit idle overnight, and not all of them start a new session by themselves.
constexpr std::chrono::hours session_idle_limit{24};
/// For each token: one agent opening sessions in a loop ends only its own oldest ones.
constexpr std::size_t most_sessions = 1024;
constexpr std::size_t largest_batch = 100;

bool is_supported(std::string_view version) {
  return std::ranges::find(versions, version) != versions.end();
}

std::unexpected<http::Response> refuse(unsigned status, std::string message,
                                       Code code = Code::InvalidRequest) {
  return std::unexpected(json_response(status, error_message("null", {code, std::move(message)})));
}

std::optional<std::string_view> bearer_token(std::string_view header) {
  const bool printable =
      std::ranges::all_of(header, [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
  header = base::utf8::trim(header);
  constexpr std::string_view scheme = "bearer ";
  if (!printable || !ascii::starts_with_ignoring_case(header, scheme)) return {};
  return base::utf8::trim(header.substr(scheme.size()));
}

struct Authority {
  /// As written; empty if the text isn't one.
  std::string_view host;
  /// As written; empty if none is.
  std::string_view port;
};

/// "host", "host:port" or "[v6]:port".
Authority authority_of(std::string_view text) {
  std::string_view port;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos && !text.ends_with(']')) {
    port = text.substr(colon + 1);
    if (!std::ranges::all_of(port, ascii::is_digit)) return {};
    text = text.substr(0, colon);
  }
  if (text.starts_with('[') && text.ends_with(']')) text = text.substr(1, text.size() - 2);
  return {text, port};
}

std::size_t count_headers(const http::Request& request, std::string_view name) {
  return std::ranges::count_if(request.headers, [&](const auto& header) {
    return ascii::equal_ignoring_case(header.first, name);
  });
}

/// A media type or range without its parameters, as written: "application/json". Compare it
/// ignoring case.
std::string_view media_type(std::string_view text) {
  return base::utf8::trim(text.substr(0, text.find(';')));
}

/// A weight of 0 says "not this one".
bool is_refused(std::string_view range) {
  for (std::size_t semicolon = range.find(';'); semicolon != std::string_view::npos;
       semicolon = range.find(';', semicolon + 1)) {
    const std::string_view parameter = base::utf8::trim(
        range.substr(semicolon + 1, range.find(';', semicolon + 1) - semicolon - 1));
    if (ascii::starts_with_ignoring_case(parameter, "q=")) {
      return parameter.find_first_not_of("0.", 2) == std::string_view::npos;
    }
  }
  return false;
}

/// Whether one of the header's media ranges takes `type`: by name, as "*/*" or as its own family's
/// "application/*".
bool accepts(const http::Request& request, std::string_view type) {
  const std::string family = std::string(type.substr(0, type.find('/'))) + "/*";
  std::string_view rest = request.header("Accept").value_or("*/*");
  while (!rest.empty()) {
    const std::size_t comma = std::min(rest.find(','), rest.size());
    const std::string_view range = rest.substr(0, comma);
    rest.remove_prefix(std::min(comma + 1, rest.size()));
    const std::string_view name = media_type(range);
    const bool takes = ascii::equal_ignoring_case(name, type) || name == "*/*" ||
                       ascii::equal_ignoring_case(name, family);
    if (takes && !is_refused(range)) return true;
  }
  return false;
}

http::Admission admission_of(std::optional<quillet_core::store::AgentToken> token) {
  if (!token) return std::unexpected(http::Response{.status = 401});
  std::string owner = token->id.text();
  return http::Entrant{*std::move(token), std::move(owner)};
}

bool is_endpoint(std::string_view target) {
  return target == "/mcp" || target.starts_with("/mcp/") || target.starts_with("/mcp?");
}

}  // namespace

Endpoint::Endpoint(EventLoop& loop, quillet_core::store::Store& store, ToolHost& tools,
                   std::string address)
    : loop_(loop),
      store_(store),
      tools_(tools),
      own_hosts_{"localhost", "127.0.0.1", "::1", std::move(address)},
      token_check_(loop) {
  token_check_.start(token_check_interval, [this] { check_tokens(); });
}

// Checking a token stats the token file, and may read and parse it or, on first use, load the
// hashing module. Only when it needs neither is it done here; otherwise it runs on a worker, and
// the verdict comes back to the I/O thread.
void Endpoint::admit(const http::Request& head, std::function<void(http::Admission)> verdict) {
  const auto secret = bearer_token(head.header("Authorization").value_or(""));
  if (!secret) return verdict(std::unexpected(http::Response{.status = 401}));
  if (auto known = store_.check_agent_token_at_once(*secret)) {
    return verdict(admission_of(std::move(*known)));
  }
  checks_.run([this, verdict = std::move(verdict), secret = base::WipingString(*secret)]() mutable {
    auto checked = store_.check_agent_token(secret.view());
    loop_.post([verdict = std::move(verdict), checked = std::move(checked)]() mutable {
      // Not a 401, which would tell the agent that its token is wrong; the window says why.
      if (!checked) {
        return verdict(refuse(
            503, "Quillet can't check agent tokens now; the developer can see why in Quillet"));
      }
      verdict(admission_of(*std::move(checked)));
    });
  });
}

void Endpoint::handle(const http::Request& request, std::shared_ptr<http::Exchange> exchange) {
  if (stopped_) return exchange->respond({.status = 503});
  const AgentToken& token = request.caller;
  if (const Admitted<> routed = route(request, token, exchange); !routed) {
    exchange->respond(routed.error());
  }
}

void Endpoint::shut_down() {
  stopped_ = true;
  token_check_.cancel();
  for (const auto& [id, session] : std::exchange(sessions_, {})) {
    session->close(Cancellation::ServerStopping);
  }
}

Endpoint::Admitted<> Endpoint::route(const http::Request& request, const AgentToken& token,
                                     const std::shared_ptr<http::Exchange>& exchange) {
  TRY(check_host_and_origin(request));
  if (!is_endpoint(request.target)) return refuse(404, "the MCP endpoint is /mcp");
  if (request.method == "POST") return post(request, token, exchange);
  if (request.method != "GET" && request.method != "DELETE") {
    return std::unexpected(http::Response{405, {{"Allow", "GET, POST, DELETE"}}});
  }

  TRY_ASSIGN(const auto session, find_session(request, token));
  if (request.method == "DELETE") {
    end_session(session);
    exchange->respond({.status = 200});
  } else if (accepts(request, "text/event-stream")) {
    session->second->listen(exchange);
  } else {
    return refuse(406, "the client must accept text/event-stream");
  }
  return {};
}

void Endpoint::listening_on(http::Listener& listener) {
  own_port_ = listener.port();
  listener_ = &listener;
}

/// Keeps out web pages, also those whose own name has been made to resolve to this machine, and
/// those served from another port of it.
Endpoint::Admitted<> Endpoint::check_host_and_origin(const http::Request& request) const {
  const auto is_own = [&](const Authority& authority) {
    return !authority.host.empty() && std::ranges::any_of(own_hosts_, [&](std::string_view host) {
      return ascii::equal_ignoring_case(host, authority.host);
    });
  };
  // Which of two a proxy or a server would read is anyone's guess.
  if (count_headers(request, "Host") != 1) return refuse(400, "a request has one Host header");
  if (!is_own(authority_of(*request.header("Host")))) return refuse(403, "this Host isn't allowed");
  if (const std::size_t origins = count_headers(request, "Origin"); origins > 0) {
    constexpr std::string_view scheme = "http://";
    const std::string_view origin = *request.header("Origin");
    const Authority authority = ascii::starts_with_ignoring_case(origin, scheme)
                                    ? authority_of(origin.substr(scheme.size()))
                                    : Authority{};
    // An origin without a port is on port 80.
    if (origins > 1 || !is_own(authority) ||
        base::parse_number<std::uint32_t>(authority.port.empty() ? "80" : authority.port) !=
            own_port_) {
      return refuse(403, "this Origin isn't allowed");
    }
  }
  return {};
}

Endpoint::Admitted<Endpoint::Sessions::iterator> Endpoint::find_session(
    const http::Request& request, const AgentToken& token) {
  const auto id = request.header(session_header);
  if (!id) return refuse(400, "the Mcp-Session-Id header is missing; send initialize first");
  if (!is_supported(request.header("MCP-Protocol-Version").value_or(versions.front()))) {
    return refuse(400, "unsupported MCP-Protocol-Version");
  }
  const auto session = sessions_.find(*id);
  if (session == sessions_.end() || session->second->owner() != token.id ||
      has_expired(*session->second)) {
    return refuse(404, "unknown session; send initialize to start a new one");
  }
  return session;
}

Endpoint::Admitted<> Endpoint::post(const http::Request& request, const AgentToken& token,
                                    const std::shared_ptr<http::Exchange>& exchange) {
  if (!accepts(request, "application/json") || !accepts(request, "text/event-stream")) {
    return refuse(406, "the client must accept application/json and text/event-stream");
  }
  if (!ascii::equal_ignoring_case(media_type(request.header("Content-Type").value_or("")),
                                  "application/json")) {
    return refuse(415, "the body must be application/json");
  }
  const auto body = parse_json(request.body);
  if (!body) return refuse(400, body.error().message, body.error().code);

  std::vector<Message> messages;
  if (body->is_array()) {
    if (body->empty() || body->size() > largest_batch) {
      return refuse(400, "a batch holds 1 to " + std::to_string(largest_batch) + " messages");
    }
    for (const Json& element : *body) messages.emplace_back(element);
  } else {
    const Message& only = messages.emplace_back(*body);
    if (only.kind == Message::Kind::Invalid) return refuse(400, std::string(only.problem));
    if (only.kind == Message::Kind::Request && only.method == "initialize") {
      exchange->respond(initialize(only, token));
      return {};
    }
  }

  TRY_ASSIGN(const auto session, find_session(request, token));
  if (body->is_array() && session->second->version() != versions.front()) {
    return refuse(400, "this protocol version has no batches");
  }
  session->second->receive(messages, body->is_array(), exchange);
  return {};
}

http::Response Endpoint::initialize(const Message& request, const AgentToken& token) {
  const Json& wanted = member(request.params, "protocolVersion");
  if (!wanted.is_string()) {
    return json_response(
        200, error_message(request.id, {Code::InvalidParams, "protocolVersion is missing"}));
  }
  std::string_view version = wanted.get_ref<const std::string&>();
  if (!is_supported(version)) version = versions.back();

  make_room_for_a_session(token);
  const std::string id = base::Uuid::random().text();
  sessions_.emplace(id, std::make_shared<Session>(loop_, tools_, token, version));

  Json result = tools_.server_description();
  result["protocolVersion"] = version;
  http::Response response = json_response(200, result_message(request.id, result.dump()));
  response.headers.emplace_back(session_header, id);
  return response;
}

void Endpoint::make_room_for_a_session(const AgentToken& token) {
  std::erase_if(sessions_, [&](const auto& entry) { return has_expired(*entry.second); });
  const auto is_owned = [&](const auto& entry) { return entry.second->owner() == token.id; };
  if (std::cmp_less(std::ranges::count_if(sessions_, is_owned), most_sessions)) return;
  auto owned = sessions_ | std::views::filter(is_owned);
  end_session(std::ranges::min_element(owned, {}, [](const auto& entry) {
                return entry.second->last_active();
              }).base());
}

bool Endpoint::has_expired(const Session& session) const {
  return loop_.now() - session.last_active() >= session_idle_limit;
}

// Reading the tokens stats their file and may parse it, so it runs where checks do.
void Endpoint::check_tokens() {
  if (stopped_) return;
  token_check_.start(token_check_interval, [this] { check_tokens(); });
  if (checking_tokens_) return;
  std::set<base::Uuid> owners;
  for (const auto& [id, session] : sessions_) owners.insert(session->owner());
  // Answers may still be going out to a token whose sessions have ended.
  for (const std::string& owner : listener_ ? listener_->owners() : std::set<std::string>{}) {
    if (const auto id = base::Uuid::parse(owner)) owners.insert(*id);
  }
  if (owners.empty()) return;
  checking_tokens_ = true;
  checks_.run([this, owners = std::move(owners)] {
    std::vector<base::Uuid> gone;
    if (const auto tokens = store_.tokens()) {
      for (const base::Uuid& owner : owners) {
        const auto found = std::ranges::find(**tokens, owner, &AgentToken::id);
        if (found == (**tokens).end() || found->revoked) gone.push_back(owner);
      }
    }
    loop_.post([this, gone = std::move(gone)] {
      checking_tokens_ = false;
      if (!stopped_) end_sessions_of(gone);
    });
  });
}

void Endpoint::end_sessions_of(const std::vector<base::Uuid>& owners) {
  if (owners.empty()) return;
  for (auto session = sessions_.begin(); session != sessions_.end();) {
    if (std::ranges::find(owners, session->second->owner()) == owners.end()) {
      ++session;
      continue;
    }
    const auto ending = session->second;
    session = sessions_.erase(session);
    ending->close(Cancellation::TokenRevoked);
  }
  // After the sessions, whose calls are then cancelled as revoked rather than as abandoned.
  if (!listener_) return;
  for (const base::Uuid& owner : owners) listener_->cut_off(owner.text());
}

void Endpoint::end_session(Sessions::iterator session) {
  session->second->close(Cancellation::SessionEnded);
  sessions_.erase(session);
}

}  // namespace quillet_mcp::protocol
