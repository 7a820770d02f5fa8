#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>

#include "weft/render/stage/stage.h"
#include "weft/video/ffmpeg/clips.h"
#include "weft/video/library.h"

namespace weft::video {
namespace {

using render::Picture;
using render::RenderStats;
using render::Stage;

constexpr const char* cpu_convert = "WEFT_VIDEO_CPU_CONVERT";
constexpr const char* planes_route = "WEFT_VIDEO_PLANES";
constexpr double shown_times[] = {0.2, 0.52, 0.84};

struct Clip {
  const char* name;
  /// How the ffmpeg program encodes it.
  const char* encoding;
};

const Clip clips_drawn[] = {
    // Untagged and 48 lines high: BT.601, video range.
    {"bt601", "-pix_fmt yuv420p"},
    {"bt709 full range",
     "-pix_fmt yuvj420p -color_range pc -colorspace bt709 -color_trc bt709 -color_primaries bt709"},
};

/// What the frames shown at `shown_times` looked like, drawn one to one at the left and at half
/// their size at the right, and how the renderer took them.
struct Drawing {
  std::vector<Picture> pictures;
  RenderStats stats;
  int converted = 0;
};

class Drawn : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new ::test::TempDir();
    for (const Clip& clip : clips_drawn) {
      clips::run_ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=1 -c:v libx264 -crf 18 " +
                        std::string(clip.encoding) + " '" + path_of(clip) + "'");
    }
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  static std::string path_of(const Clip& clip) {
    std::string name = clip.name;
    std::ranges::replace(name, ' ', '_');
    return *folder_ / (name + ".mp4");
  }

  /// `route` is what WEFT_VIDEO_PLANES says, if anything.
  Drawing draw(const Clip& clip, bool converting, const char* route = nullptr) {
    if (route != nullptr) setenv(planes_route, route, 1);
    // The renderer offers the decoders its layouts once it has surfaces to draw.
    Stage stage({96, 48});
    const auto surface = std::make_shared<NativeSurface>();
    stage.list.push_surface({.surface = surface, .rect = {0, 0, 64, 48}});
    stage.list.push_surface({.surface = surface, .rect = {64, 0, 32, 24}});
    stage.render();
    unsetenv(planes_route);

    if (converting) setenv(cpu_convert, "1", 1);
    auto made = media->play(Path{path_of(clip)}, {}, false);
    unsetenv(cpu_convert);
    EXPECT_TRUE(made);
    if (!made) return {};
    Player& player = **made;
    EXPECT_TRUE(clips::eventually([&] { return player.item().status != Player::Status::Loading; }));

    Drawing drawing;
    std::uint64_t serial = 0;
    for (const double time : shown_times) {
      player.seek(time, 0);
      auto taken = clips::frame_at(player, time, 0.96);
      EXPECT_TRUE(taken && *taken) << clip.name << " at " << time;
      if (!taken || !*taken) return {};
      drawing.converted += std::holds_alternative<ByteFrame>((*taken)->picture) ? 1 : 0;
      EXPECT_EQ(surface->push(std::move((*taken)->picture), ++serial), std::nullopt);
      drawing.pictures.push_back(stage.render());
    }
    drawing.stats = stage.renderer.stats();
    return drawing;
  }

  static ::test::TempDir* folder_;
  std::shared_ptr<Media> media = media_library();
};

::test::TempDir* Drawn::folder_ = nullptr;

// Taken as decoded, the frames reach the GPU with neither a conversion nor a copy on the CPU, and
// look as the frames converted on the CPU do: the shader's levels and matrix are the converter's.
// By default the GPU samples them where the decoder wrote them, laid out as it asked; each route
// after that is taken when asked for, and looks the same.
TEST_F(Drawn, PicturesTakenAsDecodedLookAsTheConvertedOnes) {
  struct Route {
    const char* name;
    /// WEFT_VIDEO_PLANES.
    const char* planes;
    uint64_t aliased, imported, uploaded;
  };
  const Route routes[] = {
      {"sampled where they lie", nullptr, 3, 0, 0},
      {"copied from where they lie", "copied", 0, 3, 0},
      {"staged", "staged", 0, 0, 3},
  };
  for (const Clip& clip : clips_drawn) {
    const Drawing converted = draw(clip, true);
    ASSERT_EQ(converted.pictures.size(), std::size(shown_times)) << clip.name;
    EXPECT_EQ(converted.converted, 3) << clip.name;
    EXPECT_EQ(converted.stats.video_frames_aliased, 0) << clip.name;
    EXPECT_EQ(converted.stats.video_frames_imported, 0) << clip.name;
    EXPECT_EQ(converted.stats.video_frames_uploaded, 3) << clip.name;

    for (const Route& route : routes) {
      const Drawing taken = draw(clip, false, route.planes);
      ASSERT_EQ(taken.pictures.size(), std::size(shown_times)) << clip.name << ", " << route.name;
      EXPECT_EQ(taken.converted, 0) << clip.name << ", " << route.name;
      EXPECT_EQ(taken.stats.video_frames_aliased, route.aliased) << clip.name << ", " << route.name;
      EXPECT_EQ(taken.stats.video_frames_imported, route.imported)
          << clip.name << ", " << route.name;
      EXPECT_EQ(taken.stats.video_frames_uploaded, route.uploaded)
          << clip.name << ", " << route.name;

      for (size_t frame = 0; frame < std::size(shown_times); ++frame) {
        const Picture& ours = taken.pictures[frame];
        const Picture& theirs = converted.pictures[frame];
        int most = 0;
        int differ = 0;
        for (int y = 0; y < 48; ++y) {
          for (int x = 0; x < 96; ++x) {
            for (size_t channel = 0; channel < 4; ++channel) {
              const int apart = std::abs(ours.at(x, y)[channel] - theirs.at(x, y)[channel]);
              most = std::max(most, apart);
              differ += apart > 1 ? 1 : 0;
            }
          }
        }
        // Full-range levels reach the converter's video range through its rounding.
        EXPECT_LE(most, 3) << clip.name << ", " << route.name << ", frame " << frame;
        EXPECT_LE(differ, 96 * 48 * 4 / 50)
            << clip.name << ", " << route.name << ", frame " << frame;
        EXPECT_NE(ours.at(8, 8), ours.at(56, 40)) << "the picture is no flat colour";
      }
      EXPECT_NE(taken.pictures[0].rgba, taken.pictures[2].rgba) << "the clip moves";
    }
  }
}

}  // namespace
}  // namespace weft::video
