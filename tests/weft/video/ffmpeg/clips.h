// Media that the tests make with the ffmpeg program.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "weft/video/player.h"

namespace weft::video::clips {

/// A socket listening on a free port of the loopback interface, for the tests' HTTP servers; the
/// caller closes it.
struct Listener {
  int socket = -1;
  std::uint16_t port = 0;
};
/// Fails the test where it can't listen.
Listener listen_on_loopback();
/// A request's head from a connection, up to the blank line that ends it, or what came before the
/// peer hung up.
std::string read_request(int connection);
/// Sends all of `bytes` on a connection, or as much as the peer takes before it hangs up.
void send_all(int connection, std::string_view bytes);

/// Waits up to 10 s, as a window would across frames, for what a player's thread does.
template <class Done>
bool eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

/// Takes frames, as frames of a window would, until the one shown at `time` comes, or the one
/// at `last`, the time of the clip's last frame.
std::optional<std::expected<PlayerFrame, std::string>> frame_at(Player& player, double time,
                                                                double last = 1.96);

/// Runs the ffmpeg program quietly, failing the test if it fails; the caller quotes the arguments.
void run_ffmpeg(const std::string& arguments);

/// A suite over two clips made once for it in a folder of its own. `bars`: 96 × 16 pixels, 25
/// frames a second for 2 seconds, lossless; frame n shows n in six bars of 16 pixels, the highest
/// bit first, white for 1. `turned`: the same frames with a display matrix that turns them a
/// quarter.
class BarsSuite : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static std::string bars() { return *folder_ / "bars.mp4"; }
  static std::string turned() { return *folder_ / "turned.mp4"; }

  static ::test::TempDir* folder_;
};

}  // namespace weft::video::clips
