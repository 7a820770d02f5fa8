#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>

// Whether interaction telemetry is on, decided once per process, and where it goes. It only ever
// goes to a loopback address.
namespace weft::tooling::interaction::gate {

/// A collector's address.
struct Endpoint {
  sockaddr_storage address{};
  socklen_t size = 0;
  /// As the Host header writes it: "127.0.0.1:4318", "[::1]:4318".
  std::string text;
};

/// The address of "http://localhost:4318/v1/traces" and the like, when it is a loopback one.
std::optional<Endpoint> loopback(std::string_view text);

struct Decision {
  bool on = false;
  std::optional<Endpoint> endpoint;
};

/// The rule, from `WEFT_PERF` and `OTEL_EXPORTER_OTLP_ENDPOINT` (none when unset).
Decision decide_from(std::optional<std::string_view> perf, std::optional<std::string_view> endpoint,
                     bool headless);

/// Decides from the environment and keeps the answer; the first decision that turns telemetry on
/// sets the endpoint for good.
bool decide(bool headless);
/// `decide` for a headless run, which must ask for telemetry with WEFT_PERF=1.
bool headless();
/// The kept answer; a window's decision when there is none yet.
bool on();
/// Where posts go; none while telemetry has never been on.
const std::optional<Endpoint>& endpoint();

}  // namespace weft::tooling::interaction::gate
