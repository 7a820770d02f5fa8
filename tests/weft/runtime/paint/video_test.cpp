/*
 * Checks how a window's frames drive a video shown through a native surface, using fake media in
 * place of a real decoder. Running the window moves playback on, and the tests read the result
 * from the frame's bytes, the video's snapshot or the window's paint records.
 */
#include <memory>

#include "weft/display/native_surface.h"
#include "weft/runtime/paint/screen.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/video/fake/fake_media.h"
#include "weft/video/playback.h"
#include "weft/video/shared.h"

namespace weft::runtime::test {
namespace {

struct Shown {
  explicit Shown(bool audio = false)
      : video(std::make_shared<video::Shared>(video::Path{"clip.mp4"}, video::Headers{}, audio,
                                              media, video::Playback::real_time())) {
    surface->set_video(video);
  }

  uint8_t frame_index() const { return surface->latest_mirrored().frame->plane0[0]; }

  // Has to stay declared before `video`: members are initialised in this order, and the
  // constructor passes `media` on to the video.
  std::shared_ptr<video::test::FakeMedia> media = std::make_shared<video::test::FakeMedia>();
  std::shared_ptr<video::Shared> video;
  std::shared_ptr<NativeSurface> surface = std::make_shared<NativeSurface>();
};

TEST(VideoPaint, APlayingVideoDrawsOnAndAPausedOneRests) {
  Shown shown;
  shown.video->set_playing(true);
  Still window(
      [surface = shown.surface] { return page(el::native_surface(surface).size(40, 40)); });
  EXPECT_TRUE(window.part<PaintRecords>().video_playing);
  window.run_for(1);
  // One second of frames brings the fake clip to about its 25th picture.
  EXPECT_NEAR(shown.frame_index(), 25, 1);
  EXPECT_TRUE(window.frame());

  shown.video->set_playing(false);
  // Once paused, the window may need a few frames to come to rest, and after that has none left to
  // draw.
  EXPECT_LE(window.settle(), 3);
  EXPECT_FALSE(window.frame());
  const uint8_t paused_at = shown.frame_index();
  window.run_for(1);
  EXPECT_EQ(shown.frame_index(), paused_at);
  EXPECT_EQ(window.part<display::DisplayList>().surfaces.size(), 1U);
}

TEST(VideoPaint, AVideoOffScreenStillChangesTheFrame) {
  Shown shown;
  Still window([surface = shown.surface] {
    return page(el::native_surface(surface).size(40, 40).absolute(1000, 1000));
  });
  window.settle();
  // At 1000, 1000 the surface is outside the 400 by 300 window and is not listed, so the hash is
  // what tells that the video changed.
  EXPECT_TRUE(window.part<display::DisplayList>().surfaces.empty());
  const auto before = window.part<PaintRecords>().video_hash;
  shown.video->set_muted(true);
  window.frame();
  EXPECT_NE(window.part<PaintRecords>().video_hash, before);
}

TEST(VideoPaint, ASoundMovesWithTheWindowThatShowsItAlone) {
  Shown sound(true);
  sound.video->set_playing(true);
  Still shows([surface = sound.surface] { return page(el::native_surface(surface).size(40, 40)); });
  shows.run_for(0.5);
  const double reached = sound.video->snapshot().time;
  EXPECT_NEAR(reached, 0.5, 0.05);

  // The key caps overlay makes a second window on the same thread, which does not show the sound.
  Still beside([] { return page(el::row().size(40, 40)); });
  beside.run_for(1);
  // Compared exactly, since the other window's second must not count at all. The sound then goes
  // from 0.5 to 1, not to 2.
  EXPECT_EQ(sound.video->snapshot().time, reached) << "another window's frames moved the sound";
  shows.run_for(0.5);
  EXPECT_NEAR(sound.video->snapshot().time, 1, 0.05);
}

}  // namespace
}  // namespace weft::runtime::test
