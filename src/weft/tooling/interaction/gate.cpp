/*
 * Settles from two environment variables whether telemetry runs, and keeps the answer and the
 * collector's address in state shared by the whole process. The public calls go through decide,
 * which applies the rule in decide_from, which in turn has loopback parse and vet the address. The
 * first call to on decides as for a window, so a headless run has to call headless before it.
 */
#include "weft/tooling/interaction/gate.h"

#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "base/folders.h"
#include "base/number.h"
#include "base/utf8.h"

namespace weft::tooling::interaction::gate {
namespace {

enum class State : std::uint8_t { Undecided, Off, On };

constexpr std::string_view kDefaultEndpoint = "127.0.0.1:27686";

State state = State::Undecided;

// A local static is built on first use, so callers do not depend on the order in which globals are
// initialised.
std::optional<Endpoint>& kept_endpoint() {
  static std::optional<Endpoint> kept;
  return kept;
}

// A value that is not valid UTF-8 counts as unset.
std::optional<std::string> valid_variable(const char* name) {
  auto value = base::environment_variable(name);
  if (value && !base::utf8::is_valid(*value)) return std::nullopt;
  return value;
}

std::optional<std::uint16_t> port_of(std::string_view text) {
  const auto port = base::parse_number<std::uint16_t>(text);
  if (!port || text.starts_with('+')) return std::nullopt;
  return port;
}

}  // namespace

std::optional<Endpoint> loopback(std::string_view text) {
  text = base::utf8::trim(text);
  if (text.starts_with("http://")) text.remove_prefix(7);
  text = text.substr(0, text.find('/'));
  std::string host(text);
  for (std::size_t at; (at = host.find("localhost")) != std::string::npos;)
    host.replace(at, 9, "127.0.0.1");

  Endpoint endpoint;
  if (host.starts_with('[')) {
    // For "[::1]:4318" close is 4: the address is the three characters after the bracket, the port
    // starts at 6. Without a port there is no endpoint.
    const std::size_t close = host.find("]:");
    if (close == std::string::npos) return std::nullopt;
    const auto port = port_of(std::string_view(host).substr(close + 2));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    if (!port || inet_pton(AF_INET6, host.substr(1, close - 1).c_str(), &address.sin6_addr) != 1 ||
        !IN6_IS_ADDR_LOOPBACK(&address.sin6_addr))
      return std::nullopt;
    address.sin6_port = htons(*port);
    std::memcpy(&endpoint.address, &address, sizeof address);
    endpoint.size = sizeof address;
    // Only ::1 passes the check above, so longer spellings of it end up with this same text.
    endpoint.text = "[::1]:" + std::to_string(*port);
    return endpoint;
  }
  const std::size_t colon = host.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto port = port_of(std::string_view(host).substr(colon + 1));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (!port || inet_pton(AF_INET, host.substr(0, colon).c_str(), &address.sin_addr) != 1 ||
      (ntohl(address.sin_addr.s_addr) >> 24) != 127)
    return std::nullopt;
  address.sin_port = htons(*port);
  std::memcpy(&endpoint.address, &address, sizeof address);
  endpoint.size = sizeof address;
  endpoint.text = host;
  return endpoint;
}

Decision decide_from(std::optional<std::string_view> perf, std::optional<std::string_view> endpoint,
                     bool headless) {
  const std::optional<Endpoint> collector = endpoint ? loopback(*endpoint) : std::nullopt;
  const auto turned_on = [&] {
    // With "1", an endpoint that is missing or not loopback gives way to the default instead of
    // turning telemetry off.
    return Decision{true, collector ? collector : loopback(kDefaultEndpoint)};
  };
  const std::string_view asked = perf ? base::utf8::trim(*perf) : std::string_view();
  if (asked.size() == 1) {
    if (asked == "0") return {};
    if (asked == "1") return turned_on();
    if (headless) return {};
  }
  // Values such as "true" or "10" get here as if unset: a window is then on only with a usable
  // collector, a headless run never.
  if (headless || !collector) return {};
  return turned_on();
}

bool decide(bool headless) {
  const auto perf = valid_variable("WEFT_PERF");
  const auto endpoint = valid_variable("OTEL_EXPORTER_OTLP_ENDPOINT");
  Decision decision = decide_from(perf, endpoint, headless);
  state = decision.on ? State::On : State::Off;
  // A later decision may change the state, but the first endpoint stays.
  if (decision.on && !kept_endpoint()) kept_endpoint() = std::move(decision.endpoint);
  return decision.on;
}

bool headless() {
  return decide(true);
}

bool on() {
  if (state == State::Undecided) return decide(false);
  return state == State::On;
}

const std::optional<Endpoint>& endpoint() {
  return kept_endpoint();
}

}  // namespace weft::tooling::interaction::gate
