#include "weft/video/player.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "clips.h"
#include "support/environment.h"
#include "weft/video/library.h"

namespace weft::video {
namespace {

using namespace std::chrono_literals;
using Status = Player::Status;

/// Waits, as a window would across frames, for what the player's thread does.
template <class Done>
bool eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class Playing : public clips::BarsSuite {
 protected:
  std::unique_ptr<Player> open(const std::string& path) {
    auto made = media->play(Path{path}, {}, false);
    EXPECT_TRUE(made) << made.error();
    if (!made) return nullptr;
    EXPECT_TRUE(eventually([&] { return (*made)->item().status != Status::Loading; }));
    return std::move(*made);
  }

  /// Takes frames, as frames of a window would, until the one shown at `time` comes.
  static std::optional<std::expected<PlayerFrame, std::string>> frame_at(Player& player,
                                                                         double time) {
    std::optional<std::expected<PlayerFrame, std::string>> taken;
    const bool came = eventually([&] {
      if (auto next = player.take_frame(time)) taken = std::move(next);
      return taken && (!*taken || (*taken)->time + 0.04 > time || time >= 1.96);
    });
    return came ? std::move(taken) : std::nullopt;
  }

  /// The bars of the frame shown at `time`, read from its luma plane.
  static std::string bars_at(Player& player, double time, double* shown = nullptr) {
    const auto taken = frame_at(player, time);
    if (!taken) return "none";
    if (!*taken) return (*taken).error();
    const ByteFrame& frame = (*taken)->picture.frame;
    EXPECT_TRUE(frame.nv12);
    EXPECT_EQ(frame.plane1.size(), frame.plane0.size() / 2);
    if (shown != nullptr) *shown = (*taken)->time;
    std::string bits;
    for (uint32_t bar = 0; bar < 6; ++bar) {
      bits +=
          frame.plane0.at(size_t{frame.height / 2} * frame.width + bar * 16 + 8) > 128 ? '1' : '0';
    }
    return bits;
  }

  std::shared_ptr<Media> media = media_library();
};

TEST_F(Playing, ShowsTheFramesOfItsClock) {
  const auto player = open(bars());
  const Player::Item item = player->item();
  ASSERT_EQ(item.status, Status::Ready) << item.error;
  EXPECT_NEAR(item.meta.duration, 2, 0.05);
  EXPECT_EQ(item.meta.size, (PixelSize{96, 16}));
  EXPECT_EQ(item.orient, Orient{});

  EXPECT_EQ(bars_at(*player, player->current_time(100)), "000000") << "paused at the start";
  player->set_rate(1, 100);
  EXPECT_DOUBLE_EQ(player->current_time(101), 1);
  double shown = 0;
  EXPECT_EQ(bars_at(*player, player->current_time(101), &shown), "011001");
  EXPECT_DOUBLE_EQ(shown, 1);
  EXPECT_FALSE(player->take_frame(1.01)) << "nothing new within a frame";

  player->set_rate(2, 101);
  EXPECT_DOUBLE_EQ(player->current_time(101.25), 1.5);
  EXPECT_EQ(player->current_time(105), 2) << "the clock stops at the end";
  EXPECT_EQ(player->rate(105), 0);
  EXPECT_EQ(player->rate(101.25), 2);
}

TEST_F(Playing, SeeksExactly) {
  const auto player = open(bars());
  struct Case {
    double to;
    const char* bits;
    double shown;
  };
  // Frame 37 ends at 1.52, so 1.5 is within it; a seek to the end shows the last frame.
  for (const Case& c : {Case{1.5, "100101", 1.48}, Case{0.3, "000111", 0.28},
                        Case{1.02, "011001", 1.0}, Case{2, "110001", 1.96}}) {
    player->seek(c.to, 50);
    EXPECT_DOUBLE_EQ(player->current_time(60), std::min(c.to, 2.0)) << "paused after a seek";
    double shown = 0;
    EXPECT_EQ(bars_at(*player, c.to, &shown), c.bits) << c.to;
    EXPECT_NEAR(shown, c.shown, 1e-9) << c.to;
  }
}

TEST_F(Playing, TurnsOnTheGpuAsTheDisplayMatrixSays) {
  const auto player = open(turned());
  const Player::Item item = player->item();
  EXPECT_EQ(item.meta.size, (PixelSize{16, 96}));
  const Orient orient = item.orient;
  ASSERT_TRUE(orient.quarter_turn());
  const auto taken = frame_at(*player, 1.0);
  ASSERT_TRUE(taken && *taken);
  const ByteFrame& buffer = (*taken)->picture.frame;
  EXPECT_EQ(buffer.width, 96) << "the decoded picture itself is not turned";

  // Where the surface's shader reads each shown pixel, against the picture turned on the CPU.
  const auto cpu = media->decode(Path{turned()}, {}, 1.02);
  ASSERT_TRUE(cpu);
  const ByteFrame& shown = cpu->frame;
  ASSERT_EQ(shown.width, 16);
  int differ = 0;
  for (uint32_t y = 0; y < shown.height; ++y) {
    for (uint32_t x = 0; x < shown.width; ++x) {
      const double vx = x + 0.5 - shown.width / 2.0;
      const double vy = y + 0.5 - shown.height / 2.0;
      const auto bx = static_cast<uint32_t>(orient.a * vx + orient.b * vy + buffer.width / 2.0);
      const auto by = static_cast<uint32_t>(orient.c * vx + orient.d * vy + buffer.height / 2.0);
      const bool ours = buffer.plane0.at(size_t{by} * buffer.width + bx) > 128;
      const bool theirs = shown.plane0.at((size_t{y} * shown.width + x) * 4 + 1) > 128;
      differ += ours != theirs ? 1 : 0;
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST_F(Playing, FailsWithTheLibrarysText) {
  const std::string missing = *folder_ / "missing.mp4";
  EXPECT_EQ(media->play(Path{missing}, {}, false).error(), "no such file: " + missing);

  const std::string empty = *folder_ / "empty.mp4";
  std::ofstream(empty).flush();
  const auto player = open(empty);
  EXPECT_EQ(player->item().status, Status::Failed);
  EXPECT_THAT(player->item().error, testing::StartsWith(empty + ": "));

  auto audio = media->play(Path{bars()}, {}, true);
  ASSERT_TRUE(audio);
  ASSERT_TRUE(eventually([&] { return (*audio)->item().status != Status::Loading; }));
  EXPECT_EQ((*audio)->item().error,
            "no playable audio track (unreachable, or a format FFmpeg can't read)");
}

TEST_F(Playing, IsDroppedWhileItOpens) {
  // A server that takes the connection and never answers.
  const auto [listener, port] = clips::listen_on_loopback();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/clip.mp4";

  auto player = media->play(Url{url}, {}, false);
  ASSERT_TRUE(player);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ((*player)->item().status, Status::Loading);
  const auto before = std::chrono::steady_clock::now();
  player->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  close(listener);
}

}  // namespace
}  // namespace weft::video
