/*
 * Drives players through opening, clock, seeking, picture hand-over and failure. Opening goes on
 * in the background, so the tests first wait for a player to leave Loading, then poll for the
 * frame of a time and read its samples through one view that hides whether the picture was
 * converted or kept as decoded. Clock times are plain numbers the tests pass in, so the clock
 * checks don't depend on how fast the machine runs. Environment variables and offered layouts are
 * put in place before the player they are meant for is opened.
 */
#include "weft/video/player.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

using clips::eventually;
using clips::frame_at;

/// The planes of a picture, whichever way it came: converted to NV12, or as it was decoded.
struct Planes {
  // Keeps pointers into the picture and copies nothing, so the picture must outlive this view.
  // Just one of `frame` and `buffer` is set, and the readers choose by it.
  explicit Planes(const Picture& picture) {
    if (const auto* bytes = std::get_if<ByteFrame>(&picture)) {
      EXPECT_TRUE(bytes->nv12);
      // NV12 has one Cb and Cr pair for four luma samples: 1536 bytes of luma at 96 × 16 go with
      // 768 of chroma.
      EXPECT_EQ(bytes->plane1.size(), bytes->plane0.size() / 2);
      width = bytes->width;
      height = bytes->height;
      frame = bytes;
    } else {
      buffer = &std::get<PixelBuffer>(picture);
      width = buffer->width;
      height = buffer->height;
    }
  }

  uint8_t luma(uint32_t x, uint32_t y) const {
    return frame ? frame->plane0.at(size_t{y} * width + x) : sample(0, x, y);
  }
  /// Cb, or Cr for `plane` 2, of the 2 × 2 block at x, y.
  uint8_t chroma(int plane, uint32_t x, uint32_t y) const {
    // Here x and y count blocks, not pixels. Each pair takes two bytes, Cb first, so plane 2 reads
    // one byte further than plane 1.
    return frame ? frame->plane1.at((size_t{y} * (width / 2) + x) * 2 + (plane - 1))
                 : sample(plane, x, y);
  }

  uint32_t width = 0;
  uint32_t height = 0;
  const ByteFrame* frame = nullptr;
  const PixelBuffer* buffer = nullptr;

 private:
  uint8_t sample(int plane, uint32_t x, uint32_t y) const {
    // Rows may be padded, so the step from one to the next is the plane's own pitch and not its
    // width.
    const PlaneRows& rows = buffer->planes.at(plane);
    return static_cast<uint8_t>(buffer->memory[rows.offset + size_t{y} * rows.bytes_per_row + x]);
  }
};

class Playing : public clips::BarsSuite {
 protected:
  // Returns once opening has ended, well or badly, so a caller that needs a playable item checks
  // for Ready. Null means that play itself refused the path.
  std::unique_ptr<Player> open(const std::string& path) {
    auto made = media->play(Path{path}, {}, false);
    EXPECT_TRUE(made) << made.error();
    if (!made) return nullptr;
    EXPECT_TRUE(eventually([&] { return (*made)->item().status != Status::Loading; }));
    return std::move(*made);
  }

