/*
 * Draws frames through the renderer into a real X window and reads the window's pixels back from
 * the X server, so the checks reach from acquiring a texture to the screen. The fixture's frame
 * function acquires a texture, records and submits a draw, and presents; it hands back the status
 * that a test compares. A surface has to be configured before it gives textures, and tests
 * configure it again after a change of size, format or latency. The macro has to stand before
 * vulkan.h, which pulls in the XCB declarations only when it is defined.
 */
#define VK_USE_PLATFORM_XCB_KHR
#include <cstring>

#include <vulkan/vulkan.h>

#include <gmock/gmock.h>
#include <unistd.h>

#include "support/environment.h"
#include "weft/display/image_atlas.h"
#include "weft/gpu/validated_gpu.h"
#include "weft/render/gpu.h"
#include "weft/render/renderer.h"
#include "weft/text/atlas.h"

namespace weft::render {
namespace {

using gpu::SurfaceStatus;

/// An X window and its Vulkan surface, as a toolkit would make them on our instance.
class Window {
 public:
  // The window id is generated from the connection, so connection_ has to stay declared before
  // window_.
  explicit Window(const gpu::Instance& instance)
      : instance_(static_cast<VkInstance>(instance.native_handle())),
        connection_(xcb_connect(test::service_variable("DISPLAY").c_str(), nullptr)),
        window_(xcb_generate_id(connection_)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // Override-redirect keeps a window manager from placing, framing or resizing the window, so
    // its size is the one asked for here.
    const uint32_t unmanaged = 1;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 64, 48, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                      &unmanaged);
    xcb_map_window(connection_, window_);
    const VkXcbSurfaceCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR,
                                         .connection = connection_,
                                         .window = window_};
    EXPECT_EQ(vkCreateXcbSurfaceKHR(instance_, &info, nullptr, &surface_), VK_SUCCESS);
  }

  // The surface goes before the connection it was made from. The instance is only borrowed and has
  // to outlive this object.
  ~Window() {
    vkDestroySurfaceKHR(instance_, surface_, nullptr);
    xcb_disconnect(connection_);
  }

  uint64_t surface() const { return reinterpret_cast<uint64_t>(surface_); }

  // Changes only the X window; the surface's configuration keeps its old size until a test
  // configures it again. The flush sends the request but does not wait for the server to act on
  // it.
  void resize(gpu::Extent size) {
    const uint32_t sides[] = {size.width, size.height};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         sides);
    xcb_flush(connection_);
  }

  // Leaves the connection and the Vulkan surface alive, so a test can go on using a surface whose
  // window is gone.
  void close() {
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
  }

  /// Waits for the X server to show a colour, and returns what it shows in the end.
  uint32_t await_pixel(int16_t x, int16_t y, uint32_t rgb) {
    uint32_t pixel = 0;
    // Gives up after 500 tries 10 ms apart, about five seconds, and then returns the last colour
    // read, so a failed comparison prints what was really there.
    for (int tries = 0; tries < 500; ++tries, usleep(10'000)) {
      auto* image = xcb_get_image_reply(
          connection_,
          xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, x, y, 1, 1, ~0U), nullptr);
      std::memcpy(&pixel, xcb_get_image_data(image), sizeof pixel);
      std::free(image);
      // Drops the byte above the 24 bits of colour: 0xff3300ff is compared as 0x3300ff.
      if ((pixel &= 0xffffff) == rgb) break;
    }
    return pixel;
  }

 private:
  VkInstance instance_;
  xcb_connection_t* connection_;
  xcb_window_t window_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
};

// Members are built in the order declared and destroyed in reverse, so the surface goes before the
// window whose handle it adopted. Each test gets a fresh fixture, and changes to config do not
// carry over.
class Presenting : public testing::Test {
 protected:
  /// Presents a blurred field of one colour.
  SurfaceStatus frame(display::Premul color) {
    const gpu::SurfaceFrame acquired = surface.acquire();
    // Without a texture there is nothing to draw or present; size and shown keep their former
    // values.
    if (!acquired.texture) return acquired.status;
    size = acquired.texture.size();
    shown.push_back(acquired.texture);

    // The box is larger than any window used here, and blurring a field of one colour gives that
    // colour back, so pixels under the blur have an exact expected value too.
    list.instances = {display::Instance::box({.rect = {0, 0, 1000, 1000}, .fill = color}),
                      display::Instance::backdrop_blur({.rect = {0, 0, 20, 20}, .radius = 2})};
    renderer.prepare({glyphs, images, resident}, list, size);
    gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
    renderer.draw(encoder, acquired.texture, gpu::ClearColor{});
    renderer.submit(std::move(encoder));
    return surface.present();
  }

  gpu::Instance instance = test::validated_instance(true);
  Window window{instance};
  gpu::Surface surface = gpu::Surface::adopt(instance, window.surface());
  Gpu gpu = Gpu::try_for(instance, &surface).value();
  gpu::SurfaceConfig config{
      .size = {64, 48}, .format = gpu::Format::Bgra8Unorm, .copy_source = true};
  Renderer renderer{gpu.device, config.format};

  text::Atlas glyphs;
  display::ImageAtlas images;
  display::ResidentLayers resident;
  display::DisplayList list;
  gpu::Extent size;
  /// Every texture that a frame was drawn into.
  std::vector<gpu::Texture> shown;
};

