// Record, then replay: each view below is painted headless, without a GPU, and its display list's
// dump must read as the one recorded in dumps/. A change to what paint hands the renderer shows
// here as a diff of words. To record them anew after a change that is meant, run
// `scripts/test --rewrite -R golden` and read the diff before committing it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "weft/display/display_list.h"
#include "weft/el/shape.h"
#include "weft/runtime/harness/harness.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/theme/ferrowmark.h"

namespace weft::runtime::test {
namespace {

using el::El;

constexpr Color kInk{0.1f, 0.12f, 0.2f, 1};
constexpr Color kAccent{0.2f, 0.45f, 0.9f, 1};
constexpr Color kWarm{0.95f, 0.55f, 0.2f, 1};
constexpr Color kPaper{0.97f, 0.97f, 0.95f, 1};

El card(El content) {
  return el::column(std::move(content)).padding(12).radius(10).fill(color::kWhite);
}

// Made in code, so the view depends on no image file. Red and green alternate between 40 and 220,
// starting dark at the top left, while blue and alpha stay full. The 8 by 8 pixels take 256 bytes,
// row by row.
Pixels checkerboard() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t shade = (x + y) % 2 ? 220 : 40;
      rgba.insert(rgba.end(), {shade, shade, 255, 255});
    }
  }
  Pixels pixels;
  pixels.set(8, 8, std::move(rgba));
  return pixels;
}

// One view and the window it is painted in. The name gives the dump's file and, without its
// hyphens, the test's name, so it has to be unique in both forms.
struct GoldenView {
  const char* name;
  // A function rather than a finished element, because each view is built anew whenever a harness
  // asks for it, and the test paints it in two harnesses.
  std::function<El()> build;
  Size size{320, 200};
  float scale = 1;
};

// A new entry becomes a test of its own and fails until its dump is recorded. Views that leave out
// the size and scale are painted at 320 by 200 and scale 1.
const GoldenView views[] = {
    {"boxes",
     [] {
       return el::row(el::row().size(60, 40).radius(8).fill(kAccent).border(kInk, 2),
                      el::row().size(60, 40).radius(14).continuous_corners().fill(kWarm),
                      el::row().size(60, 40).radii({0, 12, 0, 12}).border(kAccent, 3),
                      el::row().size(60, 40).border(kInk).border_dash(4, 3).radius(6))
           .gap(10)
           .padding(16)
           .w_full()
           .h_full()
           .fill(kPaper);
     }},
    {"shadows",
     [] {
       return el::row(el::row().size(80, 50).radius(8).fill(color::kWhite).shadow(kInk, 4, 12),
                      el::row().size(80, 50).radius(8).fill(kPaper).box_shadow(
                          {.y = 2, .blur = 6, .spread = 1, .color = kInk, .inset = true}))
           .gap(24)
           .padding(24)
           .w_full()
           .h_full()
           .fill(kPaper);
     }},
    {"gradients",
     [] {
       return el::row(el::row().size(70, 60).radius(6).gradient(kAccent, kWarm),
                      el::row().size(70, 60).linear_gradient(
                          {{0, kAccent}, {0.5f, color::kWhite}, {1, kWarm}},
                          std::numbers::pi_v<float> / 4),
                      el::row().size(70, 60).radius(30).radial_gradient({{0, kWarm}, {1, kInk}},
                                                                        {0.5f, 0.5f}, {0.5f, 0.5f}))
           .gap(12)
           .padding(16)
           .w_full()
           .h_full()
           .fill(kPaper);
     }},
    {"text",
     [] {
       // The second text is held to 240 so that it has to wrap. This view is painted at scale 2,
       // which puts glyphs at a scale other than 1 into a dump as well.
       return card(el::column(el::text("Record, then replay").color(kInk),
                              el::text("A paragraph that is long enough to wrap onto a second line "
                                       "within the card's width.")
                                  .color(kInk)
                                  .wrap()
                                  .w(240))
                       .gap(6));
     },
     {320, 160},
     2},
    {"layers",
     [] {
       // The two squares overlap between 30 and 60 on both axes. Opacity applied to the row as a
       // group differs there from opacity applied to each square, so the order and nesting of the
       // layer's records matter.
       return el::column(el::row(el::row().size(60, 60).fill(kAccent),
                                 el::row().size(60, 60).fill(kWarm).absolute(30, 30))
                             .size(100, 100)
                             .opacity(0.6f),
                         el::row().size(80, 30).fill(kInk).blur(3),
                         el::row().size(40, 40).fill(kAccent).rotate(0.3f))
           .gap(16)
           .padding(16)
           .w_full()
           .h_full()
           .fill(kPaper);
     },
     {320, 320}},
    {"scrolled-and-faded",
     [] {
       // Twelve rows of 18 with eleven gaps of 4 come to 260, more than the 120 of the scrolled
       // column, so there is content past its end to clip and fade.
       El rows = el::column().gap(4);
       for (int row = 0; row < 12; ++row)
         rows.child(el::row().h(18).w_full().fill(row % 2 ? kAccent : kWarm));
       // The bar is 300 wide in a row of 120, so the rounded clip has something to cut.
       return el::column(el::column(std::move(rows)).h(120).w(200).scroll_y().scroll_fade(24),
                         el::row(el::row().size(300, 20).fill(kInk)).w(120).clip_rounded(8))
           .gap(12)
           .padding(12)
           .w_full()
           .h_full()
           .fill(kPaper);
     }},
    {"shapes-and-images",
     [] {
       // The points lie in a box of 24 by 24 and the shape is shown at 48 by 48, so the dump also
       // records how a shape is scaled up.
       const Shape tick{{Shape::Stroke{{{2, 12}, {8, 18}, {22, 4}}, kAccent, 3},
                         Shape::Fill{{{0, 24}, {12, 24}, {6, 14}}, kWarm}},
                        {24, 24}};
       return el::row(el::shape(tick).size(48, 48),
                      el::image(checkerboard()).size(64, 64).radius(8))
           .gap(16)
           .padding(16)
           .w_full()
           .h_full()
           .fill(kPaper);
     }},
    {"kit-buttons",
     [] {
       const weft_kit::Kit& kit = weft_kit::ferrowmark::kit(false);
       return el::row(
                  weft_kit::Button("Save").variant(weft_kit::ButtonVariant::Submit).build(kit),
                  weft_kit::Button("Cancel").build(kit),
                  weft_kit::Button("Delete").variant(weft_kit::ButtonVariant::Danger).build(kit))
           .gap(8)
           .padding(16)
           .w_full()
           .h_full()
           .fill(kit.palette.layer_01);
     },
     {360, 80}},
};

