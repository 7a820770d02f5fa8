// The motion lint's parts on their own: the event series, names, colours, the raster, the sheet,
// the dump and the sampler's bookkeeping.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recordings.h"
#include "weft/motion_gate/check/evidence.h"
#include "weft/motion_gate/check/paint.h"
#include "weft/motion_gate/check/raster.h"
#include "weft/motion_gate/check/series.h"
#include "weft/motion_gate/gate.h"

namespace weft::motion_gate::check {
namespace {

using series::Event;
using series::Sample;

// Puts each number in the first of six channels and zeros in the rest, so the distance between two
// samples is the plain difference. A missing number becomes an empty sample, which is a gap in the
// series.
std::vector<Sample> scalars(std::vector<std::optional<float>> values) {
  std::vector<Sample> out;
  for (const auto& value : values) {
    out.push_back(value ? Sample(series::Six{*value, 0, 0, 0, 0, 0}) : std::nullopt);
  }
  return out;
}

TEST(Series, FindsEachKindOfEventOnce) {
  struct Case {
    const char* name;
    std::vector<std::optional<float>> values;
    float weight;
    std::vector<Event> expected;
  };
  // An expected event lists its rule, then at, from, to and size. A change counts from a weighted
  // size of 1, so a step of 1 at weight 0.5 gives nothing. Two steps of 0.5 the same way add up to
  // 1 and are found at the second, frame 5; there and back they cancel out, and a gap between them
  // keeps them apart. In the creep, frame 2 is the last at rest and frame 7 the drop back from
  // 0.8.
  const Case cases[] = {
      {"nothing in one sample", {1}, 1, {}},
      {"a blip", {0, 0, 1, 0, 0}, 1, {{"flash", 2, 1, 4, 1}}},
      {"a step that stays", {0, 0, 1, 1, 1}, 1, {{"snap", 2, 1, 2, 1}}},
      {"a step that weighs half", {0, 0, 1, 1, 1}, 0.5f, {}},
      {"a step at no weight", {0, 0, 5, 5, 5}, 0, {}},
      {"two half steps the same way",
       {0, 0, 0.5f, 0.5f, 0.5f, 1, 1},
       1,
       {{"changes-twice", 5, 1, 5, 1}}},
      {"two half steps there and back", {0, 0, 0.5f, 0.5f, 0.5f, 0, 0}, 1, {}},
      {"two half steps with a gap in between", {0, 0, 0.5f, std::nullopt, 0.5f, 1, 1}, 1, {}},
      {"a creep and a snap back",
       {0, 0, 0, 0.2f, 0.4f, 0.6f, 0.8f, 0, 0, 0},
       1,
       {{"flash", 7, 2, 7, 0.8f}}},
  };
  const series::Limits limits{.window = 24};
  for (const Case& c : cases) {
    const auto found =
        series::events(scalars(c.values), limits, [&](std::size_t) { return c.weight; });
    ASSERT_EQ(found.size(), c.expected.size()) << c.name;
    for (std::size_t at = 0; at < found.size(); ++at) {
      EXPECT_EQ(found[at].rule, c.expected[at].rule) << c.name;
      EXPECT_EQ(std::tie(found[at].at, found[at].from, found[at].to),
                std::tie(c.expected[at].at, c.expected[at].from, c.expected[at].to))
          << c.name;
      // Compared with some slack because the sizes come from float arithmetic on values such as
      // 0.8.
      EXPECT_NEAR(found[at].size, c.expected[at].size, 1e-5) << c.name;
    }
  }
}

TEST(Series, RestsLongerThanTheLimitAreTwoChanges) {
  std::vector<std::optional<float>> values{0, 0, 0.5f};
  // The half step now rests for 17 samples, more than the 15 allowed. The two halves are no longer
  // taken together, and neither is large enough alone.
  values.insert(values.end(), 16, 0.5f);
  values.insert(values.end(), {1, 1});
  const auto found = series::events(scalars(values), series::Limits{.max_rest = 15},
                                    [](std::size_t) { return 1.0f; });
  EXPECT_TRUE(found.empty());
}

TEST(Names, ShortenFromTheSecondToLastNamedSegment) {
  // Segments such as #3 are positions and do not count as names. In root/list/#3/label the last
  // two names are list and label, so the path is cut to start at list. With two names or fewer
  // nothing is cut.
  const std::pair<const char*, const char*> cases[] = {
      {"root/list/#3/label", "list/#3/label"},
      {"shell/sidebar/#2/name", "sidebar/#2/name"},
      {"a/b/#3", "a/b/#3"},
      {"#1/#2", "#1/#2"},
      {"card", "card"},
  };
  for (const auto& [path, shortened] : cases) EXPECT_EQ(shorten(path), shortened) << path;
  // A whole run of digits turns into one mark, so texts that differ in their numbers alone become
  // equal.
  EXPECT_EQ(ticks("12 of 345 rows"), "# of # rows");
  EXPECT_EQ(rule("jump"), 2);
  // An unknown rule gives infinity and not 0, so a misspelt name cannot pass for a very low
  // number.
  EXPECT_TRUE(std::isinf(rule("no such rule")));
}

TEST(PaintChannels, ReadColoursInThresholdSteps) {
  const series::Six white = paint::lab(color::kWhite), black = paint::lab(color::kBlack);
  for (const std::size_t at : {0, 3}) EXPECT_NEAR(white[at], 8.84, 0.01);
  for (const std::size_t at : {1, 2, 4, 5}) EXPECT_NEAR(white[at], 0, 0.01);
  EXPECT_EQ(black, series::Six{});
  // White differs from black by 8.84 in two of the six channels, and the root of twice 8.84
  // squared is 12.5.
  EXPECT_NEAR(series::distance(white, black), 12.5, 0.05);
  // With an alpha of 0 the colour underneath makes no difference, so a change nobody can see has
  // no distance.
  EXPECT_EQ(paint::lab({1, 0, 0, 0}), paint::lab({0, 1, 1, 0}));

  const auto& fill = paint::CHANNELS[0];
  const runtime::Paint paint = filled(color::kWhite);
  // The weight grows with the area but far more slowly: 3 by 5 weighs nothing, 40 by 40 weighs 1,
  // and a hundred times that area weighs 2.5.
  EXPECT_EQ(fill.weight(paint, {0, 0, 3, 5}), 0);
  EXPECT_FLOAT_EQ(fill.weight(paint, {0, 0, 40, 40}), 1);
  EXPECT_FLOAT_EQ(fill.weight(paint, {0, 0, 400, 400}), 2.5f);

  EXPECT_EQ(paint::at_once(false, std::nullopt), 0);
  EXPECT_EQ(paint::at_once(false, true), 0x100);
  EXPECT_EQ(paint::at_once(true, false), 0x47B);
  // A known property that is not set reads as "none", while a name that is no property gives an
  // empty text.
  EXPECT_EQ(paint::value(paint, "image"), "none");
  EXPECT_EQ(paint::value(paint, "sparkle"), "");
}

// The fill is premultiplied, so each colour channel is scaled by alpha before it goes into the
// instance.
display::Instance box_at(Rect rect, Color colour) {
  const display::Premul fill{colour.r * colour.a, colour.g * colour.a, colour.b * colour.a,
                             colour.a};
  return display::Instance::box({.rect = rect, .fill = fill});
}

TEST(Raster, DrawsInstancesIntoTwelvePointCells) {
  // Only whole cells count: 100 / 12 gives 8 and 30 / 12 gives 2. A surface smaller than a cell
  // still gets one, so the grid is never empty.
  EXPECT_EQ(raster::grid_size(100, 30), std::pair(std::size_t{8}, std::size_t{2}));
  EXPECT_EQ(raster::grid_size(5, 5), std::pair(std::size_t{1}, std::size_t{1}));

  // At scale 2 a cell is 24 pixels.
  const display::Instance square = box_at({24, 0, 24, 24}, color::kWhite);
  const raster::Grid one = raster::rasterize_with({&square, 1}, 48, 24, 2, false);
  EXPECT_NEAR(one.color(1).r, 1, 1e-3);
  EXPECT_NEAR(one.color(0).r, 0, 1e-3);

  // The box ends at 18, in the middle of the second cell, which stays black: a cell is not shaded
  // by how much of it is covered.
  const display::Instance wide = box_at({0, 0, 18, 12}, color::kWhite);
  const raster::Grid part = raster::rasterize_with({&wide, 1}, 24, 12, 1, false);
  EXPECT_NEAR(part.color(0).r, 1, 1e-3);
  EXPECT_NEAR(part.color(1).r, 0, 1e-3);

  const display::Instance faint = box_at({0, 0, 12, 12}, color::kWhite.with_alpha(0.0001f));
  EXPECT_NEAR(raster::rasterize_with({&faint, 1}, 12, 12, 1, false).color(0).r, 0, 1e-3);

  // What stands between begin_layer and layer_end is drawn as a group and then faded, so white at
  // opacity 0.5 over black gives 0.5 in linear light.
  const display::Instance layer[] = {
      display::Instance::begin_layer({0, 0, 12, 12}, display::unbounded, {.opacity = 0.5f}),
      box_at({0, 0, 12, 12}, color::kWhite), display::Instance::layer_end()};
  EXPECT_NEAR(raster::rasterize_with(layer, 12, 12, 1, false).color(0).r, 0.5, 2e-3);
  // In sRGB blending the half-white cell holds the encoded half, which is darker in linear light.
  const display::Instance encoded[] = {layer[0], box_at({0, 0, 12, 12}, color::kWhite), layer[2]};
  // The encoded 0.5 comes to about 0.214 in linear light.
  EXPECT_NEAR(raster::rasterize_with(encoded, 12, 12, 1, true).color(0).r,
              color::srgb_to_linear(0.5f), 2e-3);

  // Three different channels, so a swap of two would show as well as a loss in the conversion
  // there and back.
  const Color teal{0.1f, 0.6f, 0.5f, 1};
  const display::Instance tile = box_at({0, 0, 12, 12}, teal);
  const Color back = raster::rasterize_with({&tile, 1}, 12, 12, 1, false).color(0);
  EXPECT_NEAR(back.r, teal.r, 2e-3);
  EXPECT_NEAR(back.g, teal.g, 2e-3);
  EXPECT_NEAR(back.b, teal.b, 2e-3);
}

// A white card of 80 by 80 with a black border that stands still at (40, 40), on an even grey
// grid. Since nothing moves, whatever differs between thumbnails comes from the sheet itself. The
// grid of 53 by 33 is what 640 by 400 points make in 12-point cells.
Recording sheet_recording(std::size_t frames) {
  Rec rec(frames);
  rec.each(
      rec.track("root/card"), 0, frames - 1, [](Frame) { return box(40, 40, 1, 80, 80); },
      [](Frame) {
        runtime::Paint paint = filled(color::kWhite);
        paint.border = color::kBlack;
        return paint;
      });
  rec.grids(53, 33, [](Frame, std::size_t) { return 0.5f; });
  return rec.take();
}

TEST(Evidence, SheetsHoldTheFramesAroundOne) {
  const Recording recording = sheet_recording(20);
  const auto with_swatches = evidence::sheet(recording, 10, "card");
  // The width is nine thumbnails of 166 pixels, frame 10 with four on either side. The height is
  // 104 for the thumbnails and 24 for two rows of swatches, which appear because "card" matches a
  // track.
  EXPECT_EQ(std::pair(with_swatches.width, with_swatches.height), std::pair(1494U, 128U));
  // The centre mark tops the fifth thumbnail; the matched element is outlined in red.
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    // Pixels are stored row by row, three bytes each.
    const auto* at = &with_swatches.rgb[(y * with_swatches.width + x) * 3];
    return std::array<int, 3>{at[0], at[1], at[2]};
  };
  EXPECT_EQ(pixel(4 * 166 + 50, 0), (std::array{255, 210, 80}));
  EXPECT_EQ(pixel(3 * 166 + 50, 0)[0], 99);
  EXPECT_EQ(pixel(10, 10)[0], 255);
  // Swatch rows are 12 pixels high and begin at y 104, so this looks into the second one, the
  // black border.
  EXPECT_EQ(pixel(5, 104 + 12 * 1 + 2), (std::array{0, 0, 0}));

