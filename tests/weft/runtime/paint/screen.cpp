/*
 * Draws a test window's display list off screen and reads the pixels back, and offers the lookups
 * and comparisons that paint tests share. A Screen joins one window to a target and a renderer on
 * the shared device. Drawing runs no frame of the window, so a test has to run its frames first.
 * The resulting Picture holds four bytes a pixel, row after row, and can be sampled, compared,
 * stacked or saved.
 */
#include "weft/runtime/paint/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <ranges>

#include "base/fatal.h"
#include "weft/display/image_atlas.h"
#include "weft/gpu/validated_gpu.h"
#include "weft/render/png.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/text/glyphs.h"
#include "weft/text/text_system.h"

namespace weft::runtime::test {
namespace {

constexpr gpu::Format kFormat = gpu::Format::Rgba8Unorm;

/// One device for all tests, closed while the validation layers can still report on it.
struct SharedDevice : testing::Environment {
  void TearDown() override { device = {}; }

  // The device is made on first use, so runs that draw nothing do not need one.
  gpu::Device get() {
    if (!device) device = ::test::validated_device();
    return device;
  }

  gpu::Device device;
};

// Registered before main runs. The test framework owns the environment and deletes it, so it must
// not be deleted here.
auto* const shared =
    static_cast<SharedDevice*>(testing::AddGlobalTestEnvironment(new SharedDevice));

gpu::Extent pixels_of(const WindowEnv& env) {
  // The viewport in device pixels, with fractions cut off: 140 by 42 at scale 2 gives 280 by 84.
  const Size size = env.viewport() * env.scale();
  return {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
}

}  // namespace

std::vector<Instance> instances_of(Window& window, Kind kind) {
  std::vector<Instance> found;
  std::ranges::copy_if(instances(window), std::back_inserter(found),
                       [&](const Instance& instance) { return instance.kind() == kind; });
  return found;
}

Instance box_filled(Window& window, Color fill) {
  const std::vector<Instance> boxes = instances_of(window, Kind::Box);
  // Searches from the back, so the last one drawn wins. Instances hold premultiplied fills, so the
  // colour is converted before the exact comparison.
  const auto found =
      std::ranges::find(boxes.rbegin(), boxes.rend(), premul(fill, true), &Instance::fill);
  base::require(found != boxes.rend(), "no box has that fill");
  return *found;
}

Rgb Picture::at(int x, int y) const {
  // In a picture 280 wide, (5, 10) starts at byte 4 × (10 × 280 + 5) = 11220. x has to be below
  // the width, or it runs on into the next row.
  const std::uint8_t* pixel = &rgba.at(4 * (static_cast<std::size_t>(y) * size.width + x));
  return {pixel[0], pixel[1], pixel[2]};
}

int Picture::distance(const Picture& other) const {
  int largest = 0;
  // Compares alpha as well as colour, and expects pictures of the same size.
  for (std::size_t at = 0; at < rgba.size(); ++at) {
    largest = std::max(largest, std::abs(rgba[at] - other.rgba.at(at)));
  }
  return largest;
}

void Picture::append(const Picture& below) {
  // The width is taken from the new picture, so an empty one can start a strip; after that the
  // widths have to agree for the rows to line up.
  size = {below.size.width, size.height + below.size.height};
  rgba.insert(rgba.end(), below.rgba.begin(), below.rgba.end());
}

testing::AssertionResult renders_alike(Window& tested, Window& reference, int tolerance) {
  const Picture drawn = Screen(tested).draw();
  const Picture expected = Screen(reference).draw();
  // Checked first, because the loops index both pictures by the size of one.
  if (drawn.size.width != expected.size.width || drawn.size.height != expected.size.height)
    return testing::AssertionFailure() << "the two windows differ in size";
  for (std::uint32_t y = 0; y < drawn.size.height; ++y) {
    for (std::uint32_t x = 0; x < drawn.size.width; ++x) {
      const Rgb got = drawn.at(static_cast<int>(x), static_cast<int>(y));
      const Rgb want = expected.at(static_cast<int>(x), static_cast<int>(y));
      for (std::size_t channel = 0; channel < got.size(); ++channel) {
        // A difference equal to the tolerance still passes. The first channel beyond it ends the
        // comparison and reports its pixel.
        if (std::abs(got[channel] - want[channel]) <= tolerance) continue;
        return testing::AssertionFailure()
               << "at " << x << ", " << y << " the view shows " << got[0] << "," << got[1] << ","
               << got[2] << " where the reference shows " << want[0] << "," << want[1] << ","
               << want[2];
      }
    }
  }
  return testing::AssertionSuccess();
}

void Picture::keep(const std::string& name) const {
  const char* folder = std::getenv("WEFT_TEST_PICTURES");
  // Pictures are written only when the variable names a folder; otherwise tests leave no files.
  if (!folder) return;
  EXPECT_TRUE(render::write_png(folder + ("/" + name) + ".png", size.width, size.height, rgba));
}

Screen::Screen(Window& window)
    : window_(window),
      device_(shared->get()),
      target_(render::Offscreen::with_format(device_, pixels_of(window.part<WindowEnv>()), kFormat)
                  .value()),
      renderer_(device_, kFormat) {
  renderer_.set_srgb_blend(true);
}

Screen::Screen(Window& window, std::span<const render::SpringNode> springs)
    : window_(window),
      device_(shared->get()),
      target_(render::Offscreen::with_format(device_, pixels_of(window.part<WindowEnv>()), kFormat)
                  .value()),
      renderer_(device_, kFormat, springs, window.part<display::DisplayList>().spring_ids) {
  renderer_.set_srgb_blend(true);
}

Picture Screen::draw() {
  // Surfaces, atlases and layers are prepared before encoding, since the draw relies on them.
  renderer_.prepare_surfaces(window_.part<display::DisplayList>().surfaces);
  renderer_.prepare(
      {window_.plant<text::TextSystem>().atlas(), window_.plant<display::ImageAtlas>(),
       window_.plant<display::ResidentLayers>()},
      window_.part<display::DisplayList>(), target_.size());
  const auto [r, g, b, a] = window_.part<Painter>().clear_color();
  gpu::CommandEncoder encoder = device_.create_command_encoder();
  renderer_.draw(encoder, target_.texture(), {.clear = gpu::ClearColor{r, g, b, a}});
  renderer_.submit(std::move(encoder));
  // Read back only after the submit, when the target has the new picture.
  return {target_.size(), target_.read().value()};
}

}  // namespace weft::runtime::test
