#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "weft/video/fake/fake_media.h"
#include "weft/video/shared.h"

namespace weft::video {
namespace {

using test::FakeMedia;
using testing::ElementsAre;

struct Element {
  explicit Element(bool audio = false)
      : video(std::make_shared<Shared>(Path{"bars.mp4"}, Headers{}, audio, media)) {
    surface->set_video(video);
  }

  SurfaceVideo::Pulled pull(double clock) { return *surface->pull_video(clock, wake); }
  uint8_t shown() const { return surface->latest_mirrored().frame->plane0[0]; }

  std::shared_ptr<FakeMedia> media = std::make_shared<FakeMedia>();
  std::shared_ptr<Shared> video;
  std::shared_ptr<NativeSurface> surface = std::make_shared<NativeSurface>();
  int wakes = 0;
  std::shared_ptr<live::Wake> wake = std::make_shared<live::Wake>([this] { ++wakes; });
};

TEST(VirtualClock, MovesThePosition) {
  struct Case {
    const char* name;
    Control control;
    std::vector<double> clocks;
    double time;
    bool playing;
    bool ended;
    uint64_t generation;
  };
  const Meta two_seconds{.duration = 2, .frame = 0.04};
  const std::vector<Case> cases{
      {"plays from the first clock",
       {.meta = two_seconds, .playing = true},
       {5, 6},
       1,
       true,
       false,
       0},
      {"at its rate",
       {.meta = two_seconds, .rate = 0.5, .playing = true},
       {5, 7},
       1,
       true,
       false,
       0},
      {"wraps when looping",
       {.meta = two_seconds, .playing = true, .looping = true},
       {0, 2.5},
       0.5,
       true,
       false,
       0},
      {"stops at the end", {.meta = two_seconds, .playing = true}, {0, 3}, 2, false, true, 1},
      {"a clock going back re-anchors",
       {.meta = two_seconds, .playing = true},
       {4, 4.5, 1, 1.25},
       0.75,
       true,
       false,
       0},
      {"a seek past the end lands on it",
       {.seek = 9, .meta = two_seconds},
       {0},
       2,
       false,
       false,
       0},
      {"a seek restarts the run",
       {.seek = 0.5, .meta = two_seconds, .time = 1.5, .playing = true},
       {3, 3.5},
       1,
       true,
       false,
       0},
      {"paused stays", {.meta = two_seconds, .time = 1.5}, {0, 9}, 1.5, false, false, 0},
  };
  for (Case c : cases) {
    for (const double clock : c.clocks) c.control.advance(clock);
    EXPECT_DOUBLE_EQ(c.control.time, c.time) << c.name;
    EXPECT_EQ(c.control.playing, c.playing) << c.name;
    EXPECT_EQ(c.control.ended, c.ended) << c.name;
    EXPECT_EQ(c.control.generation, c.generation) << c.name;
  }
}

TEST(VirtualClock, FindsTheFrameOfAPosition) {
  EXPECT_EQ(frame_at(0, 0.04, 2), (FrameAt{0, 0.02}));
  EXPECT_EQ(frame_at(1, 0.04, 2), (FrameAt{25, 1.02}));
  EXPECT_EQ(frame_at(0.0399999999, 0.04, 2), (FrameAt{1, 0.06})) << "within a millionth of a frame";
  EXPECT_EQ(frame_at(2, 0.04, 2), (FrameAt{49, 1.98})) << "the last frame";
  EXPECT_EQ(frame_at(-1, 0.04, 2), (FrameAt{0, 0.02}));
  EXPECT_EQ(frame_at(0, 0.04, 0.01), (FrameAt{0, 0.01})) << "within the duration";
}

TEST(Video, PullsTheFrameOfTheClockOnce) {
  Element element;
  element.video->set_playing(true);
  EXPECT_TRUE(element.pull(10).wants_frame);
  EXPECT_EQ(element.shown(), 0);
  element.pull(10);
  element.pull(11);
  EXPECT_EQ(element.shown(), 25);
  EXPECT_THAT(element.media->decoded_at, ElementsAre(0.02, 1.02));
  EXPECT_EQ(element.surface->latest_mirrored().frame->serial, 2);

  const auto ended = element.pull(13);
  EXPECT_FALSE(ended.wants_frame);
  EXPECT_EQ(element.shown(), 49);
  EXPECT_EQ(name_of(element.video->snapshot().state), "ended");
  EXPECT_EQ(element.media->probes, 1);
}

TEST(Video, AFailureShowsOneGreyFrame) {
  Element element;
  element.media->open_error = "no such file: bars.mp4";
  element.video->set_playing(true);
  const auto pulled = element.pull(0);
  EXPECT_FALSE(pulled.wants_frame);
  const auto frame = element.surface->latest_mirrored().frame;
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 32);
  EXPECT_EQ(frame->height, 18);
  EXPECT_EQ(frame->serial, SurfaceFrame::no_serial);
  EXPECT_THAT(std::vector(frame->plane0.begin(), frame->plane0.begin() + 4),
              ElementsAre(70, 70, 70, 255));
  element.pull(1);
  EXPECT_EQ(element.surface->latest_mirrored().frame, frame) << "pushed once";

  element.video->fail("a second failure");
  const Snapshot snapshot = element.video->snapshot();
  EXPECT_EQ(snapshot.state, State::Failed);
  EXPECT_EQ(snapshot.error, "no such file: bars.mp4");
}

TEST(Video, AFrameTheSurfaceRefusesFailsTheElement) {
  Element element;
  element.media->side = 3;
  element.pull(0);
  EXPECT_EQ(element.video->snapshot().error, "video plane length does not match dimensions");
  EXPECT_EQ(element.surface->latest_mirrored().frame->width, 32);
}

TEST(Video, AudioPushesNoFrame) {
  Element element(true);
  element.video->set_playing(true);
  EXPECT_FALSE(element.pull(0).wants_frame);
  EXPECT_FALSE(element.surface->latest_mirrored().frame);
  EXPECT_EQ(element.video->snapshot().duration, 2);

  headless_reset();
  follow_headless(element.video);
  headless_frame(0.5);
  headless_frame(1.5);
  EXPECT_DOUBLE_EQ(element.video->snapshot().time, 1);
}

TEST(Video, WakesItsWindowsOncePerChange) {
  Element element;
  element.pull(0);
  EXPECT_EQ(element.wakes, 0);
  element.video->set_looping(true);
  element.video->set_looping(true);
  EXPECT_EQ(element.wakes, 1);
  element.wake->take_pending();
  element.video->set_muted(true);
  EXPECT_EQ(element.wakes, 2);
  int heard = 0;
  element.video->set_listener([&] { ++heard; });
  element.video->settle(false);
  element.video->settle(false);
  EXPECT_EQ(heard, 1);
}

TEST(Video, FoldsIntoThePaintHash) {
  const NativeSurface plain;
  EXPECT_EQ(plain.fold_unpulled(1234), 1234);
  Element element;
  const uint64_t before = element.surface->fold_unpulled(1234);
  EXPECT_NE(before, 1234);
  element.video->set_muted(true);
  EXPECT_NE(element.surface->fold_unpulled(1234), before);
  EXPECT_EQ(element.surface->fold_unpulled(1234),
            element.surface->fold(1234, element.video->generation()));
}

}  // namespace
}  // namespace weft::video
