/*
 * Checks the way telemetry leaves the program: settings decide whether it is on and which loopback
 * address it posts to, slow interactions and roll-ups become spans in a JSON body, and that body
 * goes out over HTTP. The span tests use a clock with counted ids, so their output repeats
 * exactly. The posting test runs against Collector, a small server on its own thread that binds a
 * free port and hands its endpoint to the exporter.
 */
#include "weft/tooling/interaction/exporter.h"

#include <csignal>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "support/environment.h"
#include "weft/tooling/interaction/gate.h"

namespace weft::tooling::interaction {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

TEST(TelemetryGate, DecidesFromTheEnvironmentAndOnlyForLoopback) {
  using Opt = std::optional<std::string_view>;
  struct Case {
    Opt perf, endpoint;
    bool headless, on;
    std::string_view posts_to;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, false, ""},
      {std::nullopt, "http://localhost:4318/v1/traces", false, true, "127.0.0.1:4318"},
      {std::nullopt, "http://localhost:4318/v1/traces", true, false, ""},
      {std::nullopt, "http://192.0.2.1:4318", false, false, ""},
      {"1", "http://192.0.2.1:4318", false, true, "127.0.0.1:27686"},
      {" 1 ", "http://192.0.2.1:4318", true, true, "127.0.0.1:27686"},
      {"0", "http://127.0.0.1:4318", false, false, ""},
      {"x", "http://127.0.0.1:4318", false, true, "127.0.0.1:4318"},
      {"x", "http://127.0.0.1:4318", true, false, ""},
      {"yes", "127.9.0.1:80", false, true, "127.9.0.1:80"},
      {"1", "http://[::1]:9/", true, true, "[::1]:9"},
  };
  for (const Case& c : cases) {
    const gate::Decision decision = gate::decide_from(c.perf, c.endpoint, c.headless);
    EXPECT_EQ(decision.on, c.on) << c.perf.value_or("-") << " " << c.endpoint.value_or("-");
    if (c.on) {
      EXPECT_EQ(decision.endpoint->text, c.posts_to);
    }
  }
  // A missing, empty or too large port (99999 is above 65535) is refused, and so are https and
  // ftp, even for the loopback host.
  for (const std::string_view refused :
       {"http://localhost", "https://localhost:4318", "http://10.0.0.1:80", "http://[::2]:80",
        "http://localhost:99999", "ftp://127.0.0.1:21", "http://127.0.0.1:"}) {
    EXPECT_FALSE(gate::loopback(refused)) << refused;
  }
}

/// Ids 1, 2, 3 … and instants as whole nanoseconds, so a body can be compared byte for byte.
exporter::SpanClock counting_clock() {
  // The counter is shared, so copies of the lambda continue one sequence instead of starting again
  // at 1.
  auto next = std::make_shared<std::uint64_t>(0);
  // As a double, 1.002 s may land just under 1002000000 ns; the half added before the cast
  // truncates keeps it exact.
  return {[next] { return ++*next; },
          [](double instant) { return static_cast<unsigned __int128>(instant * 1e9 + 0.5); }};
}

TEST(TraceExport, WritesASlowInteractionAsSpansOfItsPhases) {
  names::Names names;
  // The five instants lie 2 ms, 48 ms, 0 and 0.5 ms apart; the three gaps with a length match the
  // three child spans expected below.
  Slow slow{.cpu_ms = 41.23456,
            .stacks = Stacks{.share = 0.9,
                             .hot = {{"spin()", 4}},
                             .stack = {"spin()", "on_press"},
                             .samples = 5,
                             .waiting = 1},
            .rebuilt = {{names.control("list/row-3"), 12}},
            .input = 1,
            .started = 1.002,
            .built = 1.05,
            .encoded = 1.05,
            .presented = 1.0505,
            .route = names.route(std::nullopt, std::nullopt),
            .control = names.control("box"),
            .action = "on_press",
            .handler_ms = 45.5,
            .nodes = 30,
            .reused_nodes = 18,
            .commits = 1,
            .shaped = 2,
            .why = CommitWhy().add(runtime::CommitReason::Input).add(runtime::CommitReason::Dirty),
            .cause = Cause::Cpu};
  slow.phases[FramePhase::View] = 1.25;
  // The resource is a fixed, empty one because the real one holds the process id, which would
  // differ from the golden file on each run.
  const std::string text = exporter::body(json::parse(R"({"attributes":[]})"),
                                          exporter::slow_spans(slow, counting_clock()));
  EXPECT_EQ(text, test::read_source_file("tests/weft/tooling/slow_interaction.golden.json"));
  // The encode span, of no length, is left out; the others are children of the interaction.
  const json spans = json::parse(text)["resourceSpans"][0]["scopeSpans"][0]["spans"];
  std::vector<std::string> named;
  for (const json& span : spans) named.push_back(span["name"]);
  EXPECT_THAT(named,
              ::testing::ElementsAre("ui.interaction", "queue_wait", "update", "present_wait"));
}

