/*
 * Runs the agent server inside the test process on a port the system picks, and talks to it over
 * plain loopback sockets. The server's clock, its password reads and its checks of marked SQL all
 * go through hooks here, so a test can freeze, stall or count them while the server's own threads
 * run. The raw client writes HTTP by hand, which lets tests see resets, hangups and stream ends.
 * Opening a session yields a block of header lines, and later requests, each on whatever
 * connection it likes, carry that block.
 */
#include "quillet_mcp/support/test_agent_server.h"

#include <cstring>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>

#include "base/ascii.h"
#include "base/fatal.h"

namespace test {

using quillet_core::audit::AuditLog;
using quillet_core::store::Store;

namespace {

/// Passwords in memory, whose reads can be made to wait without end, as at a keyring's unlock
/// prompt that nobody answers.
class StallingSecrets final : public quillet_core::store::SecretStore {
 public:
  // A null store falls back to a new one in memory.
  StallingSecrets(std::shared_ptr<KeyringStall> stall,
                  std::unique_ptr<quillet_core::store::SecretStore> kept)
      : stall_(std::move(stall)), kept_(kept ? std::move(kept) : memory_secret_store()) {}

  quillet_core::Result<std::optional<std::string>> get(const std::string& account) override {
    return get(account, [] {});
  }
  quillet_core::Result<std::optional<std::string>> get(
      const std::string& account, const std::function<void()>& unlocking) override {
    std::unique_lock lock(stall_->mutex);
    if (stall_->stalled) {
      // Counted under the mutex that keyring_waits() takes. The count never goes down, since a
      // stalled read doesn't return.
      ++stall_->waiting;
      // Never woken: the prompt stays up until the process ends.
      stall_->changed.wait(lock, [] { return false; });
    }
    // Let go before the real read, so that a slow one holds up neither other reads nor
    // keyring_waits(), and unlocking runs without the mutex.
    lock.unlock();
    return kept_->get(account, unlocking);
  }
  quillet_core::Result<> set(const std::string& account, const std::string& secret) override {
    return kept_->set(account, secret);
  }
  quillet_core::Result<> remove(const std::string& account) override {
    return kept_->remove(account);
  }