  /// The bars of the frame shown at `time`, read from its luma plane.
  static std::string bars_at(Player& player, double time, double* shown = nullptr) {
    const auto taken = frame_at(player, time);
    // Timeouts and errors come back as text in place of the bits, so a failed comparison prints
    // the reason.
    if (!taken) return "none";
    if (!*taken) return (*taken).error();
    // Points into `taken`, which lives until the function returns.
    const Planes frame((*taken)->picture);
    if (shown != nullptr) *shown = (*taken)->time;
    std::string bits;
    for (uint32_t bar = 0; bar < 6; ++bar)
      bits += frame.luma(bar * 16 + 8, frame.height / 2) > 128 ? '1' : '0';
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
  // From here media time 0 is tied to clock time 100, so 101 is one second in, where frame 25
  // begins.
  player->set_rate(1, 100);
  EXPECT_DOUBLE_EQ(player->current_time(101), 1);
  double shown = 0;
  EXPECT_EQ(bars_at(*player, player->current_time(101), &shown), "011001");
  EXPECT_DOUBLE_EQ(shown, 1);
  // Frame 25 lasts from 1.0 to 1.04 and was already taken, so 1.01 brings nothing.
  EXPECT_FALSE(player->take_frame(1.01)) << "nothing new within a frame";

  // The new rate counts on from where the clock stood: 1 s at 101, then 0.25 × 2 more gives 1.5 s
  // at 101.25. At 105 the sum would be 9 s, which is held to the clip's 2 s.
  player->set_rate(2, 101);
  EXPECT_DOUBLE_EQ(player->current_time(101.25), 1.5);
  EXPECT_EQ(player->current_time(105), 2) << "the clock stops at the end";
  EXPECT_EQ(player->rate(105), 0);
  // Asked after the check at 105, yet still 2: the rate follows from the time passed in, and
  // asking about the end doesn't stop the player for good.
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
    // For 0.3 s the frame is 7, as 0.3 × 25 = 7.5, shown from 0.28 s.
    player->seek(c.to, 50);
    // Ten seconds on, the clock hasn't moved from the target.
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
  // Both 1.0 here and 1.02 for the decode below fall in frame 25, so the two pictures compared are
  // the same one.
  const auto taken = frame_at(*player, 1.0);
  ASSERT_TRUE(taken && *taken);
  const Planes buffer((*taken)->picture);
  EXPECT_EQ(buffer.width, 96) << "the decoded picture itself is not turned";

  // Where the surface's shader reads each shown pixel, against the picture turned on the CPU.
  const auto cpu = media->decode(Path{turned()}, {}, 1.02);
  ASSERT_TRUE(cpu);
  const ByteFrame& shown = cpu->frame;
  ASSERT_EQ(shown.width, 16);
  int differ = 0;
  for (uint32_t y = 0; y < shown.height; ++y) {
    for (uint32_t x = 0; x < shown.width; ++x) {
      // Takes the pixel's centre relative to the middle of the shown picture, applies the matrix,
      // and moves to the middle of the decoded one. Across the 16 columns vx runs from -7.5 to
      // 7.5, which a quarter turn maps to decoded rows 0.5 to 15.5, cut to 0 to 15. Without the
      // half pixel, some would land one past the edge.
      const double vx = x + 0.5 - shown.width / 2.0;
      const double vy = y + 0.5 - shown.height / 2.0;
      const auto bx = static_cast<uint32_t>(orient.a * vx + orient.b * vy + buffer.width / 2.0);
      const auto by = static_cast<uint32_t>(orient.c * vx + orient.d * vy + buffer.height / 2.0);
      // One side is luma and the other green, so only black against white is compared, not the
      // values.
      const bool ours = buffer.luma(bx, by) > 128;
      const bool theirs = shown.plane0.at((size_t{y} * shown.width + x) * 4 + 1) > 128;
      differ += ours != theirs ? 1 : 0;
    }
  }
  EXPECT_EQ(differ, 0);
}

// The decoder's own pictures go to the surface as they lie, in whole pages that a GPU can read in
// place, unless the environment asks for them to be converted on the CPU; both carry the same
// samples.
TEST_F(Playing, HandsOverPicturesAsTheyWereDecodedUnlessAskedToConvert) {
  const auto decoded = open(bars());
  const auto taken = frame_at(*decoded, 1.0);
  ASSERT_TRUE(taken && *taken);
  const auto* buffer = std::get_if<PixelBuffer>(&(*taken)->picture);
  ASSERT_TRUE(buffer) << "not converted";
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->memory.data()) % page, 0);
  EXPECT_EQ(buffer->memory.size() % page, 0);
  EXPECT_FALSE(buffer->full_range);
  EXPECT_FALSE(buffer->matrix_709) << "16 lines high, untagged: BT.601";
  NativeSurface surface;
  EXPECT_EQ(surface.push_buffer(*buffer, 1), std::nullopt);

  // Set just while the second player opens, so players opened later don't inherit it. The first
  // player has handed over its picture by then.
  setenv("WEFT_VIDEO_CPU_CONVERT", "1", 1);
  const auto converting = open(bars());
  unsetenv("WEFT_VIDEO_CPU_CONVERT");
  const auto again = frame_at(*converting, 1.0);
  ASSERT_TRUE(again && *again);
  ASSERT_TRUE(std::holds_alternative<ByteFrame>((*again)->picture)) << "converted";

  const Planes ours((*taken)->picture);
  const Planes theirs((*again)->picture);
  ASSERT_EQ(ours.width, theirs.width);
  ASSERT_EQ(ours.height, theirs.height);
  int differ = 0;
  for (uint32_t y = 0; y < ours.height; ++y) {
    for (uint32_t x = 0; x < ours.width; ++x) {
      differ += ours.luma(x, y) != theirs.luma(x, y) ? 1 : 0;
      // Chroma has one sample for each 2 × 2 block, so it is compared once per block, at the even
      // pixels.
      if (x % 2 == 0 && y % 2 == 0) {
        for (const int plane : {1, 2}) {
          differ += ours.chroma(plane, x / 2, y / 2) != theirs.chroma(plane, x / 2, y / 2) ? 1 : 0;
        }
      }
    }
  }
  EXPECT_EQ(differ, 0);
}

