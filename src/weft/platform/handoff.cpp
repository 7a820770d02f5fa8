#include "weft/platform/handoff.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/folders.h"
#include "base/utf8.h"

namespace weft::platform::handoff {
namespace {

constexpr std::string_view kGreeting = "weft-handoff 1\n";
constexpr std::string_view kUrl = "url ";
constexpr std::string_view kEnd = "end\n";
constexpr std::string_view kTaken = "ok\n";
constexpr std::size_t kMaxMessage =
    kGreeting.size() + kEnd.size() + kMaxUrls * (kUrl.size() + kMaxUrlBytes + 1);
/// How long a peer has to say everything: the starts that write to the running instance, all
/// together in one `take`, and a running instance that is busy, to answer.
constexpr std::chrono::milliseconds kPeerPatience{500};
constexpr std::chrono::milliseconds kInstancePatience{1500};

std::string os_error(std::string_view what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

/// A key names a file, so it keeps to letters, digits and a few marks.
std::optional<std::string> socket_path(std::string_view key) {
  const auto folder = base::environment_variable("XDG_RUNTIME_DIR");
  if (!folder || folder->empty() || key.empty()) return std::nullopt;
  std::string name;
  for (const char c : key) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  std::string path = *folder + "/" + name + ".instance";
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
  return path;
}

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{.sun_family = AF_UNIX};
  path.copy(address.sun_path, path.size());
  return address;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

using Clock = std::chrono::steady_clock;

/// Reads until the peer closes its end, `limit` is passed, or `deadline` has come: a peer that
/// trickles its bytes gets no more time than one that says nothing.
std::optional<std::string> read_all(int fd, std::size_t limit, Clock::time_point deadline) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd watch{.fd = fd, .events = POLLIN};
    if (left <= 0 || ::poll(&watch, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > limit) return std::nullopt;
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

enum class Offer { Taken, NobodyThere };

/// Hands the message to whoever listens at `path`.
std::expected<Offer, std::string> offer(const std::string& path, const Message& message) {
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::unexpected(os_error("socket"));
  const sockaddr_un address = address_of(path);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) return Offer::NobodyThere;
    return std::unexpected(os_error("connect"));
  }
  if (!same_user(socket.get()))
    return std::unexpected("the running instance belongs to another user");
  if (!write_all(socket.get(), encode(message)) || ::shutdown(socket.get(), SHUT_WR) != 0)
    return std::unexpected(os_error("send"));
  const auto answer = read_all(socket.get(), kTaken.size(), Clock::now() + kInstancePatience);
  if (answer != kTaken) return std::unexpected("the running instance did not answer");
  return Offer::Taken;
}

std::expected<std::optional<Listener>, std::string> listen_at(const std::string& path) {
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return std::unexpected(os_error("socket"));
  const sockaddr_un address = address_of(path);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EADDRINUSE) return std::optional<Listener>();
    return std::unexpected(os_error("bind"));
  }
  if (::listen(socket.get(), 8) != 0) return std::unexpected(os_error("listen"));
  return std::optional<Listener>(Listener(socket.release(), path));
}

}  // namespace

std::string encode(const Message& message) {
  std::string bytes(kGreeting);
  for (const std::string& url : message.urls) bytes.append(kUrl).append(url).append("\n");
  return bytes.append(kEnd);
}

std::expected<Message, std::string> decode(std::string_view bytes) {
  if (bytes.size() > kMaxMessage) return std::unexpected("the message is too long");
  if (!base::utf8::is_valid(bytes)) return std::unexpected("the message is not UTF-8");
  if (!bytes.starts_with(kGreeting)) return std::unexpected("the message has no greeting");
  bytes.remove_prefix(kGreeting.size());
  Message message;
  while (bytes != kEnd) {
    const std::size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos || !bytes.starts_with(kUrl))
      return std::unexpected("the message is cut short or garbled");
    const std::string_view url = bytes.substr(kUrl.size(), newline - kUrl.size());
    if (url.empty() || url.size() > kMaxUrlBytes)
      return std::unexpected("a URL is empty or too long");
    if (std::ranges::any_of(
            url, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
      return std::unexpected("a URL holds a control character");
    if (message.urls.size() == kMaxUrls) return std::unexpected("the message has too many URLs");
    message.urls.emplace_back(url);
    bytes.remove_prefix(newline + 1);
  }
  return message;
}

Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Listener& Listener::operator=(Listener&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(path_, other.path_);
  return *this;
}

Listener::~Listener() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

std::vector<Message> Listener::take() {
  std::vector<Message> messages;
  // Starts that connect after the deadline wait in the backlog for the next call.
  const Clock::time_point deadline = Clock::now() + kPeerPatience;
  while (Clock::now() < deadline) {
    Fd peer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0) break;
    if (!same_user(peer.get())) continue;
    const auto bytes = read_all(peer.get(), kMaxMessage, deadline);
    if (!bytes) continue;
    if (auto message = decode(*bytes)) {
      write_all(peer.get(), kTaken);
      messages.push_back(std::move(*message));
    }
  }
  return messages;
}

std::expected<Claim, std::string> claim(std::string_view key, const Message& message) {
  const auto path = socket_path(key);
  if (!path) return std::unexpected("there is no runtime folder to meet the running instance in");
  // Two starts at once must not both clear the place and listen.
  const Fd lock(::open((*path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX) != 0) return std::unexpected(os_error("lock"));
  // A second try covers a first start that binds between our offer and our bind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto offered = offer(*path, message);
    if (!offered) return std::unexpected(offered.error());
    if (*offered == Offer::Taken) return HandedOff{};
    // Nobody listens: what is there was left by an instance that died.
    ::unlink(path->c_str());
    auto listening = listen_at(*path);
    if (!listening) return std::unexpected(listening.error());
    if (*listening) return Claim(std::move(**listening));
  }
  return std::unexpected("another start keeps taking the instance's place");
}

}  // namespace weft::platform::handoff