TEST_F(Presenting, FramesReachTheScreenInBothBlendingSpaces) {
  EXPECT_TRUE(gpu.serves(surface, false));
  EXPECT_FALSE(Gpu::headless()->serves(surface, false));
  // The surface is not configured yet, so no texture comes.
  EXPECT_EQ(frame({}), SurfaceStatus::Outdated);

  ASSERT_TRUE(surface.configure(gpu.device, config));
  // Red rises by one level a frame and ends at 51, which is 0x33. Finding exactly 0x3300ff shows
  // that the last frame arrived, not one before it.
  for (int level = 0; level <= 51; ++level) {
    ASSERT_EQ(frame({static_cast<float>(level) / 255, 0, 1, 1}), SurfaceStatus::Good);
  }
  EXPECT_EQ(window.await_pixel(10, 10, 0x3300ff), 0x3300ffU);

  config.format = gpu::Format::Bgra8UnormSrgb;
  config.frame_latency = 1;
  config.present_mode = gpu::PresentMode::Immediate;
  ASSERT_TRUE(surface.configure(gpu.device, config));
  // An sRGB target encodes linear 0.2158 as about 0.502, which is level 128 or 0x80; written
  // unencoded it would be 55. The pixel read lies outside the blurred square.
  frame({0.2158f, 0, 0, 1});
  EXPECT_EQ(window.await_pixel(60, 40, 0x800000), 0x800000U);
}

TEST_F(Presenting, FollowsAResize) {
  ASSERT_TRUE(surface.configure(gpu.device, config));
  frame({1, 0, 0, 1});
  window.resize({100, 90});
  // Which status comes between the resize and the next configure is left open.
  EXPECT_THAT(frame({1, 0, 0, 1}), testing::AnyOf(SurfaceStatus::Good, SurfaceStatus::Suboptimal,
                                                  SurfaceStatus::Outdated));

  // The window's own size wins over a stale one.
  ASSERT_TRUE(surface.configure(gpu.device, config));
  EXPECT_EQ(frame({0, 1, 0, 1}), SurfaceStatus::Good);
  // config.size still says 64x48 here, and the pixel read next is the last one of the larger
  // window.
  EXPECT_EQ(size, (gpu::Extent{100, 90}));
  EXPECT_EQ(window.await_pixel(99, 89, 0x00ff00), 0x00ff00U);
}

TEST_F(Presenting, AChangeOfLatencyAloneKeepsTheImages) {
  // This device asks for three images whatever the latency.
  config.frame_latency = 1;
  ASSERT_TRUE(surface.configure(gpu.device, config));
  // Six frames go round three images twice, so the first set should hold each image before the
  // second is compared with it.
  for (int count = 0; count < 6; ++count) ASSERT_EQ(frame({1, 0, 0, 1}), SurfaceStatus::Good);
  const std::vector<gpu::Texture> first = std::exchange(shown, {});

  config.frame_latency = 2;
  ASSERT_TRUE(surface.configure(gpu.device, config));
  for (int count = 0; count < 6; ++count) ASSERT_EQ(frame({0, 1, 0, 1}), SurfaceStatus::Good);
  for (const gpu::Texture& texture : shown) EXPECT_GT(std::ranges::count(first, texture), 0);
  EXPECT_EQ(window.await_pixel(10, 10, 0x00ff00), 0x00ff00U);

  // The same configuration again is a repair, and so are other sizes.
  for (const gpu::Extent size : {config.size, gpu::Extent{32, 48}}) {
    config.size = size;
    ASSERT_TRUE(surface.configure(gpu.device, config));
    shown.clear();
    ASSERT_EQ(frame({0, 0, 1, 1}), SurfaceStatus::Good);
    EXPECT_EQ(std::ranges::count(first, shown.front()), 0);
  }
}

TEST_F(Presenting, FramesThatAreGivenUpComeBack) {
  ASSERT_TRUE(surface.configure(gpu.device, config));
  // Each acquired frame is dropped at the end of its statement without being presented. Ten in a
  // row succeed only if dropped images can be acquired again.
  for (int count = 0; count < 10; ++count) EXPECT_EQ(surface.acquire().status, SurfaceStatus::Good);
  ASSERT_TRUE(surface.configure(gpu.device, config));

  surface.set_visible(false);
  EXPECT_EQ(frame({}), SurfaceStatus::Occluded);
  // Showing the surface again is enough; it needs no new configure.
  surface.set_visible(true);
  EXPECT_EQ(frame({0, 0, 1, 1}), SurfaceStatus::Good);
  EXPECT_EQ(window.await_pixel(30, 30, 0x0000ff), 0x0000ffU);
}

TEST_F(Presenting, RefusalsAndAClosedWindowAreResults) {
  ASSERT_TRUE(surface.configure(gpu.device, config));
  EXPECT_EQ(
      surface.configure(gpu.device, {.size = {64, 48}, .format = gpu::Format::R8Unorm}).error(),
      "the format is not offered (64x48, r8unorm, opaque, vertical sync)");
  // A refused configuration leaves the earlier one working.
  EXPECT_EQ(frame({}), SurfaceStatus::Good);

  window.close();
  // The status is not checked; what counts is that drawing to a closed window returns, and that
  // configuring then fails as a result.
  frame({});
  EXPECT_FALSE(surface.configure(gpu.device, config));
}

}  // namespace
}  // namespace weft::render