// Each call makes its own harness, so nothing kept by one painting can reach the next. The int is
// a state that the views ignore.
std::string painted(const GoldenView& view) {
  Harness<int> window([&](const int&) { return view.build(); }, 0,
                      {.viewport = view.size, .scale = view.scale, .blend_srgb = true});
  // The dump is taken at rest, so it doesn't hold a frame from the middle of a motion.
  window.settle();
  return window.part<display::DisplayList>().dump();
}

// A file that can't be opened reads as empty text, with no error. The caller therefore checks that
// the file exists before it compares.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Holds no state: it only carries the view as a parameter.
class Golden : public testing::TestWithParam<GoldenView> {};

TEST_P(Golden, PaintsTheRecordedList) {
  const GoldenView& view = GetParam();
  // The path is relative, so the test has to run in the directory that holds dumps/.
  const std::filesystem::path path =
      std::filesystem::path("dumps") / (std::string(view.name) + ".txt");
  const std::string dump = painted(view);
  // Fatal, and ahead of the recording below, so that an empty list is never written as the one to
  // match.
  ASSERT_FALSE(dump.empty());
  // Not fatal: when recording, a view that paints differently each time is still written, but its
  // test fails and so points to a dump that can't be relied on.
  EXPECT_EQ(dump, painted(view)) << "painting the same view twice gave two lists";

  // getenv gives null when the variable is unset, which has to be ruled out before making a
  // string_view of it. Only the exact value "1" records; "0" or "true" compares as usual.
  const char* rebaseline = std::getenv("WEFT_REBASELINE");
  if (rebaseline && std::string_view(rebaseline) == "1") {
    std::filesystem::create_directories(path.parent_path());
    // Replaces what the file held. The stream is a temporary, so it is flushed and closed at the
    // end of this statement.
    std::ofstream(path) << dump;
    return;
  }
  // Stops here when there is no dump; otherwise the comparison would report a difference from
  // empty text and hide the real cause.
  ASSERT_TRUE(std::filesystem::exists(path))
      << path << " is not recorded yet: run `scripts/test --rewrite -R golden`";
  EXPECT_EQ(dump, read(path))
      << "the view paints otherwise than " << path
      << " records; if that is meant, run `scripts/test --rewrite -R golden`";
}

// ValuesIn copies the views while static objects are being initialised. The array must stay above
// this in the same file, so that it is filled by then.
INSTANTIATE_TEST_SUITE_P(Views, Golden, testing::ValuesIn(views),
                         [](const testing::TestParamInfo<GoldenView>& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so "scrolled-and-faded" becomes "scrolledandfaded".
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace weft::runtime::test
