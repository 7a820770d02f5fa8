/*
 * Checks how a surface takes in video frames and reports their timing. push_bytes validates a
 * frame, stores it as the latest and runs the frame hook. report counts submissions and
 * completions, keeps the newest and runs the timing hook. Both hooks are called while the surface
 * is in use, so the tests read the surface from inside them.
 */
#include "weft/display/native_surface.h"

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>

namespace weft {
namespace {

using testing::ElementsAre;
using testing::Optional;

// Plane lengths are given apart from the dimensions so that a test can make them disagree.
ByteFrame frame_of(uint32_t width, uint32_t height, bool nv12, size_t plane0, size_t plane1) {
  return {.plane0 = std::vector<uint8_t>(plane0),
          .plane1 = std::vector<uint8_t>(plane1),
          .width = width,
          .height = height,
          .nv12 = nv12};
}

TEST(NativeSurface, ChecksWhatIsPushed) {
  struct Case {
    uint32_t width, height;
    bool nv12;
    size_t plane0, plane1;
    std::optional<std::string> error;
  };
  constexpr size_t side = NativeSurface::max_side;
  // Bgra needs 4 bytes a pixel and an empty second plane; NV12 needs one byte a pixel and then
  // half as many, so 4 by 2 takes 8 and 4. The frames with a bad size or an odd width have
  // matching lengths, so that just the rule under test can refuse them.
  const std::vector<Case> cases{
      {16384, 2, false, side * 2 * 4, 0, {}},
      {2, 16384, true, side * 2, side, {}},
      {16385, 2, false, 16385 * 2 * 4, 0, "video size must be 1..16384"},
      {2, 0, false, 0, 0, "video size must be 1..16384"},
      {3, 2, true, 6, 3, "NV12 requires even dimensions"},
      {4, 2, true, 8, 4, {}},
      {4, 2, true, 8, 3, "video plane length does not match dimensions"},
      {4, 2, true, 7, 4, "video plane length does not match dimensions"},
      {2, 2, false, 16, 1, "video plane length does not match dimensions"},
      {2, 2, false, 15, 0, "video plane length does not match dimensions"},
  };
  for (const Case& c : cases) {
    // A fresh surface for each case, so a refused frame leaves no latest one.
    NativeSurface surface;
    const auto error =
        surface.push_bytes(frame_of(c.width, c.height, c.nv12, c.plane0, c.plane1), 7);
    EXPECT_EQ(error, c.error) << c.width << "x" << c.height;
    const auto latest = surface.latest_mirrored().frame;
    EXPECT_EQ(latest != nullptr, !c.error) << c.width << "x" << c.height;
    if (latest) {
      EXPECT_EQ(latest->serial, 7);
      EXPECT_EQ(latest->format, c.nv12 ? PixelFormat::Nv12Video : PixelFormat::Bgra);
    }
  }
}

TEST(NativeSurface, ARejectedFrameKeepsTheLatest) {
  NativeSurface surface;
  ASSERT_EQ(surface.push_bytes(frame_of(2, 2, false, 16, 0), 1), std::nullopt);
  EXPECT_TRUE(surface.push_bytes(frame_of(3, 2, true, 6, 3), 2));
  EXPECT_EQ(surface.latest_mirrored().frame->serial, 1);
}

TEST(NativeSurface, TakesOnlyFlipsAndQuarterTurnsFromATransform) {
  struct Case {
    std::array<double, 4> transform;
    Orient orient;
  };
  // Entries may stray a little from -1, 0 and 1: 1.0005 is rounded, but 1.002 is too far off. An
  // eighth turn, a scale, a shear or a zero matrix yields the default orientation as a whole, not
  // a nearest match.
  const std::vector<Case> cases{
      {{0, 1, -1, 0}, {0, 1, -1, 0}},
      {{0, -1, 1, 0}, {0, -1, 1, 0}},
      {{0.7071, 0.7071, -0.7071, 0.7071}, {}},
      {{-1, 0, 0, 1}, {-1, 0, 0, 1}},
      {{-1, 0, 0, -1}, {-1, 0, 0, -1}},
      {{1.0005, 0, 0, 0.9995}, {1, 0, 0, 1}},
      {{0, 1.002, -1, 0}, {}},
      {{2, 0, 0, 2}, {}},
      {{1, 1, 0, 1}, {}},
      {{0, 0, 0, 0}, {}},
      {{-0.5, 0, 0, 1}, {}},
  };
  for (const Case& c : cases) {
    const auto [a, b, cc, d] = c.transform;
    EXPECT_EQ(Orient::from_transform(a, b, cc, d), c.orient)
        << a << " " << b << " " << cc << " " << d;
  }
}

TEST(NativeSurface, ALateCompletionCountsButKeepsTheNewerReport) {
  using namespace std::chrono_literals;
  NativeSurface surface;
  std::vector<uint64_t> heard;
  surface.set_timing_hook([&](const FrameTiming& timing) {
    heard.push_back(timing.serial);
    // The counts must already include this report when the hook runs.
    EXPECT_EQ(surface.submitted_reports() + surface.completed_reports(), heard.size());
  });
  const FrameTiming::Instant start{};
  surface.report({.submitted = start + 1s, .serial = 5});
  surface.report({.submitted = start + 2s, .serial = 6});
  // A report with a completion time counts as completed, not as submitted again. Serial 6 is newer
  // by now, so it stays the last report.
  surface.report({.submitted = start + 1s, .completed = start + 3s, .serial = 5});
  EXPECT_THAT(heard, ElementsAre(5, 6, 5));
  EXPECT_EQ(surface.submitted_reports(), 2);
  EXPECT_EQ(surface.completed_reports(), 1);
  EXPECT_EQ(surface.last_report()->serial, 6);
  // The same serial as the last report, so this one replaces it and brings the completion time.
  surface.report({.submitted = start + 2s, .completed = start + 4s, .serial = 6});
  EXPECT_THAT(surface.last_report()->completed, Optional(start + 4s));
}

TEST(NativeSurface, AHookMayUseTheSurfaceAgain) {
  NativeSurface surface;
  std::vector<uint64_t> seen;
  // The new frame must be stored before the hook runs, and the surface must not hold a lock that
  // latest_mirrored needs. Setting the mirroring doesn't run the hook: there would be no frame to
  // read yet.
  surface.set_frame_hook([&] { seen.push_back(surface.latest_mirrored().frame->serial); });
  surface.set_mirrored(true);
  ASSERT_EQ(surface.push_bytes(frame_of(2, 2, false, 16, 0), 1), std::nullopt);
  ASSERT_EQ(surface.push_bytes(frame_of(2, 2, false, 16, 0), 2), std::nullopt);
  EXPECT_THAT(seen, ElementsAre(1, 2));
  EXPECT_TRUE(surface.latest_mirrored().mirrored);
}

}  // namespace
}  // namespace weft
