#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "weft/tooling/interaction/gate.h"
#include "weft/tooling/interaction/tracker.h"

// Slow interactions leave the process as trace spans, posted as JSON over HTTP/1.1 to a loopback
// collector from a thread of their own, so the main thread never waits on the network.
namespace weft::tooling::interaction::exporter {

struct Rolls {
  std::vector<rollup::Roll> rolls;
  double start = 0, end = 0;
};

/// Answered once the sender has posted what it had.
class FlushReply;

using Message = std::variant<std::unique_ptr<Slow>, std::unique_ptr<SlowFrame>, Rolls,
                             std::shared_ptr<FlushReply>>;

/// What the spans are stamped with; the sender's own draws random ids and reads the clocks.
struct SpanClock {
  std::function<std::uint64_t()> id;
  /// Nanoseconds since the Unix epoch of a monotonic instant.
  std::function<unsigned __int128(double)> unix_nanos;
};
const SpanClock& process_span_clock();

/// The spans of one slow interaction: "ui.interaction" and its phases.
std::vector<nlohmann::json> slow_spans(const Slow& slow, const SpanClock& clock);
nlohmann::json frame_span(const SpanClock& clock, const SlowFrame& frame);
std::vector<nlohmann::json> roll_spans(const SpanClock& clock, const Rolls& rolls);
nlohmann::json resource(std::string_view service);
/// The request body: sorted keys, no white space.
std::string body(const nlohmann::json& resource, std::vector<nlohmann::json> spans);

/// `OTEL_SERVICE_NAME` when it holds more than white space, else the program's file name.
std::string service_name();

/// Posts one body; whatever goes wrong loses the batch without a word.
void post(const gate::Endpoint& endpoint, const std::string& body);

/// Hands a message to the sender, starting it first; dropped when telemetry is off.
void send(Message message);

}  // namespace weft::tooling::interaction::exporter

namespace weft::tooling::interaction {

void send(Slow slow);
void send_frame(SlowFrame frame);
void send_rolls(std::vector<rollup::Roll> rolls, double start, double end);
/// Waits, at most a second, until the sender has posted what it has.
void flush();

}  // namespace weft::tooling::interaction
