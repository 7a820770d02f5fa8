/*
 * Gives the ffmpeg tests their clips, loopback sockets and waits. A suite's two clips are made
 * once, and the second is copied from the first, so the order of the two ffmpeg runs matters. The
 * socket helpers make blocking calls and loop until a whole request or buffer has passed, while
 * the frame helper polls a player against a deadline.
 */
#include "clips.h"

#include <cstdlib>
#include <utility>

#include <netinet/in.h>
#include <sys/socket.h>

namespace weft::video::clips {

Listener listen_on_loopback() {
  Listener listener{.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  // The port stays 0, which makes bind pick a free one; getsockname writes the choice back into
  // this struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(listener.socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener.socket, 8), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener.socket, reinterpret_cast<sockaddr*>(&address), &length);
  listener.port = ntohs(address.sin_port);
  return listener;
}

std::string read_request(int connection) {
  std::string request;
  char chunk[4096];
  // Searches everything read so far, so a blank line split across two reads is still found.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t read = ::recv(connection, chunk, sizeof chunk, 0);
    if (read <= 0) break;
    request.append(chunk, static_cast<std::size_t>(read));
  }
  return request;
}

void send_all(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL a peer that hung up would raise SIGPIPE and end the test process.
    const ssize_t wrote = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (wrote <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

std::optional<std::expected<PlayerFrame, std::string>> frame_at(Player& player, double time,
                                                                double last) {
  std::optional<std::expected<PlayerFrame, std::string>> taken;
  const bool came = eventually([&] {
    if (auto next = player.take_frame(time)) taken = std::move(next);
    // An error ends the wait too. For time 1.02 the frame at 0.96 is passed over and the one at
    // 1.0 taken, as 1.04 > 1.02.
    return taken && (!*taken || (*taken)->time + 0.04 > time || time >= last);
  });
  return came ? std::move(taken) : std::nullopt;
}

void run_ffmpeg(const std::string& arguments) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -y " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

::test::TempDir* BarsSuite::folder_ = nullptr;

void BarsSuite::SetUpTestSuite() {
  folder_ = new ::test::TempDir();
  // Bar X/16 shows bit 5 - X/16 of the frame number N: frame 25 gives 011001.
  run_ffmpeg(
      "-f lavfi -i \"nullsrc=s=96x16:r=25:d=2,format=gray,"
      "geq=lum='255*mod(floor(N/pow(2\\,5-floor(X/16)))\\,2)'\" "
      "-c:v libx264 -qp 0 -pix_fmt yuv420p '" +
      bars() + "'");
  run_ffmpeg("-i '" + bars() + "' -c copy -metadata:s:v:0 rotate=90 '" + turned() + "'");
}

void BarsSuite::TearDownTestSuite() {
  delete folder_;
  folder_ = nullptr;
}

}  // namespace weft::video::clips
