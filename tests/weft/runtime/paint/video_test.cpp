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
  Shown() { surface->set_video(video); }

  uint8_t frame_index() const { return surface->latest_mirrored().frame->plane0[0]; }

  std::shared_ptr<video::test::FakeMedia> media = std::make_shared<video::test::FakeMedia>();
  std::shared_ptr<video::Shared> video = std::make_shared<video::Shared>(
      video::Path{"clip.mp4"}, video::Headers{}, false, media, video::Playback::real_time());
  std::shared_ptr<NativeSurface> surface = std::make_shared<NativeSurface>();
};

TEST(VideoPaint, APlayingVideoDrawsOnAndAPausedOneRests) {
  Shown shown;
  shown.video->set_playing(true);
  Still window(
      [surface = shown.surface] { return page(el::native_surface(surface).size(40, 40)); });
  EXPECT_TRUE(window.part<PaintRecords>().video_playing);
  window.run_for(1);
  EXPECT_NEAR(shown.frame_index(), 25, 1);
  EXPECT_TRUE(window.frame());

  shown.video->set_playing(false);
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
  EXPECT_TRUE(window.part<display::DisplayList>().surfaces.empty());
  const auto before = window.part<PaintRecords>().video_hash;
  shown.video->set_muted(true);
  window.frame();
  EXPECT_NE(window.part<PaintRecords>().video_hash, before);
}

}  // namespace
}  // namespace weft::runtime::test
