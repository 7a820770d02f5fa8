#pragma once

#include <array>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "weft/display/image_atlas.h"
#include "weft/gpu/validated_gpu.h"
#include "weft/render/offscreen.h"
#include "weft/render/renderer.h"
#include "weft/text/atlas.h"

namespace weft::render {

// Colours with channels of 0 and 1 are the same in both blending spaces.
inline constexpr display::Premul black{0, 0, 0, 1};
inline constexpr display::Premul white{1, 1, 1, 1};
inline constexpr display::Premul red{1, 0, 0, 1};
inline constexpr display::Premul green{0, 1, 0, 1};
inline constexpr display::Premul blue{0, 0, 1, 1};

using Rgba = std::array<int, 4>;

inline constexpr Rgba shows_red{255, 0, 0, 255};
inline constexpr Rgba shows_blue{0, 0, 255, 255};
inline constexpr Rgba nothing{};

/// A frame that was read back.
struct Picture {
  Rgba at(int x, int y) const {
    const uint8_t* pixel = &rgba.at(4 * (static_cast<size_t>(y) * size.width + x));
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
  }

  testing::AssertionResult shows(int x, int y, Rgba expected, int tolerance = 1) const {
    for (size_t channel = 0; channel < 4; ++channel) {
      if (std::abs(at(x, y)[channel] - expected[channel]) <= tolerance) continue;
      return testing::AssertionFailure()
             << "the pixel at " << x << ", " << y << " is " << testing::PrintToString(at(x, y))
             << ", not " << testing::PrintToString(expected);
    }
    return testing::AssertionSuccess();
  }

  gpu::Extent size;
  std::vector<uint8_t> rgba;
};

/// One device for all tests, so that shaders are compiled once.
gpu::Device shared_device();

/// A renderer with all that a window would give it. In the default format, the bytes read back are
/// the colours as they were blended.
struct Stage {
  explicit Stage(gpu::Extent size, gpu::Format format = gpu::Format::Rgba8Unorm)
      : target(Offscreen::with_format(device, size, format).value()), renderer(device, format) {
    renderer.set_srgb_blend(!gpu::is_srgb(format));
  }

  RenderStats prepare() {
    renderer.prepare_surfaces(list.surfaces);
    renderer.prepare({glyphs, images, resident}, list, target.size());
    return renderer.stats();
  }

  void submit(const DrawOptions& options = {.clear = gpu::ClearColor{}}) {
    gpu::CommandEncoder encoder = device.create_command_encoder();
    renderer.draw(encoder, target.texture(), options);
    renderer.submit(std::move(encoder));
  }

  Picture render(const DrawOptions& options = {.clear = gpu::ClearColor{}}) {
    prepare();
    submit(options);
    return {target.size(), target.read().value()};
  }

  void box(Rect rect, display::Premul fill) {
    list.push(display::Instance::box({.rect = rect, .fill = fill}));
  }

  /// A layer that is never folded away.
  void layer(const display::Instance& begin, const auto& paint_contents) {
    list.push(begin);
    paint_contents();
    list.push(display::Instance::layer_end());
  }

  gpu::Device device = shared_device();
  Offscreen target;
  Renderer renderer;
  text::Atlas glyphs;
  display::ImageAtlas images;
  display::ResidentLayers resident;
  display::DisplayList list;
};

}  // namespace weft::render