 private:
  /// Shared, so that a read that waits on it may outlive the server.
  const std::shared_ptr<KeyringStall> stall_;
  std::unique_ptr<quillet_core::store::SecretStore> kept_;
};

quillet_mcp::Shared shared_state(const std::string& home, const std::string& audit,
                                 std::function<void()> wake,
                                 std::shared_ptr<quillet_mcp::CheckProbe> probe,
                                 std::unique_ptr<quillet_core::store::SecretStore> secrets,
                                 std::shared_ptr<KeyringStall> stall) {
  auto store = must(
      Store::open(home, std::make_unique<StallingSecrets>(std::move(stall), std::move(secrets))));
  // Made before store is moved from below, since it needs the store itself.
  auto pools = std::make_shared<quillet_core::db::Pools>(*store);
  return {.store = std::move(store),
          .audit = must(AuditLog::open(audit)),
          .pools = std::move(pools),
          .wake = std::move(wake),
          .check_probe = std::move(probe)};
}

// Each check runs on one thread from its first poll to its end.
thread_local bool checking_held_text = false;

}  // namespace

// Letting go wakes each check that waits in polled(). Holding affects only checks whose first poll
// is still to come: one that has begun passes its later polls freely.
void HeldChecks::hold(bool held) {
  const std::scoped_lock lock(mutex_);
  holding_ = held;
  changed_.notify_all();
}

HeldChecks::Counts HeldChecks::counts() const {
  const std::scoped_lock lock(mutex_);
  return counts_;
}

// Only the first poll of a check counts or waits. Three polls and then ended() add one to begun
// and one to ended.
void HeldChecks::polled(std::string_view sql, quillet_core::db::Stop* stop) {
  if (!sql.contains(marker)) return;
  std::unique_lock lock(mutex_);
  if (std::exchange(checking_held_text, true)) return;
  ++counts_.begun;
  // A check that has no stop is counted as begun but not held, since no stop could end its wait.
  if (!holding_ || !stop) return;
  ++counts_.held;
  lock.unlock();
  // The watch comes first and goes last, and the wait never asks the stop itself: a stop calls the
  // watch holding its own lock, and the watch takes this one.
  bool stopped = false;
  const quillet_core::db::StopWatch watch(stop, [&] {
    const std::scoped_lock woken(mutex_);
    stopped = true;
    changed_.notify_all();
  });
  // A stop may have come before this lock. The wait tests its condition before it sleeps, so that
  // stop isn't missed.
  lock.lock();
  changed_.wait(lock, [&] { return !holding_ || stopped; });
  --counts_.held;
  // Unlocked by hand because locals are destroyed in reverse order: the watch would otherwise go
  // while this mutex was still held.
  lock.unlock();
}

// Must run on the thread that polled, whose flag it clears so that the next check there counts as
// a new one.
void HeldChecks::ended(std::string_view sql, bool stopped) {
  if (!sql.contains(marker)) return;
  const std::scoped_lock lock(mutex_);
  checking_held_text = false;
  ++counts_.ended;
  counts_.stopped += stopped;
}

void HeldChecks::reread() {
  const std::scoped_lock lock(mutex_);
  ++counts_.rereads;
}

// Members are initialised in the order of their declaration, so home_, stall_ and checks_ must
// come before shared_, and shared_ before handle_. Both lambdas capture this, which ties the
// server to one address for as long as they may be called.
AgentServer::AgentServer(std::optional<std::string> audit,
                         std::unique_ptr<quillet_core::store::SecretStore> secrets)
    : audit_path_(audit.value_or(home_ / "audit.jsonl")),
      shared_(shared_state(
          home_.path(), audit_path_, [this] { ++wakes_; }, checks_, std::move(secrets), stall_)),
      handle_(quillet_mcp::server::start(shared_, {.port = 0, .now = [this] { return now(); }})
                  .value()) {}

// Reads that start from now on wait for good; one already past the stall's check goes on.
void AgentServer::stall_keyring() {
  const std::scoped_lock lock(stall_->mutex);
  stall_->stalled = true;
}

int AgentServer::keyring_waits() const {
  const std::scoped_lock lock(stall_->mutex);
  return stall_->waiting;
}

void AgentServer::add_connection(const ScratchDatabase& database,
                                 quillet_policy::model::Policy policy) {
  auto config = database.config();
  config.policy = std::move(policy);
  must(shared_.store->save_connection(config, database.password()));
}

// With the clock held at T and 30 seconds skipped, this gives T + 30 s however much real time
// passes. held_at_ is loaded once, so that a change between the comparison and its use can't mix
// two values.
std::chrono::steady_clock::time_point AgentServer::now() const {
  const auto held = held_at_.load();
  return (held != not_held ? held : std::chrono::steady_clock::now()) + skipped_.load();
}

// Skipped time survives both holding and letting go. The server is told after the store, so that
// it reads the new time.
void AgentServer::hold_clock(bool held) {
  held_at_ = held ? std::chrono::steady_clock::now() : not_held;
  handle_.clock_changed();
}

// Skips add up: 10 seconds and then 5 put the clock 15 ahead, held or not.
void AgentServer::skip(std::chrono::seconds time) {
  skipped_ = skipped_.load() + time;
  handle_.clock_changed();
}

RawClient::RawClient(std::uint16_t port, std::optional<int> receive_buffer)
    : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
  const linger reset_on_close{1, 0};  // Thousands of short connections must leave no ports waiting.
  setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, &reset_on_close, sizeof reset_on_close);
  // Before connecting, since the window is agreed on then.
  if (receive_buffer) {
    setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &*receive_buffer, sizeof *receive_buffer);
  }
  const sockaddr_in address{AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}};
  int error = 0;
  if (connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
  }
  // A signal (the fuzzer's timers, say) leaves the connection to finish in the background.
  if (error == EINTR) {
    // Calling connect again wouldn't give the outcome of the first attempt. The socket turns
    // writable once that is settled, and SO_ERROR then replaces EINTR with the result, 0 for
    // success.
    pollfd writable{.fd = socket_.get(), .events = POLLOUT};
    while (poll(&writable, 1, -1) < 0 && errno == EINTR) continue;
    socklen_t size = sizeof error;
    getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &size);
  }
  if (error != 0)
    base::fatal(fmt::format("can't reach the agent server: {}", std::strerror(error)));
}

std::string RawClient::open_session(AgentServer& server) {
  return open_session(must(server.shared().store->create_agent_token("raw")).secret);
}

// Returns the authorization and session lines, each with its line ending, ready to pass as the
// headers of later posts.
std::string RawClient::open_session(std::string_view secret) {
  const std::string authorization = fmt::format("Authorization: Bearer {}\r\n", secret);
  const std::string response =
      post(authorization, R"({"jsonrpc":"2.0","id":0,"method":"initialize",)"
                          R"("params":{"protocolVersion":"2025-03-26"}})");
  const std::size_t start = response.find("Mcp-Session-Id");
  return authorization + response.substr(start, response.find('\n', start) + 1 - start);
}

// The headers must be empty or whole lines ending in \r\n, since Content-Length follows them
// directly.
void RawClient::send_post(std::string_view headers, std::string_view body) {
  send(
      fmt::format("POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                  "{}Content-Length: {}\r\n\r\n{}",
                  headers, body.size(), body));
}

