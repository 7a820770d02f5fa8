/*
 * Gives the updater's tests a small HTTP server on a thread of its own, and builders for signed
 * folders and manifests. A test registers bodies with serve and passes url to the client; run
 * accepts a connection, and answer reads the request, counts it and sends the body. The routes and
 * counts are shared between the test's thread and the server's, so both are used under one mutex.
 * Builders write their content first and sign last, because a signature covers what is there when
 * it is made.
 */
#include "quillet_update/fixtures.h"

#include <cstdlib>
#include <filesystem>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"

namespace update_test {

namespace fs = std::filesystem;
using namespace quillet_update;

// Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
// back, so tests running side by side don't collide. The thread starts last because run needs the
// listening socket.
HttpServer::HttpServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    std::abort();
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

// The flag is set before the shutdown, which wakes the poll in run, so the loop sees it at its
// next turn. The socket is closed only after the join; otherwise its number could be reused while
// the thread still polls it.
HttpServer::~HttpServer() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  thread_.join();
  close(listener_);
}

// A second call for a path replaces its route but keeps its count, so a later body given then is
// sent from the next request on if the path was already asked for.
void HttpServer::serve(const std::string& path, std::string body, bool chunked,
                       std::optional<std::string> later) {
  const std::lock_guard lock(mutex_);
  routes_[path] = {std::move(body), chunked, std::move(later)};
}

std::string HttpServer::url(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

int HttpServer::requests(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

void HttpServer::run() {
  while (!stopping_) {
    pollfd fd{listener_, POLLIN, 0};
    // The timeout of 100 ms bounds how long the loop goes without looking at the flag.
    if (poll(&fd, 1, 100) <= 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    close(connection);
  }
}

void HttpServer::answer(int connection) {
  std::string request;
  char buffer[4096];
  // Reads up to the blank line that ends the headers; a body in the request isn't expected. A
  // client that hangs up earlier gets no answer and isn't counted.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // For "GET /small HTTP/1.1" start is 4, and the path runs up to the next space: "/small".
  const std::size_t start = request.find(' ') + 1;
  const std::string path = request.substr(start, request.find(' ', start) - start);
  Route route;
  bool found = false;
  {
    const std::lock_guard lock(mutex_);
    // Counted before the lookup, so requests that end in a 404 count too.
    const int count = ++counts_[path];
    if (const auto at = routes_.find(path); at != routes_.end()) {
      // The route is copied under the lock, and the sending happens after its release, so a slow
      // client doesn't block serve or requests.
      route = at->second;
      if (count > 1 && route.later) route.body = *route.later;
      found = true;
    }
  }
  const auto send_all = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      // One send may take only part of the bytes. A client that stops at its size limit closes the
      // connection, and without MSG_NOSIGNAL the next send could end the whole test process with
      // SIGPIPE.
      const ssize_t sent = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  };
  if (!found) {
    send_all("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  if (!route.chunked) {
    send_all(fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                         route.body.size()));
    send_all(route.body);
    return;
  }
  send_all("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
  std::string_view body = route.body;
  while (!body.empty()) {
    // Each chunk has its length in hex before it: 16384 bytes are announced as 4000, and a body of
    // 2 MiB takes 128 chunks.
    const std::string_view chunk = body.substr(0, 16384);
    body.remove_prefix(chunk.size());
    if (!send_all(fmt::format("{:x}\r\n", chunk.size())) || !send_all(chunk) || !send_all("\r\n"))
      return;
  }
  // The chunk of length zero marks the end of the body; without it the client would take the
  // answer as cut short.
  send_all("0\r\n\r\n");
}

std::vector<format::PublicKey> Keys::list() const {
  return must(format::PublicKey::parse_list(pair.public_key + "\n"));
}

// A failed read marks the test as failed but lets it go on with an empty text.
std::string read(const std::string& path) {
  auto text = base::read_file(path);
  if (!text) {
    ADD_FAILURE() << text.error().message();
    return "";
  }
  return *text;
}

// The mode is set by chmod after writing, so the umask doesn't narrow it.
void write(const std::string& path, const std::string& text, unsigned mode) {
  fs::create_directories(fs::path(path).parent_path());
  if (!base::write_file(path, text)) std::abort();
  chmod(path.c_str(), mode);
}

std::string small_folder(const std::string& parent, const std::string& version, const Keys& keys,
                         const std::string& program) {
  const std::string folder = parent + "/quillet";
  write(folder + "/bin/quillet",
        program.empty() ? "#!/bin/sh\necho " + version + "\n" : read(program), 0755);
  write(folder + "/lib/quillet/x.so", "module of " + version);
  write(folder + "/share/doc/readme", "Quillet " + version + "\n");
  must(release::sign_folder(folder, "quillet", version, keys.pair.secret));
  return folder;
}

std::string manifest_for(const std::string& zip, const std::string& version,
                         const std::string& archive_url, const Keys& keys,
                         const nlohmann::json& changes) {
  release::ReleaseOptions options{.version = version,
                                  .archive_url = archive_url,
                                  .secret = keys.pair.secret,
                                  .published_at = "2026-12-01T00:00:00Z"};
  nlohmann::json manifest = must(release::manifest_of(options, zip));
  // A bare {} from a caller becomes a null value, which update would throw on, hence the check.
  // Members are replaced after size and digest were taken from the archive, so a test can make
  // them disagree with it.
  if (changes.is_object()) manifest.update(changes);
  return must(release::signed_manifest(manifest, keys.pair.secret));
}

}  // namespace update_test