  // Frame 0 of a run of three: the window is cut to the frames there are, so three thumbnails make
  // 498. An empty name adds no swatches.
  const auto short_run = evidence::sheet(sheet_recording(3), 0, "");
  EXPECT_EQ(std::pair(short_run.width, short_run.height), std::pair(498U, 104U));
  EXPECT_EQ(evidence::sheet(recording, 999, "").width, 0);
  // The largest frame number would wrap around if the frames after it were counted by adding, and
  // must give an empty sheet as well.
  EXPECT_EQ(evidence::sheet(recording, std::numeric_limits<Frame>::max(), "").width, 0);
}

TEST(Evidence, DumpsTheMatchingTracks) {
  Recording recording = sheet_recording(20);
  recording.instants[12] = true;
  // The end is not included: 11 to 13 prints frames 11 and 12. Only the frame marked above carries
  // INSTANT.
  const std::string dump = evidence::dump(recording, "card", 11, 13);
  EXPECT_EQ(dump,
            "root/card\n"
            "    11 [   40.0    40.0   80.0   80.0] vis [  40.0   40.0   80.0   80.0] op 1.000 sc "
            "1.000 10000000 fill=#ffffffff border=#000000ff z=0\n"
            "    12 [   40.0    40.0   80.0   80.0] vis [  40.0   40.0   80.0   80.0] op 1.000 sc "
            "1.000 10000000 INSTANT fill=#ffffffff border=#000000ff z=0\n");
  EXPECT_EQ(evidence::dump(recording, "nothing", 0, 20), "");

  // One leading plus is allowed and the rest must be digits to the end. The largest 64-bit number
  // is still read; one more gives nothing instead of wrapping around.
  const std::pair<const char*, std::optional<std::uint64_t>> numbers[] = {
      {"10", 10},
      {"+7", 7},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1x", std::nullopt},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt}};
  for (const auto& [text, number] : numbers) EXPECT_EQ(gate::frame_number(text), number) << text;
}

TEST(Evidence, SheetsWithoutAStemStayPrivateAndFollowNoLink) {
  std::string folder = (std::filesystem::temp_directory_path() / "motion-gate-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, which is why folder is a string that can
  // be changed.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string planted = folder + "/elsewhere", sheet = folder + "/motion-gate.sheet.png";
  std::ofstream(planted) << "keep";
  // The link has the very name the sheet will get. Writing through it would overwrite the other
  // file.
  std::filesystem::create_symlink(planted, sheet);
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  // The part before the bar names the cell and the part after it the frame. The stem passed below
  // is empty and does not match other-cell, so nothing is written and the link stays.
  setenv("MOTION_GATE_SHEET", "other-cell|0", 1);
  const Recording recording = sheet_recording(3);
  ASSERT_TRUE(gate::evidence("", recording, std::nullopt));
  EXPECT_TRUE(std::filesystem::is_symlink(sheet));

  // Now the cell is empty like the stem, so the sheet is written. It has to take the place of the
  // link as a file of its own, which others cannot read.
  setenv("MOTION_GATE_SHEET", "|0", 1);
  ASSERT_TRUE(gate::evidence("", recording, std::nullopt));
  EXPECT_FALSE(std::filesystem::is_symlink(sheet));
  EXPECT_GT(std::filesystem::file_size(sheet), 100);
  EXPECT_EQ(std::filesystem::status(sheet).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
  std::ifstream kept(planted);
  // The file the link pointed to still has its old contents.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
  // The environment belongs to the whole process, so a later test would otherwise find this
  // request.
  unsetenv("MOTION_GATE_SHEET");
  std::filesystem::remove_all(folder);
}

runtime::ElementInfo element(std::string path, std::optional<std::size_t> parent, Rect rect) {
  runtime::ElementInfo info;
  info.path = std::move(path);
  info.parent = parent;
  info.rect = info.visible = rect;
  return info;
}

TEST(Recording, SamplesOneTrackPerKey) {
  Recording recording(640, 400, 60);
  recording.input("script");
  // The second argument is the parent's index in this list. Three elements share the path
  // root/row: one that is leaving, marked below, and two that are live.
  std::vector<runtime::ElementInfo> elements{
      element("root", std::nullopt, {0, 0, 640, 400}),
      element("root/row", 0, {0, 0, 100, 20}),
      element("root/row", 0, {0, 40, 100, 20}),
      element("root/row/label", 2, {0, 40, 50, 20}),
      element("root/row", 0, {0, 80, 100, 20}),
  };
  elements[1].exiting = true;
  elements[3].text = "Milk";
  elements[4].fill = color::kWhite;
  // Paints are looked up by path and by whether the element is leaving, so the two rows of the
  // same name get different fills.
  const runtime::Paints paints{{{"root/row", true}, filled(color::kBlack)},
                               {{"root/row", false}, filled(color::kWhite)}};
  recording.sample_with(elements, &paints);

  // Five elements give four tracks. The leaving row has a key of its own, while the live row at y
  // 80 finds its key taken in this frame by the one at y 40 and is left out.
  ASSERT_EQ(recording.tracks.size(), 4);
  EXPECT_EQ(recording.inputs[0].frame, 0);
  const Track& leaving = recording.tracks[1];
  EXPECT_EQ(leaving.key, "root/row (leaving)");
  EXPECT_TRUE(leaving.snaps[0].second.has(flag::leaving));
  EXPECT_EQ(leaving.paints[0]->fill, color::kBlack);
  const Track& live = recording.tracks[2];
  EXPECT_EQ(live.key, "root/row");
  ASSERT_EQ(live.snaps.size(), 1);
  EXPECT_EQ(live.snaps[0].second.rect.y, 40);
  EXPECT_EQ(live.paints[0]->fill, color::kWhite);
  EXPECT_EQ(recording.tracks[3].parent, 2);
  EXPECT_EQ(recording.tracks[3].words, (std::vector<std::pair<Frame, std::string>>{{0, "Milk"}}));
  // The root shows through its children; a childless element shows by itself.
  EXPECT_TRUE(recording.tracks[0].snaps[0].second.has(flag::shows));
  EXPECT_EQ(recording.tracks[0].at(1), nullptr);

  std::vector<runtime::ElementInfo> field{element("root/name", std::nullopt, {0, 0, 100, 20})};
  // The text of a focusable element is kept as a value and not as words, since it is what someone
  // types.
  field[0].focusable = true;
  recording.sample_with(field, nullptr);
  field[0].text = "Ann";
  recording.sample_with(field, nullptr);
  field[0].text.reset();
  recording.sample_with(field, nullptr);
  // Frame 1 had no text and leaves no entry. Frame 2 brings Ann, and losing the text in frame 3 is
  // kept as an empty value, so the clearing is not missed.
  EXPECT_EQ(recording.tracks[4].values,
            (std::vector<std::pair<Frame, std::string>>{{2, "Ann"}, {3, ""}}));
  EXPECT_TRUE(recording.tracks[4].words.empty());
}

}  // namespace
}  // namespace weft::motion_gate::check