// Reads the head, then as much body as Content-Length announces. Without that header, as in a
// stream, it returns the head and whatever came along with it.
std::string RawClient::post(std::string_view headers, std::string_view body) {
  send_post(headers, body);
  std::string response;
  while (!response.contains("\r\n\r\n") && receive(response)) continue;
  constexpr std::string_view length_header = "Content-Length: ";
  // If the server hung up before the head was complete, npos + 4 wraps round to 3, so no length is
  // looked up and the partial response is returned.
  const std::size_t body_start = response.find("\r\n\r\n") + 4;
  if (const std::size_t found = response.find(length_header); found < body_start) {
    // A head of 100 bytes, blank line included, with a length of 20 means reading until 120 bytes
    // are in.
    const std::size_t end = body_start + std::atoi(&response[found + length_header.size()]);
    while (response.size() < end && receive(response)) continue;
  }
  return response;
}

// Reads a chunked response up to its empty last chunk, or to a hangup. The chunk sizes stay in
// what it returns.
std::string RawClient::post_to_end(std::string_view headers, std::string_view body) {
  std::string response = post(headers, body);
  if (!response.substr(0, response.find("\r\n\r\n")).contains("Transfer-Encoding: chunked")) {
    return response;
  }
  while (!response.ends_with("\r\n0\r\n\r\n") && receive(response)) continue;
  return response;
}

void RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // ends the whole test process.
    const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // The server hung up, which tests see in what they receive.
    bytes.remove_prefix(sent);
  }
}

// Ends the sending side and reads until the server closes too, so that the reset sent on close
// can't cut an exchange short.
void RawClient::finish() {
  shutdown(socket_.get(), SHUT_WR);
  for (std::string ignored; receive(ignored);) ignored.clear();
}

// Like finish(), but returns at the head of an event stream, which may stay open with nothing more
// to read.
void RawClient::finish_or_leave_stream() {
  shutdown(socket_.get(), SHUT_WR);
  std::string received;
  while (receive(received)) {
    const std::size_t head_end = received.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    std::string head = received.substr(0, head_end);
    // Header names may come in any case.
    for (char& c : head) c = base::ascii::to_lower(c);
    if (head.contains("content-type: text/event-stream")) return;
    received.erase(0, head_end + 4);
  }
}

RawClient::Rest RawClient::read_to_end() {
  Rest rest;
  errno = 0;  // A hangup that is no reset leaves it so.
  while (receive(rest.bytes)) continue;
  // receive() returns false for a hangup and an error alike; the errno it leaves tells them apart.
  rest.reset = errno == ECONNRESET;
  return rest;
}

// Polls without reading, so data still unread neither hides the hangup nor gets used up.
bool RawClient::hangs_up_within(std::chrono::milliseconds limit) {
  const auto give_up_at = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Worked out afresh each round, so that signals don't stretch the limit. Less than a whole
    // millisecond rounds down to 0 and counts as time up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up_at - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{.fd = socket_.get(), .events = POLLRDHUP};
    const int ready = poll(&watched, 1, static_cast<int>(left.count()));
    if (ready > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Linux doubles the size asked for, so this can report 16384 after a request for 8192.
int RawClient::receive_buffer() const {
  int size = 0;
  socklen_t length = sizeof size;
  getsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &size, &length);
  return size;
}

// Blocks until bytes arrive and appends them, so callers can gather a response over several calls.
bool RawClient::receive(std::string& into) {
  char buffer[64 * 1024];
  ssize_t size = 0;
  do {
    size = recv(socket_.get(), buffer, sizeof buffer, 0);
  } while (size < 0 && errno == EINTR);
  if (size > 0) into.append(buffer, size);
  return size > 0;
}

// The connection that opens the session closes at once; the session lives on in the header lines
// kept here.
QueryAgent::QueryAgent(AgentServer& server)
    : server_(server), session_(RawClient(server.handle().port()).open_session(server)) {}

QueryAgent::Told QueryAgent::query(const std::string& connection, const std::string& sql) {
  return call("query", nlohmann::json{{"connection", connection}, {"sql", sql}}.dump());
}

QueryAgent::Told QueryAgent::call(std::string_view tool, const std::string& arguments) {
  using Json = nlohmann::json;
  const Json call{{"jsonrpc", "2.0"},
                  {"id", 1},
                  {"method", "tools/call"},
                  {"params", {{"name", tool}, {"arguments", Json::parse(arguments)}}}};
  const std::string response = RawClient(server_.handle().port()).post(session_, call.dump());
  std::string body = response.substr(response.find("\r\n\r\n") + 4);
  // In an event stream the JSON is the rest of the first data line. With the marker at 10 and the
  // newline at 40, that is 24 bytes from 16 on.
  if (const std::size_t data = body.find("data: "); data != std::string::npos) {
    body = body.substr(data + 6, body.find('\n', data) - data - 6);
  }
  // Parsing without exceptions turns a body that isn't JSON into a discarded value, which contains
  // nothing and so is told as Protocol, as a JSON-RPC error is.
  const Json answer = Json::parse(body, nullptr, false);
  if (!answer.contains("result")) return {Told::Kind::Protocol, body};
  const Json& result = answer["result"];
  return {result["isError"] ? Told::Kind::Error : Told::Kind::Results,
          result["content"][0]["text"]};
}

}  // namespace test
