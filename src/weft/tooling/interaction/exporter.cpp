/*
 * Turns finished interaction, frame and rollup records into OpenTelemetry spans and posts them as
 * JSON over HTTP. Callers only push a message onto a channel; a single background thread, started
 * at the first send or flush, gathers what is queued, builds the spans and does the network work,
 * so that a slow collector doesn't hold up a frame. Delivery is best effort: a failed post is
 * dropped without a retry or a report. A flush is a message in the same queue, answered once the
 * batch it was found in has been posted.
 */
#include "weft/tooling/interaction/exporter.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/folders.h"
#include "base/overloaded.h"
#include "base/utf8.h"

namespace weft::tooling::interaction {

namespace exporter {

// Lets one thread wait until the sender reaches a certain point in its queue. Both sides share
// ownership, so an answer that comes after the waiter has given up still finds a live object.
class FlushReply {
 public:
  void answer() {
    const std::scoped_lock held(lock_);
    answered_ = true;
    done_.notify_all();
  }
  void wait(std::chrono::milliseconds longest) {
    std::unique_lock held(lock_);
    // The flag, not the notification, decides: an answer given before the wait began returns at
    // once, and a spurious wake-up goes back to waiting.
    done_.wait_for(held, longest, [&] { return answered_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  bool answered_ = false;
};

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// How long the sender lingers after a batch's first message, so that records arriving close
// together share one request.
constexpr auto kBatchWait = std::chrono::milliseconds(100);
constexpr auto kConnectTimeout = std::chrono::milliseconds(250);
constexpr int kIoTimeoutSeconds = 2;
// Shorter than a post can take, with 250 ms to connect and 2 s for a stalled write, so a flush may
// return while spans are still on their way.
constexpr auto kFlushWait = std::chrono::seconds(1);

// Span ids: a counter hashed under a key drawn once, so ids neither repeat nor tell the count.

/// SipHash-1-3 of one 64-bit word: one compression round per block, three to finish.
std::uint64_t sip13(std::uint64_t k0, std::uint64_t k1, std::uint64_t word) {
  std::array<std::uint64_t, 4> v{k0 ^ 0x736f6d6570736575, k1 ^ 0x646f72616e646f6d,
                                 k0 ^ 0x6c7967656e657261, k1 ^ 0x7465646279746573};
  const auto round = [&] {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13) ^ v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17) ^ v[2];
    v[2] = std::rotl(v[2], 32);
  };
  const auto block = [&](std::uint64_t m) {
    v[3] ^= m;
    round();
    v[0] ^= m;
  };
  block(word);
  block(std::uint64_t{8} << 56);  // the length byte of an 8-byte message, nothing left over
  v[2] ^= 0xff;
  for (int i = 0; i < 3; ++i) round();
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// The counter is atomic and the key is a static local, so several threads may draw ids at once.
std::uint64_t next_id() {
  static const std::array<std::uint64_t, 2> key = [] {
    std::array<std::uint64_t, 2> drawn{};
    if (getrandom(drawn.data(), sizeof drawn, 0) != sizeof drawn) {
      // Taken when the system gives fewer than the 16 random bytes asked for, or none. The key
      // then differs between runs by time and process only.
      drawn = {std::uint64_t(Clock::now().time_since_epoch().count()), std::uint64_t(getpid())};
    }
    return drawn;
  }();
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t id = sip13(key[0], key[1], counter.fetch_add(1));
  // An id of 0 would be invalid in OpenTelemetry, so it becomes 1.
  return id <= 1 ? 1 : id;
}

// Converts seconds on the steady clock into nanoseconds since the Unix epoch. Both clocks are read
// once, at the first call, and later instants are placed relative to that pair, so a change of the
// wall clock during the run doesn't stretch or reorder spans. Instants before the pair are normal:
// with an anchor at 100 s, 99.5 s lies 500000000 ns before the anchored wall time.
unsigned __int128 process_unix_nanos(double instant) {
  static const auto anchor = [] {
    const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count();
    return std::pair(now, nanos > 0 ? static_cast<unsigned __int128>(nanos) : 0);
  }();
  const double offset = std::round((instant - anchor.first) * 1e9);
  if (offset >= 0) return anchor.second + static_cast<unsigned __int128>(offset);
  // Negated while still a double, as converting a negative double to an unsigned type is
  // undefined. The next line stops at 0 where the subtraction would wrap round.
  const auto back = static_cast<unsigned __int128>(-offset);
  return back > anchor.second ? 0 : anchor.second - back;
}

// Takes digits from the low end and puts each in front: 407 grows as 7, 07, 407. The loop tests
// last, so 0 gives one digit and not an empty text.
std::string decimal(unsigned __int128 value) {
  std::string text;
  do {
    text.insert(text.begin(), char('0' + int(value % 10)));
    value /= 10;
  } while (value != 0);
  return text;
}

// Keeps three decimals, that is whole microseconds: 1.23456 becomes 1.235.
double ms3(double ms) {
  return std::round(ms * 1000) / 1000;
}
// Takes seconds and gives milliseconds: 2.0 to 2.0125 is 12.5. An end before its start gives 0.
double ms_between(double from, double to) {
  return ms3(std::max(to - from, 0.0) * 1000);
}

// Wraps a value in the typed form OTLP expects. Integers travel as text, since its JSON form
// writes 64-bit integers as strings: 42 becomes an intValue of "42". Null, arrays and objects have
// no type of their own here and are sent as their JSON text.
json kv(std::string_view key, json value) {
  json typed;
  if (value.is_boolean()) {
    typed["boolValue"] = value;
  } else if (value.is_number_integer()) {
    typed["intValue"] = value.dump();
  } else if (value.is_number_float()) {
    typed["doubleValue"] = value;
  } else if (value.is_string()) {
    typed["stringValue"] = value;
  } else {
    typed["stringValue"] = value.dump();
  }
  return {{"key", key}, {"value", std::move(typed)}};
}

struct TraceIds {
  std::uint64_t high, low;
};

// Two ids side by side make the 128-bit trace id, with the high half drawn first.
TraceIds new_trace(const SpanClock& clock) {
  const std::uint64_t high = clock.id();
  return {high, clock.id()};
}

json span(const SpanClock& clock, TraceIds trace, std::uint64_t id,
          std::optional<std::uint64_t> parent, std::string_view name, double start, double end,
          json attributes) {
  const unsigned __int128 from = clock.unix_nanos(start);
  // Keeps a span from ending before it starts when its instants are out of order; its length is
  // then 0.
  const unsigned __int128 to = std::max(from, clock.unix_nanos(end));
  // Ids are padded to their full width, 16 hex digits for a span and 32 for a trace: a span id of
  // 255 ends in ff after fourteen zeros.
  json object{{"traceId", fmt::format("{:016x}{:016x}", trace.high, trace.low)},
              {"spanId", fmt::format("{:016x}", id)},
              {"name", name},
              {"kind", 1},
              {"startTimeUnixNano", decimal(from)},
              {"endTimeUnixNano", decimal(to)},
              {"attributes", std::move(attributes)}};
  // The key is left out for a root span, which is how a reader tells it from a child.
  if (parent) object["parentSpanId"] = fmt::format("{:016x}", *parent);
  return object;
}

void why_attribute(json& attributes, CommitWhy why) {
  if (why.empty()) return;
  attributes.push_back(kv("weft.commit_why", fmt::format("{}", fmt::join(why.names(), ","))));
}

void stack_attributes(json& attributes, const Stacks& stacks) {
  attributes.push_back(kv("weft.samples", stacks.samples));
  attributes.push_back(kv("weft.samples_waiting", stacks.waiting));
  // At most three entries are sent, in the order given. A name seen in 7 of 20 samples reads "name
  // (7/20)".
  for (std::size_t i = 0; i < stacks.hot.size() && i < 3; ++i) {
    const auto& [name, count] = stacks.hot[i];
    attributes.push_back(
        kv(fmt::format("weft.hot.{}", i), fmt::format("{} ({}/{})", name, count, stacks.samples)));
  }
  if (!stacks.stack.empty())
    attributes.push_back(kv("weft.stack", fmt::format("{}", fmt::join(stacks.stack, "\n"))));
}

// The sender thread and its channel. Neither is ever destroyed: the thread may still be posting
// when the process exits, and must not find its queue gone (a mend over tearing them down).

class Channel {
 public:
  // Doesn't wait for the network: the lock is held just long enough to move one message, and the
  // queue has no upper bound.
  void push(Message message) {
    const std::scoped_lock held(lock_);
    queue_.push_back(std::move(message));
    ready_.notify_one();
  }
  Message pop() {
    std::unique_lock held(lock_);
    ready_.wait(held, [&] { return !queue_.empty(); });
    return take();
  }
  std::optional<Message> try_pop() {
    const std::scoped_lock held(lock_);
    if (queue_.empty()) return std::nullopt;
    return take();
  }

 private:
  // The caller must hold lock_ and have made sure that the queue isn't empty.
  Message take() {
    Message message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Message> queue_;
};

// Runs for the life of the process: blocks for one message, lets more gather, then drains the
// queue into a single request.
void run_sender(Channel& channel, gate::Endpoint endpoint, json resource) {
  const SpanClock& clock = process_span_clock();
  for (;;) {
    Message first = channel.pop();
    // A flush that comes first skips the wait, since somebody is blocked on it. One that arrives
    // during the wait is answered after it.
    if (!std::holds_alternative<std::shared_ptr<FlushReply>>(first))
      std::this_thread::sleep_for(kBatchWait);
    std::vector<json> spans;
    std::vector<std::shared_ptr<FlushReply>> flushes;
    for (std::optional<Message> message = std::move(first); message; message = channel.try_pop()) {
      std::visit(base::Overloaded{
                     [&](const std::unique_ptr<Slow>& slow) {
                       std::ranges::move(slow_spans(*slow, clock), std::back_inserter(spans));
                     },
                     [&](const std::unique_ptr<SlowFrame>& frame) {
                       spans.push_back(frame_span(clock, *frame));
                     },
                     [&](const Rolls& rolls) {
                       std::ranges::move(roll_spans(clock, rolls), std::back_inserter(spans));
                     },
                     [&](const std::shared_ptr<FlushReply>& reply) { flushes.push_back(reply); },
                 },
                 *message);
    }
    // Posting comes before answering, so that an answer means the spans queued ahead of the flush
    // have been tried. It doesn't mean that they arrived.
    if (!spans.empty()) post(endpoint, body(resource, std::move(spans)));
    for (const auto& reply : flushes) reply->answer();
  }
}

/// The sender's channel, or none when telemetry is off or the thread could not start.
Channel* sender() {
  // Decided once per process: if there is no endpoint or the thread can't start at the first call,
  // the null stays and later messages are dropped.
  static Channel* const channel = []() -> Channel* {
    const auto& endpoint = gate::endpoint();
    if (!endpoint) return nullptr;
    auto* made = new Channel();  // never deleted, see above
    try {
      // The thread gets its own copies of the endpoint and the resource, so it depends on nothing
      // from the caller's stack. The channel is captured by pointer and so has to live on.
      std::thread thread([made, endpoint = *endpoint, resource = resource(service_name())] {
        // Linux keeps 15 bytes of a thread's name: it shows as "weft-interactio".
        prctl(PR_SET_NAME, "weft-interactions");
        run_sender(*made, endpoint, resource);
      });
      thread.detach();
    } catch (const std::system_error&) {
      return nullptr;
    }
    return made;
  }();
  return channel;
}

// A socket also becomes writable when its connection attempt fails, so the pending error is read
// afterwards to tell success from refusal.
bool wait_writable(int socket, std::chrono::milliseconds longest) {
  pollfd watched{.fd = socket, .events = POLLOUT, .revents = 0};
  if (poll(&watched, 1, int(longest.count())) != 1) return false;
  int failure = 0;
  socklen_t size = sizeof failure;
  return getsockopt(socket, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
}

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // A collector that hangs up must not kill the program with SIGPIPE (a mend over a plain write).
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // The kernel may take only part: if 600 of 1000 bytes went out, the loop goes on with the
    // other 400. A write that exceeds the socket's time-out ends the loop as a failure.
    bytes.remove_prefix(std::size_t(sent));
  }
  return true;
}

}  // namespace

const SpanClock& process_span_clock() {
  static const SpanClock clock{next_id, process_unix_nanos};
  return clock;
}

// Builds one root span from input to present, and children that divide it at started, built and
// encoded. With input at 0, started at 4, built at 10, encoded at 12 and presented at 16 ms, the
// children last 4, 6, 2 and 4 ms, and weft.work_ms is 8.
std::vector<json> slow_spans(const Slow& slow, const SpanClock& clock) {
  const TraceIds trace = new_trace(clock);
  const std::uint64_t parent = clock.id();
  json attributes = json::array();
  attributes.push_back(kv("weft.route", slow.route.view()));
  attributes.push_back(kv("weft.control", slow.control.view()));
  attributes.push_back(kv("weft.action", slow.action));
  attributes.push_back(kv("weft.signature", fmt::format("{} {} {}", slow.route.view(),
                                                        slow.control.view(), slow.action)));
  attributes.push_back(kv("weft.input_to_present_ms", ms_between(slow.input, slow.presented)));
  attributes.push_back(kv("weft.work_ms", ms_between(slow.started, slow.encoded)));
  attributes.push_back(kv("weft.nodes", slow.nodes));
  attributes.push_back(kv("weft.reused_nodes", slow.reused_nodes));
  attributes.push_back(kv("weft.commits", slow.commits));
  attributes.push_back(kv("weft.shaped", slow.shaped));
  why_attribute(attributes, slow.why);
  for (std::size_t i = 0; i < slow.rebuilt.size() && i < 3; ++i) {
    const auto& [path, count] = slow.rebuilt[i];
    attributes.push_back(
        kv(fmt::format("weft.rebuilt.{}", i), fmt::format("{} ({})", path.view(), count)));
  }
  attributes.push_back(kv("weft.cause", to_string(slow.cause)));
  if (slow.cpu_ms) attributes.push_back(kv("weft.cpu_ms", ms3(*slow.cpu_ms)));
  if (slow.stacks) stack_attributes(attributes, *slow.stacks);

  std::vector<json> spans;
  spans.push_back(span(clock, trace, parent, std::nullopt, "ui.interaction", slow.input,
                       slow.presented, std::move(attributes)));
  const auto child = [&](std::string_view name, double start, double end, json child_attributes) {
    // A stage without any length, or with its ends reversed, gets no span. The root still holds
    // the whole time.
    if (clock.unix_nanos(start) < clock.unix_nanos(end))
      spans.push_back(
          span(clock, trace, clock.id(), parent, name, start, end, std::move(child_attributes)));
  };
  child("queue_wait", slow.input, slow.started, json::array());
  json update = json::array({kv("weft.handler_ms", ms3(slow.handler_ms))});
  // Matched to slow.phases.ms by position, so both must keep the same order and length. Phases
  // that took no time are left out.
  constexpr std::array<std::string_view, 6> kPhases{"weft.view_ms",   "weft.commit_ms",
                                                    "weft.layout_ms", "weft.text_ms",
                                                    "weft.paint_ms",  "weft.apply_ms"};
  for (std::size_t i = 0; i < kPhases.size(); ++i) {
    if (slow.phases.ms[i] > 0) update.push_back(kv(kPhases[i], ms3(slow.phases.ms[i])));
  }
  child("update", slow.started, slow.built, std::move(update));
  child("encode", slow.built, slow.encoded, json::array());
  child("present_wait", slow.encoded, slow.presented, json::array());
  return spans;
}

// Stands alone in its own trace, because no input belongs to it. It ends when the frame was built,
// so encoding and presenting aren't in it.
json frame_span(const SpanClock& clock, const SlowFrame& frame) {
  const TraceIds trace = new_trace(clock);
  json attributes =
      json::array({kv("weft.work_ms", ms_between(frame.start, frame.built)),
                   kv("weft.nodes", frame.nodes), kv("weft.cause", to_string(frame.cause))});
  why_attribute(attributes, frame.why);
  stack_attributes(attributes, frame.stacks);
  return span(clock, trace, clock.id(), std::nullopt, "ui.frame", frame.start, frame.built,
              std::move(attributes));
}

// Each roll gets a trace of its own, and all of them span the same period, the one that was rolled
// up. The latencies are therefore found in the attributes, not in the span's length.
std::vector<json> roll_spans(const SpanClock& clock, const Rolls& rolls) {
  std::vector<json> spans;
  for (const rollup::Roll& roll : rolls.rolls) {
    const TraceIds trace = new_trace(clock);
    json attributes = json::array({
        kv("weft.route", roll.route.view()),
        kv("weft.control", roll.control.view()),
        kv("weft.action", roll.action),
        kv("weft.count", roll.count),
        kv("weft.slow", roll.slow),
        kv("weft.scheduler_wait", roll.scheduler_wait),
        kv("weft.p50_ms", ms3(rollup::percentile(roll, 0.5))),
        kv("weft.p98_ms", ms3(rollup::percentile(roll, 0.98))),
        kv("weft.max_ms", ms3(roll.max_ms)),
    });
    spans.push_back(span(clock, trace, clock.id(), std::nullopt, "ui.rollup", rolls.start,
                         rolls.end, std::move(attributes)));
  }
  return spans;
}

json resource(std::string_view service) {
  return {{"attributes",
           json::array({kv("service.name", service), kv("process.pid", std::int64_t{getpid()}),
                        kv("weft.version", "0.0.1")})}};
}

std::string body(const json& resource, std::vector<json> spans) {
  const json scope{{"scope", {{"name", "weft.interaction"}}}, {"spans", std::move(spans)}};
  const json whole{{"resourceSpans",
                    json::array({{{"resource", resource}, {"scopeSpans", json::array({scope})}}})}};
  // Bytes that aren't UTF-8 are replaced. By default the library throws on them, and an exception
  // leaving the sender's thread would end the program.
  return whole.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A name from the environment wins unless it is blank, and is used untrimmed. Otherwise the
// running program's file name serves, without its extension: player.bin gives player.
std::string service_name() {
  if (const auto named = base::environment_variable("OTEL_SERVICE_NAME");
      named && !base::utf8::trim(*named).empty())
    return *named;
  std::error_code failed;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (!failed && !program.stem().empty()) return base::utf8::repair(program.stem().string());
  return "weft-app";
}

// Opens a connection for each batch. The socket starts non-blocking so that connecting can be
// limited to 250 ms, which a blocking connect wouldn't allow. Every failure just closes it, and
// the batch is lost.
void post(const gate::Endpoint& endpoint, const std::string& body) {
  const int socket =
      ::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return;
  const auto done = [&] { close(socket); };
  const auto* address = reinterpret_cast<const sockaddr*>(&endpoint.address);
  if (connect(socket, address, endpoint.size) != 0 &&
      (errno != EINPROGRESS || !wait_writable(socket, kConnectTimeout))) {
    return done();
  }
  // Blocking again, with time-outs, for the writes and the one read.
  fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) & ~O_NONBLOCK);
  const timeval timeout{.tv_sec = kIoTimeoutSeconds, .tv_usec = 0};
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const std::string header = fmt::format(
      "POST /v1/traces HTTP/1.1\r\nHost: {}\r\nContent-Type: application/json\r\n"
      "Content-Length: {}\r\nConnection: close\r\n\r\n",
      endpoint.text, body.size());
  // After a full request, one read waits up to 2 s for the collector's answer before closing. Its
  // content is ignored, so a refusal looks the same as success.
  if (send_all(socket, header) && send_all(socket, body)) {
    std::array<char, 256> answer;
    (void)recv(socket, answer.data(), answer.size(), 0);
  }
  done();
}

void send(Message message) {
  // Checked before sender(), so that no thread is started while telemetry is off.
  if (!gate::on()) return;
  if (Channel* channel = sender()) channel->push(std::move(message));
}

}  // namespace exporter

void send(Slow slow) {
  exporter::send(std::make_unique<Slow>(std::move(slow)));
}

void send_frame(SlowFrame frame) {
  exporter::send(std::make_unique<SlowFrame>(std::move(frame)));
}

void send_rolls(std::vector<rollup::Roll> rolls, double start, double end) {
  exporter::send(exporter::Rolls{std::move(rolls), start, end});
}

// Waits at most kFlushWait for everything this thread queued before to be posted. It must not be
// called on the sender's thread, which would be waiting for itself.
void flush() {
  if (!gate::on()) return;
  exporter::Channel* channel = exporter::sender();
  if (!channel) return;
  auto reply = std::make_shared<exporter::FlushReply>();
  channel->push(reply);
  reply->wait(exporter::kFlushWait);
}

}  // namespace weft::tooling::interaction
