#pragma once

// The widths of the playground's two outer columns: their limits, their fit to a window, and
// where they are kept between launches.

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace weft::playground::widths {

inline constexpr float kSidebar = 200, kSidebarMin = 150, kSidebarMax = 520;
inline constexpr float kSide = 264, kSideMin = 180, kSideMax = 560;
/// What the stage keeps, and the two 1-point dividers.
inline constexpr float kStageRoom = 200, kDividers = 2;
inline constexpr float kEdge = 7;

inline constexpr const char* kSidebarKey = "playground_sidebar_w";
inline constexpr const char* kSideKey = "playground_side_w";

/// (sidebar, side) fitted to a window `window` points wide: the side column first, then the
/// sidebar with what is left, each within its range.
std::pair<float, float> clamp_pair(float sidebar, float side, float window);
/// The sidebar's upper bound beside a fitted side column, and the side column's beside a sidebar.
float sidebar_bound(float fitted_side, float window);
float side_bound(float fitted_sidebar, float window);

using Saver = std::shared_ptr<const std::function<void(float, float)>>;

/// How an application keeps the widths: a loader run once, and a saver.
struct Widths {
  std::move_only_function<std::pair<float, float>()> load{};
  Saver save{};

  /// Both kept in the preferences store `name`; a width at its default leaves no key.
  static Widths prefs(std::string name);
};

}  // namespace weft::playground::widths
