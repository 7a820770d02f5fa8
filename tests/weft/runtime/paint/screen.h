#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "weft/display/display_list.h"
#include "weft/render/offscreen.h"
#include "weft/render/renderer.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime::test {

using display::Instance;
using display::Kind;
using el::El;

// Channels of 0 and 1 are the same in both blending spaces.
inline constexpr Color kRed{1, 0, 0, 1};
inline constexpr Color kGreen{0, 1, 0, 1};
inline constexpr Color kBlue{0, 0, 1, 1};
using color::kBlack;
using color::kWhite;

using Rgb = std::array<int, 3>;
inline constexpr Rgb kShowsRed{255, 0, 0};
inline constexpr Rgb kShowsBlue{0, 0, 255};
inline constexpr Rgb kShowsWhite{255, 255, 255};

inline WindowSetup window_of(Size size, float scale = 1) {
  return {.viewport = size, .scale = scale, .blend_srgb = true};
}

/// A white page that fills the window.
template <class... Children>
El page(Children&&... children) {
  return el::column(std::forward<Children>(children)...)
      .w_full()
      .h_full()
      .items_start()
      .fill(kWhite);
}

inline El block(float width, float height, Color fill) {
  return el::row().size(width, height).fill(fill);
}

/// A window over a view that needs no state.
struct Still : Harness<int> {
  template <class Build>
  explicit Still(Build build, WindowSetup env = window_of({400, 300}), Settings settings = {})
      : Harness([build](const int&) { return build(); }, 0, env, std::move(settings)) {}
};

inline const std::vector<Instance>& instances(Window& window) {
  return window.part<display::DisplayList>().instances;
}
std::vector<Instance> instances_of(Window& window, Kind kind);
/// The last box drawn in exactly this opaque colour.
Instance box_filled(Window& window, Color fill);

struct Picture {
  Rgb at(int x, int y) const;
  /// The largest difference of any channel.
  int distance(const Picture& other) const;
  /// Adds a picture of the same width at the bottom.
  void append(const Picture& below);
  /// For a look: writes a PNG into the folder that `WEFT_TEST_PICTURES` names, if it names one.
  void keep(const std::string& name) const;

  gpu::Extent size{};
  std::vector<std::uint8_t> rgba;
};

/// Draws a window's frames as a host would.
class Screen {
 public:
  explicit Screen(Window& window);
  /// With spring tracks, for the instances that the window's list holds now.
  Screen(Window& window, std::span<const render::SpringNode> springs);

  Picture draw();

 private:
  Window& window_;
  gpu::Device device_;
  render::Offscreen target_;
  render::Renderer renderer_;
};

/// Whether two windows draw the same picture, to `tolerance` in each channel: a view checked
/// against a plainer one that shows where things must land, rather than against pixels worked out
/// by hand.
testing::AssertionResult renders_alike(Window& tested, Window& reference, int tolerance = 0);

}  // namespace weft::runtime::test