TEST(TraceExport, WritesRollUpsWithTheirPercentiles) {
  names::Names names;
  rollup::Rollup rollup;
  rollup.add(names.fixed("root"), names.fixed("box"), "on_press", true, false, 20);
  const auto spans = exporter::roll_spans(counting_clock(), {rollup.drain(), 2, 62});
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0]["name"], "ui.rollup");
  EXPECT_EQ(spans[0]["startTimeUnixNano"], "2000000000");
  const json& attributes = spans[0]["attributes"];
  // Attributes are read by position, so one inserted earlier in the list shifts these indexes.
  EXPECT_EQ(attributes[3], json::parse(R"({"key":"weft.count","value":{"intValue":"1"}})"));
  // A percentile is the lower edge of its bucket: 20 ms falls in bucket 37, which starts at 0.1 *
  // 1.15^37 = 17.612 ms. The exact 20.0 survives only as the maximum.
  EXPECT_EQ(attributes[6]["value"]["doubleValue"], 17.612);
  EXPECT_EQ(attributes[8]["value"]["doubleValue"], 20.0);

  const json resource = exporter::resource("probe")["attributes"];
  EXPECT_EQ(resource[0]["value"]["stringValue"], "probe");
  EXPECT_EQ(resource[1]["value"]["intValue"], std::to_string(getpid()));
}

/// A collector on the loopback interface that keeps what is posted, or hangs up at once.
class Collector {
 public:
  explicit Collector(bool hang_up) : hang_up_(hang_up) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    // The port was bound as 0, which lets the system pick a free one; this call reads back which.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 8);
    // Started last, when the socket already listens and the members declared after thread_ are
    // constructed, since serve() uses them.
    thread_ = std::thread([this] { serve(); });
  }
  ~Collector() {
    // Wakes the thread blocked in accept with an error, which ends its loop; without that the join
    // below could wait forever.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }

  gate::Endpoint endpoint() const {
    return *gate::loopback(fmt::format("http://localhost:{}/v1/traces", port_));
  }
  std::vector<std::string> requests() {
    const std::scoped_lock held(lock_);
    return requests_;
  }

 private:
  void serve() {
    // Closing the peer in the loop's step covers the hang-up branch too, where continue skips the
    // rest of the body.
    for (int peer; (peer = accept(listener_, nullptr, nullptr)) >= 0; close(peer)) {
      if (hang_up_) continue;
      std::string request;
      std::array<char, 4096> chunk;
      for (ssize_t got; (got = read(peer, chunk.data(), chunk.size())) > 0;) {
        request.append(chunk.data(), std::size_t(got));
        const std::size_t head = request.find("\r\n\r\n");
        const std::size_t length = request.find("Content-Length: ");
        // A request is complete at the blank line's 4 bytes plus the announced length; 16 skips
        // "Content-Length: ". Waiting for the end of the stream instead would deadlock with a
        // poster that waits for its answer.
        if (head != std::string::npos && length != std::string::npos &&
            request.size() >= head + 4 + std::stoul(request.substr(length + 16)))
          break;
      }
      {
        // Kept before the answer goes out, since the poster may read it and look at once.
        const std::scoped_lock held(lock_);
        requests_.push_back(std::move(request));
      }
      constexpr std::string_view answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
      (void)write(peer, answer.data(), answer.size());
    }
  }

  bool hang_up_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Guards requests_, which the serving thread appends to while the test reads; requests() returns
  // a copy for that reason.
  std::mutex lock_;
  std::vector<std::string> requests_;
};

TEST(TraceExport, PostsOneRequestAndSurvivesACollectorThatHangsUp) {
  const std::string body = R"({"resourceSpans":[]})";
  {
    Collector collector(false);
    exporter::post(collector.endpoint(), body);
    const auto requests = collector.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], fmt::format("POST /v1/traces HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                       "Content-Type: application/json\r\nContent-Length: {}\r\n"
                                       "Connection: close\r\n\r\n{}",
                                       collector.endpoint().text.substr(10), body.size(), body));
  }
  // SIGPIPE keeps its default action, which would end this test program.
  std::signal(SIGPIPE, SIG_DFL);
  Collector rude(true);
  // 64 MiB is more than socket buffers usually hold, so the peer closes while the body is still
  // being written.
  const std::string large(std::size_t{64} << 20, 'x');
  for (int i = 0; i < 3; ++i) exporter::post(rude.endpoint(), large);
  // Nobody listens: the attempt gives up quietly.
  const gate::Endpoint nobody = *gate::loopback("127.0.0.1:1");
  exporter::post(nobody, body);
  // Getting here is the check: a SIGPIPE from the broken connections would have killed the
  // process.
  SUCCEED();
}

}  // namespace
}  // namespace weft::tooling::interaction
