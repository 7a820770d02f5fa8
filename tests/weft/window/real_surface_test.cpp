// A window's surface on the X server the tests share, drawn by the software Vulkan driver: the
// formats it is configured with, where translucent colours blend, and what a failed present is
// counted as. The window's pixels are read back from the server.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "weft/app/app.h"
#include "weft/gpu/instance.h"
#include "weft/gpu/surface.h"
#include "weft/platform/qt/desktop.h"
#include "weft/render/gpu.h"
#include "weft/runtime/cx.h"
#include "weft/window/event_loop.h"
#include "weft/window/forwarding_platform.h"
#include "weft/window/gpu_graphics.h"

// Qt's keywords would change the names above.
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace weft::window {
namespace {

using gpu::Format;
using gpu::SurfaceStatus;

constexpr double kPatience = 20;

TEST(RealSurface, FailedPresentsCountAsWhatFailed) {
  const struct {
    SurfaceStatus status;
    std::optional<Missed> missed;
  } cases[] = {
      {SurfaceStatus::Good, std::nullopt},         {SurfaceStatus::Suboptimal, std::nullopt},
      {SurfaceStatus::Timeout, Missed::Timeout},   {SurfaceStatus::Occluded, Missed::Occluded},
      {SurfaceStatus::Outdated, Missed::Outdated}, {SurfaceStatus::Lost, Missed::Outdated},
  };
  for (const auto& [status, missed] : cases) {
    EXPECT_EQ(missed_by(status), missed) << static_cast<int>(status);
  }
}

TEST(RealSurface, TakesAnSrgbFormatAndItsPlainTwinForBlendingOnEncodedColours) {
  platform::Platform& desktop = test::desktop();
  auto window = desktop.create_window({.title = "formats", .size = {64, 48}});
  ASSERT_TRUE(window) << window.error();
  const auto instance = gpu::Instance::create({.presentation = true});
  ASSERT_TRUE(instance) << instance.error();
  auto surface = (*window)->create_surface(*instance);
  ASSERT_TRUE(surface) << surface.error();
  auto gpu = render::Gpu::try_for(*instance, &*surface, false);
  ASSERT_TRUE(gpu) << gpu.error();
  gpu::SurfaceCapabilities offered = surface->capabilities(gpu->adapter);
  ASSERT_GT(std::ranges::count(offered.formats, Format::Bgra8UnormSrgb), 0);
  ASSERT_GT(std::ranges::count(offered.formats, Format::Bgra8Unorm), 0);

  // What the prewarm guesses before there is a window is what the window then gets.
  gpu::SurfaceConfig config{.size = {64, 48}};
  ASSERT_TRUE(choose_formats(config, offered, false));
  EXPECT_TRUE(gpu::is_srgb(config.format));
  EXPECT_EQ(config.view_format, std::nullopt);
  EXPECT_EQ(config.target_format(), likely_window_format(false));
  EXPECT_TRUE(surface->configure(gpu->device, config).has_value());

  ASSERT_TRUE(choose_formats(config, offered, true));
  EXPECT_EQ(config.format, gpu::without_srgb(config.format));
  EXPECT_EQ(config.view_format, std::nullopt);
  EXPECT_EQ(config.target_format(), likely_window_format(true));
  EXPECT_TRUE(surface->configure(gpu->device, config).has_value());

  // Offered the sRGB formats alone, it draws in a plain view of one.
  std::erase_if(offered.formats, [](Format format) { return !gpu::is_srgb(format); });
  ASSERT_FALSE(offered.formats.empty());
  ASSERT_TRUE(choose_formats(config, offered, true));
  EXPECT_TRUE(gpu::is_srgb(config.format));
  EXPECT_EQ(config.view_format, gpu::without_srgb(config.format));
  EXPECT_TRUE(surface->configure(gpu->device, config).has_value());
}

/// Remembers the windows it makes.
class Watched final : public test::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  std::expected<std::unique_ptr<platform::Window>, std::string> create_window(
      const platform::WindowAttributes& attributes) override {
    auto made = platform_.create_window(attributes);
    if (made) windows.push_back(made->get());
    return made;
  }

  std::vector<platform::Window*> windows;
};

struct Veil {};

/// Half-transparent white over black: 50 % of the way in linear light is a lighter grey than
/// 50 % of the way in encoded values.
el::El veil_view(const Veil&, runtime::Cx&) {
  return el::column(el::row().key("veil").w_full().h_full().fill(Color{1, 1, 1, 0.5f}))
      .w_full()
      .h_full()
      .fill(Color{0, 0, 0, 1});
}

/// The green channel of the window's middle pixel, as the X server holds it.
std::optional<int> middle_green(const platform::Window& window) {
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  const Rect frame = window.frame();
  const float scale = window.scale();
  const auto x = static_cast<std::int16_t>(frame.width * scale / 2);
  const auto y = static_cast<std::int16_t>(frame.height * scale / 2);
  auto* image = xcb_get_image_reply(
      connection,
      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window.number(), x, y, 1, 1, ~0U),
      nullptr);
  if (!image) return std::nullopt;
  const int green = xcb_get_image_data_length(image) >= 4 ? xcb_get_image_data(image)[1] : -1;
  std::free(image);
  return green >= 0 ? std::optional(green) : std::nullopt;
}

TEST(RealSurface, BlendsInLinearLightOrOnEncodedColoursAndSwitchesWhileItRuns) {
  Watched platform(test::desktop());
  GpuGraphics graphics;
  EventLoop loop(platform, graphics, "weft-real-surface-test");
  app::App<Veil> veil("Veil", veil_view);
  veil.size = {120, 90};
  veil.min_size = veil.size;
  int frames = 0;
  veil.on_frame = [&](const app::FrameEnd&) { ++frames; };
  const app::AppHandle<Veil> handle = veil.handle();
  ASSERT_TRUE(loop.start(std::move(veil), {}));
  ASSERT_EQ(platform.windows.size(), 1);
  const platform::Window& window = *platform.windows.front();

  // Turns the loop until a frame has been drawn since `drawn`, then waits for the server to
  // show `green`, within a step of rounding.
  const auto shows = [&](int drawn, int green) {
    const double end = platform.now() + kPatience;
    while (frames == drawn && platform.now() < end) loop.turn();
    std::optional<int> seen;
    while (platform.now() < end) {
      seen = middle_green(window);
      if (seen && std::abs(*seen - green) <= 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the window shows " << seen.value_or(-1) << ", not " << green;
    return false;
  };
  // Linear 0.5 is encoded as 188.
  EXPECT_TRUE(shows(0, 188));
  for (const bool srgb : {true, false}) {
    const int drawn = frames;
    handle.update([srgb](Veil&, el::Tx& tx) { tx.set_blend_srgb(srgb); });
    EXPECT_TRUE(shows(drawn, srgb ? 128 : 188)) << srgb;
  }
}

}  // namespace
}  // namespace weft::window