// Where the GPU offers a layout for the picture's size, the decoder writes each plane's rows as far
// apart as it says, from offsets on its multiples; where the decoder could not write rows so, or
// nothing is offered, the pool keeps its own.
TEST_F(Playing, LaysOutPicturesAsTheGpuOffersWhereTheDecoderCanWriteThem) {
  struct Case {
    const char* name;
    std::optional<PlanarLayout> offered;
    bool followed;
  };
  // A 96 pixel wide picture needs 96 bytes a row for luma and 48 for each chroma plane. Pitches of
  // 256 and 128 hold that; 64 and 32 don't, so the second offer must be turned down.
  const Case cases[] = {
      {"as offered", PlanarLayout{{256, 128, 128}, {4096, 1024, 1024}, 512}, true},
      {"rows shorter than the decoder writes", PlanarLayout{{64, 32, 32}, {1024, 256, 256}, 16},
       false},
      {"none", std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    std::mutex mutex;
    const auto layouts =
        std::make_shared<const PlanarLayouts>([&](uint32_t width, uint32_t height) {
          // The callback may run on a player's thread while the test reads `asked`, so both sides
          // take the lock.
          const std::lock_guard lock(mutex);
          asked.emplace_back(width, height);
          return c.offered;
        });
    // Offered before the player opens, so that the layout is known when its first pictures are
    // allocated.
    offer_planar_layouts(layouts);
    const auto decoded = open(bars());
    const auto taken = frame_at(*decoded, 1.0);
    ASSERT_TRUE(taken && *taken) << c.name;
    const auto* buffer = std::get_if<PixelBuffer>(&(*taken)->picture);
    ASSERT_TRUE(buffer) << c.name;
    {
      const std::lock_guard lock(mutex);
      ASSERT_FALSE(asked.empty()) << c.name;
      EXPECT_EQ(asked.front(), (std::pair<uint32_t, uint32_t>{96, 16})) << c.name;
      // The count is checked only for an offer that is followed; the other cases leave open how
      // often the size is asked for.
      if (c.followed) {
        EXPECT_EQ(asked.size(), 1U) << c.name << ": once for its size";
      }
    }
    for (size_t plane = 0; plane < 3; ++plane) {
      const PlaneRows& rows = buffer->planes[plane];
      if (c.followed) {
        EXPECT_EQ(rows.bytes_per_row, c.offered->row_pitch[plane]) << c.name << ", " << plane;
        // The offsets themselves are left to the pool, which only has to start each plane on a
        // multiple of the alignment.
        EXPECT_EQ(rows.offset % c.offered->alignment, 0U) << c.name << ", " << plane;
      } else {
        // These are the pool's own pitches for rows of 96 and 48 bytes.
        EXPECT_EQ(rows.bytes_per_row, plane == 0 ? 128U : 64U) << c.name << ", " << plane;
      }
    }
    NativeSurface surface;
    EXPECT_EQ(surface.push_buffer(*buffer, 1), std::nullopt) << c.name;
  }
}

TEST_F(Playing, FailsWithTheLibrarysText) {
  const std::string missing = *folder_ / "missing.mp4";
  EXPECT_EQ(media->play(Path{missing}, {}, false).error(), "no such file: " + missing);

  const std::string empty = *folder_ / "empty.mp4";
  std::ofstream(empty).flush();
  // Unlike a missing file, an empty one gets a player: play succeeds and the failure shows later,
  // in the item's status and error.
  const auto player = open(empty);
  EXPECT_EQ(player->item().status, Status::Failed);
  EXPECT_THAT(player->item().error, testing::StartsWith(empty + ": "));

  // Missing sound is also found only while opening, so the error is read from the item after the
  // wait.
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

  // Nothing calls accept, but the kernel completes the connection from the listen queue, so the
  // request goes out and the open is left waiting for a reply.
  auto player = media->play(Url{url}, {}, false);
  ASSERT_TRUE(player);
  // Gives the player time to connect and block, so that the drop meets an open in progress.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ((*player)->item().status, Status::Loading);
  // The server never answers while the listener is open: a drop that waited for the open would
  // never come back.
  player->reset();
  close(listener);
}

}  // namespace
}  // namespace weft::video
