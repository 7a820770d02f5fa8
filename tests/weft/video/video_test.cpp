/*
 * Drives a Shared element over a fake media along the two ways it gets its frames. A headless
 * window pulls with a virtual clock, and the element decodes the frame of that time itself; a real
 * window pulls with a presentation time, and frames come from a player or, while paused without
 * one, from poster workers. Element bundles the media, the element, its surface and its wake.
 * Service installs a media service whose clock and main queue the test turns by hand, so media
 * time passes only when a test moves it, while worker results have to be waited for with
 * run_until.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "support/environment.h"
#include "weft/core/clock_followers.h"
#include "weft/video/fake/fake_media.h"
#include "weft/video/media_service.h"
#include "weft/video/playback.h"
#include "weft/video/shared.h"

namespace weft::video {
namespace {

using test::FakeMedia;
using testing::ElementsAre;

// Stays where it is built: the wake captures this and the atomic can't be copied, so a test that
// needs several keeps them behind pointers.
struct Element {
  explicit Element(bool audio = false)
      : video(std::make_shared<Shared>(Path{"bars.mp4"}, Headers{}, audio, media,
                                       Playback::real_time())) {
    surface->set_video(video);
  }

  /// A headless window's pull, on its virtual clock `followers`.
  SurfaceVideo::Pulled pull(double clock) { return *surface->pull_video(clock, wake, &followers); }
  /// A real window's pull, for a frame shown at `seconds`.
  SurfaceVideo::Pulled show(double seconds) {
    return *surface->pull_video(PresentAt{seconds}, wake);
  }
  // The fake fills a frame with its index, so the first byte tells which frame is up. Needs a
  // frame to have been pushed, since the pointer is null before that.
  uint8_t shown() const { return surface->latest_mirrored().frame->plane0[0]; }
  // The newest player made. The list must not be empty, so call this only once a pull has made
  // one.
  const std::shared_ptr<test::PlayerScript>& player() const { return media->players.back(); }

  // Declared before the video, whose initializer in the constructor already passes it on.
  std::shared_ptr<FakeMedia> media = std::make_shared<FakeMedia>();
  std::shared_ptr<Shared> video;
  std::shared_ptr<NativeSurface> surface = std::make_shared<NativeSurface>();
  // Poster workers wake from their own threads.
  std::atomic<int> wakes = 0;
  std::shared_ptr<live::Wake> wake = std::make_shared<live::Wake>([this] { ++wakes; });
  ClockFollowers followers;
};

TEST(VirtualClock, MovesThePosition) {
  struct Case {
    const char* name;
    Control control;
    // Fed to advance one after another; the fields below are what the control holds after the last
    // of them.
    std::vector<double> clocks;
    double time;
    bool playing;
    bool ended;
    uint64_t generation;
  };
  const Meta two_seconds{.duration = 2, .frame = 0.04};
  // The first clock only anchors a run, so 5 then 6 gives 1 s, and at rate 0.5 it takes 5 to 7.
  // Looping turns 2.5 into 0.5, where a plain run to 3 stops at 2. When the clock falls from 4.5
  // to 1 the position stays at 0.5, and 1.25 then adds 0.25 to make 0.75.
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
  // Taken by value, since advance changes the control and the table is const.
  for (Case c : cases) {
    for (const double clock : c.clocks) c.control.advance(clock);
    EXPECT_DOUBLE_EQ(c.control.time, c.time) << c.name;
    EXPECT_EQ(c.control.playing, c.playing) << c.name;
    EXPECT_EQ(c.control.ended, c.ended) << c.name;
    // Only the run that ends raises the generation; moving, wrapping and seeking inside advance
    // leave it alone.
    EXPECT_EQ(c.control.generation, c.generation) << c.name;
  }
}

TEST(VirtualClock, FindsTheFrameOfAPosition) {
  // The second figure is the middle of the frame, which is the time to decode: frame 25 starts at
  // 1.00 and lasts 0.04, giving 1.02. Asking for the middle keeps rounding from landing on a
  // neighbour.
  EXPECT_EQ(frame_at(0, 0.04, 2), (FrameAt{0, 0.02}));
  EXPECT_EQ(frame_at(1, 0.04, 2), (FrameAt{25, 1.02}));
  EXPECT_EQ(frame_at(0.0399999999, 0.04, 2), (FrameAt{1, 0.06})) << "within a millionth of a frame";
  // Two seconds hold frames 0 to 49, so the end itself, which would be frame 50, is held to the
  // last.
  EXPECT_EQ(frame_at(2, 0.04, 2), (FrameAt{49, 1.98})) << "the last frame";
  EXPECT_EQ(frame_at(-1, 0.04, 2), (FrameAt{0, 0.02}));
  EXPECT_EQ(frame_at(0, 0.04, 0.01), (FrameAt{0, 0.01})) << "within the duration";
  // A duration no media has: more frames than an index counts.
  EXPECT_EQ(frame_at(1e300, 0.04, 1e300),
            (FrameAt{std::numeric_limits<std::uint64_t>::max(), 1e300}));
  // Without a frame time there is nothing to divide by, and the index stays 0.
  EXPECT_EQ(frame_at(1, 0, 2).index, 0u) << "no frame time";
}

TEST(VirtualClock, TakesTheFirstFrameRateThatIsOne) {
  // A rate counts only if both its parts are above 0. The first such one wins, and with none left
  // a frame lasts a thirtieth of a second.
  const std::pair<std::vector<FrameRate>, double> cases[] = {
      {{{25, 1}, {50, 1}}, 0.04},
      {{{25, 0}, {50, 1}}, 0.02},  // a denominator of 0 is no rate
      {{{0, 1}, {-25, 1}, {25, -1}}, 1.0 / 30},
      {{{30000, 1001}}, 1001.0 / 30000},
      {{}, 1.0 / 30},
  };
  for (const auto& [rates, seconds] : cases) {
    EXPECT_DOUBLE_EQ(frame_seconds(rates), seconds) << rates.size();
  }
}

TEST(Video, PullsTheFrameOfTheClockOnce) {
  Element element;
  element.video->set_playing(true);
  // The first pull anchors the run, so clock 10 is position 0 and clock 11 is position 1, which is
  // frame 25.
  EXPECT_TRUE(element.pull(10).wants_frame);
  EXPECT_EQ(element.shown(), 0);
  element.pull(10);
  element.pull(11);
  EXPECT_EQ(element.shown(), 25);
  // Three pulls but two decodes: the second pull at 10 wanted the frame already shown.
  EXPECT_THAT(element.media->decode_times(), ElementsAre(0.02, 1.02));
  EXPECT_EQ(element.surface->latest_mirrored().frame->serial, 2);

  // Three seconds after the anchor is past the 2 s duration, so the last frame stays up and no
  // further pull is asked for.
  const auto ended = element.pull(13);
  EXPECT_FALSE(ended.wants_frame);
  EXPECT_EQ(element.shown(), 49);
  EXPECT_EQ(name_of(element.video->snapshot().state), "ended");
  EXPECT_EQ(element.media->probe_count(), 1);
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
  // The grey frame is no frame of the media, and its serial says so.
  EXPECT_EQ(frame->serial, SurfaceFrame::no_serial);
  EXPECT_THAT(std::vector(frame->plane0.begin(), frame->plane0.begin() + 4),
              ElementsAre(70, 70, 70, 255));
  element.pull(1);
  // Compares the pointers, so an equal grey frame pushed anew would fail this.
  EXPECT_EQ(element.surface->latest_mirrored().frame, frame) << "pushed once";

  // The first failure stands: a later one must not replace the message that tells the cause.
  element.video->fail("a second failure");
  const Snapshot snapshot = element.video->snapshot();
  EXPECT_EQ(snapshot.state, State::Failed);
  EXPECT_EQ(snapshot.error, "no such file: bars.mp4");
}

TEST(Video, AFrameTheSurfaceRefusesFailsTheElement) {
  Element element;
  // Gives the fake's frames planes that don't fit their dimensions. The surface's refusal becomes
  // the element's error, and the grey frame is shown instead.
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

  // The pull joined the window's clock, which moves it between the frames that pull it.
  element.followers.step(0.5);
  element.followers.step(1.5);
  // One second and not 1.5: the pull only joined the clock, and the first step, at 0.5, anchored
  // the run.
  EXPECT_DOUBLE_EQ(element.video->snapshot().time, 1);
}

TEST(Video, WakesItsWindowsOncePerChange) {
  Element element;
  // The first pull hands the element the wake it is to call; the pull itself must not call it.
  element.pull(0);
  EXPECT_EQ(element.wakes, 0);
  element.video->set_looping(true);
  // Sets what is already set, which is no change and so must not wake again.
  element.video->set_looping(true);
  EXPECT_EQ(element.wakes, 1);
  // Takes the wake that is still pending, so that the next change counts as a new one.
  element.wake->take_pending();
  element.video->set_muted(true);
  EXPECT_EQ(element.wakes, 2);
  int heard = 0;
  element.video->set_listener([&] { ++heard; });
  element.video->settle(false);
  // The first settle reported what had changed; this one finds nothing new, so the listener is
  // called once.
  element.video->settle(false);
  EXPECT_EQ(heard, 1);
}

TEST(Video, FoldsIntoThePaintHash) {
  // A surface without a video returns the hash as it came, while one with a video mixes in its
  // generation. A change such as muting raises that, and so alters the hash.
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

namespace weft::video {
namespace {

using namespace std::chrono_literals;

/// A media service on a clock the test moves, whose main queue the test runs.
struct Service {
  // Installs it for the whole process, so a test makes its Service before its elements, which are
  // then destroyed while it is still installed.
  Service() { MediaService::install(service); }
  ~Service() { MediaService::install(nullptr); }

  /// Runs what was posted until `done`, waiting for the poster workers.
  template <class Done>
  bool run_until(Done done) {
    // Wall time, not the test's clock: it bounds the wait for real worker threads, so a result
    // that never comes fails the test instead of hanging it.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::vector<MediaService::Task> tasks;
      {
        // Held only for the swap. A task may post another, and post takes this same mutex, which
        // would deadlock if the tasks ran under it.
        const std::lock_guard lock(mutex);
        tasks.swap(posted);
      }
      for (auto& task : tasks) task();
      if (tasks.empty()) std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  /// Moves the clock, running the audio tick whenever it is due.
  void advance_to(double time) {
    while (service->tick_deadline() && *service->tick_deadline() <= time) {
      // Stops at each deadline in turn, so the tick sees time pass in its own steps rather than in
      // one jump. The loop relies on run_due moving or clearing the deadline.
      now = *service->tick_deadline();
      service->run_due();
    }
    now = time;
  }

  double now = 100;
  std::mutex mutex;
  std::vector<MediaService::Task> posted;
  // Declared last because its hooks use the members above through this, for which the Service must
  // also stay in place.
  std::shared_ptr<MediaService> service = std::make_shared<MediaService>(MediaService::Hooks{
      .now = [this] { return now; },
      .post =
          [this](MediaService::Task task) {
            const std::lock_guard lock(mutex);
            posted.push_back(std::move(task));
          },
  });
};

TEST(RealTime, APausedVideoShowsPostersWithoutAPlayer) {
  Service service;
  Element element;
  EXPECT_FALSE(element.show(100).wants_frame);
  ASSERT_TRUE(service.run_until([&] { return element.wakes > 0; })) << "the poster woke it";
  element.wake->take_pending();
  element.show(100);
  EXPECT_EQ(element.shown(), 0);
  EXPECT_EQ(element.video->snapshot().state, State::Ready);

  element.video->seek(1.5);
  element.wake->take_pending();
  // Counted after the seek and with the pending wake taken, so that the wait below is for the
  // poster and not for a wake of the seek itself.
  const int woken = element.wakes;
  element.show(100);
  ASSERT_TRUE(service.run_until([&] { return element.wakes > woken; }));
  element.show(100);
  EXPECT_EQ(element.shown(), 37);
  EXPECT_EQ(element.video->snapshot().time, 1.5);
  EXPECT_TRUE(element.media->players.empty());
  // Position 1.5 is in frame 37, which runs from 1.48 to 1.52, so its middle is 1.5 as well.
  EXPECT_THAT(element.media->decode_times(), ElementsAre(0.02, 1.5));
  EXPECT_EQ(element.media->probe_count(), 1) << "the worker opens once";
}

TEST(RealTime, PlaysFromItsPlayerToTheEnd) {
  Service service;
  Element element;
  element.video->set_playing(true);
  EXPECT_TRUE(element.show(100.01).wants_frame);
  EXPECT_EQ(element.shown(), 0);
  EXPECT_THAT(element.player()->rates, ElementsAre(1));

  // The clock and the presentation differ on purpose: the position comes out as 1.01, counted to
  // when the frame will be seen, not to when it was pulled.
  service.now = 101;
  EXPECT_TRUE(element.show(101.01).wants_frame);
  EXPECT_EQ(element.shown(), 25) << "the frame shown at the frame's presentation";
  EXPECT_NEAR(element.video->snapshot().time, 1.01, 1e-9);
  EXPECT_TRUE(element.media->decode_times().empty()) << "the player decodes, not the pull";

  service.now = 103;
  const uint64_t before = element.video->generation();
  EXPECT_FALSE(element.show(103).wants_frame);
  const Snapshot ended = element.video->snapshot();
  EXPECT_EQ(ended.state, State::Ended);
  EXPECT_EQ(ended.time, 2);
  // The end is one change, so the generation rises by exactly one.
  EXPECT_EQ(element.video->generation(), before + 1);
  EXPECT_EQ(service.service->parked(), 1) << "an idle player is kept";

  element.video->set_playing(true);
  EXPECT_TRUE(element.show(103).wants_frame);
  // The parked player is taken up again and sent back to 0.
  EXPECT_THAT(element.player()->seeks, ElementsAre(0)) << "played again from the start";
}

TEST(RealTime, LoopsAndStopsWhereThePlayerStops) {
  Service service;
  Element looping;
  looping.video->set_looping(true);
  looping.video->set_playing(true);
  looping.show(100);
  service.now = 102.5;
  const uint64_t before = looping.video->generation();
  EXPECT_TRUE(looping.show(102.5).wants_frame);
  // Unlike the virtual clock, which would carry on at 0.5, a real player is sent back to the start
  // and the position is 0.
  EXPECT_EQ(looping.video->snapshot().time, 0);
  EXPECT_THAT(looping.player()->seeks, ElementsAre(0));
  EXPECT_EQ(looping.video->generation(), before + 1);

  Element stalled;
  stalled.video->set_playing(true);
  stalled.show(102.5);
  stalled.player()->rate = 0;  // as a player that ran out of media early
  service.now = 103;
  // Only half a second of the two has played, but the element is set to play and its player has
  // stopped, which counts as the end.
  EXPECT_FALSE(stalled.show(103).wants_frame);
  EXPECT_EQ(stalled.video->snapshot().state, State::Ended);
}

TEST(RealTime, APausedSeekWaitsForItsFrameOnlyWhenItShowsAnother) {
  Service service;
  Element element;
  element.video->set_playing(true);
  element.show(100);
  element.video->set_playing(false);
  element.video->seek(0.5);
  element.show(100);
  EXPECT_EQ(element.shown(), 12);

  // At 0.04 s a frame, 0.5 and 0.51 both fall in frame 12, so there is no new picture to wait for
  // and the position moves at once.
  element.video->seek(0.51);
  EXPECT_FALSE(element.show(100).wants_frame) << "the frame shown is that of 0.51 too";
  EXPECT_EQ(element.video->snapshot().time, 0.51);

  element.player()->withhold = true;
  element.video->seek(1.5);
  EXPECT_TRUE(element.show(100).wants_frame) << "waiting for the frame of 1.5";
  EXPECT_EQ(element.video->snapshot().time, 0.51) << "the position holds meanwhile";
  element.player()->withhold = false;
  EXPECT_FALSE(element.show(100).wants_frame);
  EXPECT_EQ(element.shown(), 37);
  EXPECT_EQ(element.video->snapshot().time, 1.5);

  element.player()->withhold = true;
  element.video->seek(0.2);
  EXPECT_TRUE(element.show(100).wants_frame);
  // The seek to 0.2 has now waited 2.5 s, which is over the limit of 2.
  service.now = 102.5;
  EXPECT_FALSE(element.show(102.5).wants_frame) << "a seek that shows nothing for 2 s is given up";
  // Each seek reached the player once: the pulls that waited for a frame did not send it again.
  EXPECT_THAT(element.player()->seeks, ElementsAre(0.5, 0.51, 1.5, 0.2));
}

TEST(RealTime, AnItemThatFailsOrNeverLoadsFailsTheElement) {
  struct Case {
    const char* name;
    // Left empty, the player keeps loading, and only the time that passes decides.
    std::optional<Player::Item> item;
    double later;
    std::string error;
  };
  const std::vector<Case> cases{
      {"with the library's text",
       Player::Item{.status = Player::Status::Failed, .error = "Invalid data found"}, 100,
       "Invalid data found"},
      {"without one", Player::Item{.status = Player::Status::Failed}, 100, "playback failed"},
      {"loading for 30 s is fine", std::nullopt, 130, ""},
      {"loading for longer is not", std::nullopt, 130.5, "timed out loading after 30 s"},
  };
  for (const Case& c : cases) {
    Service service;
    Element element;
    element.media->ready_at_once = false;
    element.video->set_playing(true);
    EXPECT_TRUE(element.show(100).wants_frame) << c.name;
    if (c.item) element.player()->item = *c.item;
    service.now = c.later;
    // Pulled before the error is read, because it is the pull that notices a failed item or a load
    // that took too long.
    const bool wants = element.show(c.later).wants_frame;
    EXPECT_EQ(element.video->snapshot().error.value_or(""), c.error) << c.name;
    EXPECT_EQ(wants, c.error.empty()) << c.name;
    // A failed element lets go of its player, while one that is still loading keeps it.
    EXPECT_EQ(element.player()->alive, c.error.empty()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(element.surface->latest_mirrored().frame->width, 32) << c.name;
    }
  }
}

TEST(RealTime, AFifthIdlePlayerEvictsTheOldest) {
  Service service;
  std::vector<std::unique_ptr<Element>> elements;
  for (int index = 0; index < 5; ++index) {
    auto& element = *elements.emplace_back(std::make_unique<Element>());
    element.video->set_playing(true);
    element.show(100);
    element.video->set_playing(false);
    EXPECT_FALSE(element.show(100).wants_frame);
  }
  EXPECT_EQ(service.service->parked(), 4);
  // The elements were paused in order, so the first has been idle longest and makes room for the
  // fifth.
  EXPECT_FALSE(elements[0]->player()->alive);
  for (int index = 1; index < 5; ++index) EXPECT_TRUE(elements[index]->player()->alive);

  elements[1]->video->set_playing(true);
  EXPECT_TRUE(elements[1]->show(100).wants_frame);
  EXPECT_EQ(service.service->parked(), 3) << "playing takes it out";
}

TEST(RealTime, TheAudioTickStepsAudioUntilItEnds) {
  Service service;
  Element audio(true);
  service.service->add_audio(audio.video);
  audio.video->set_playing(true);
  Playback::enable(*service.service);
  // Enabling twice is meant to be harmless: the probe count below shows that the audio was not
  // started again.
  Playback::enable(*service.service);
  ASSERT_TRUE(service.run_until([&] { return !audio.media->players.empty(); }))
      << "opened through the poster worker, then played";
  EXPECT_EQ(audio.media->probe_count(), 1) << "started once";
  EXPECT_EQ(audio.video->snapshot().state, State::Playing);
  ASSERT_TRUE(service.service->tick_deadline());

  service.advance_to(101);
  // The position is that of the last tick, so it may trail the clock by up to the time between two
  // ticks.
  EXPECT_NEAR(audio.video->snapshot().time, 1, 0.051);
  EXPECT_TRUE(service.service->tick_deadline());
  service.advance_to(103);
  EXPECT_EQ(audio.video->snapshot().state, State::Ended);
  EXPECT_FALSE(service.service->tick_deadline()) << "the tick stops with nothing to step";
  EXPECT_FALSE(audio.surface->latest_mirrored().frame);

  ClockFollowers followers;
  followers.join(audio.video);
  audio.video->set_playing(true);
  const double time = audio.video->snapshot().time;
  followers.step(1.5);
  EXPECT_EQ(audio.video->snapshot().time, time) << "a real-time element leaves the virtual clock";
}

TEST(RealTime, OggSoundPlaysFromTheFileItWasDecodedInto) {
  Service service;
  const ::test::TempDir folder;
  auto media = std::make_shared<FakeMedia>();
  media->body = std::vector<uint8_t>{'O', 'g', 'g', 'S'};
  media->wav_path = folder / "decoded.wav";
  std::ofstream(media->wav_path) << "RIFF";
  // The extension is enough to have this fetched and decoded before the media is asked to open
  // anything.
  const auto audio = std::make_shared<Shared>(Url{"https://example.com/a.ogg"}, Headers{{"A", "b"}},
                                              true, media, Playback::real_time());
  service.service->add_audio(audio);
  audio->set_playing(true);
  Playback::enable(*service.service);
  ASSERT_TRUE(service.run_until([&] { return !media->players.empty(); }));
  EXPECT_EQ(media->fetched, std::vector<std::string>{"https://example.com/a.ogg"});
  // The player is given the decoded file, not the URL, which was fetched just once.
  EXPECT_EQ(media->played, std::vector<Source>{Path{media->wav_path}});
  EXPECT_EQ(audio->snapshot().state, State::Playing);
}

TEST(RealTime, UnreadableAudioFailsThroughThePosterWorker) {
  Service service;
  Element audio(true);
  audio.media->open_error = "no audio track";
  audio.video->set_playing(true);
  audio.show(100);
  // The pull only hands the opening to a worker, so the error appears once the worker's result has
  // been posted and run here.
  ASSERT_TRUE(service.run_until([&] { return audio.video->snapshot().error.has_value(); }));
  EXPECT_EQ(audio.video->snapshot().error, "no audio track");
  // A failed element has nothing to step, so no tick may stay scheduled for it.
  EXPECT_FALSE(service.service->tick_deadline());
}

}  // namespace
}  // namespace weft::video
