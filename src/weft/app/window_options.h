#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "weft/core/geometry.h"

namespace weft::app {

/// A position on the desktop, in device pixels.
struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const PixelPoint&) const = default;
};

/// One display as an application's builder of windows sees it, in device pixels.
struct Display {
  std::optional<std::string> name;
  PixelPoint origin;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1;
  bool primary = false;

  bool operator==(const Display&) const = default;
};

/// How the desktop shows a window. Sizes are of the content, in points.
struct WindowOptions {
  std::optional<PixelPoint> position{};
  /// In device pixels; takes the place of the application's size.
  std::optional<Size> pixel_size{};
  std::optional<Size> min_size{};
  std::optional<Size> max_size{};
  bool transparent = false;
  bool borderless = false;
  /// The pointer reaches whatever lies behind the window.
  bool click_through = false;
  /// Where the window is transparent and borderless, its corners are rounded to this many points
  /// on desktops that can do so.
  std::optional<float> corner_radius{};
  bool always_on_top = false;
  /// Where the window stays among the others: above them when positive, below them when
  /// negative, among them at 0. The desktop knows no finer levels. Unset, `always_on_top` decides.
  std::optional<std::int32_t> level{};
  bool visible = true;
  bool resizable = true;
  /// Made hidden and kept drawn, so that it appears with its picture already in it.
  bool launcher = false;
  /// Floats over other windows on every desktop, out of the task bar, and appears without taking
  /// the focus. A reopen never brings it back.
  bool panel = false;
};

/// The title bar, on desktops that let a window draw its own.
struct Chrome {
  /// Where the window's own buttons go.
  std::optional<Point> button_offset{};
  /// The content extends under a bare title bar.
  bool custom_titlebar = false;
  /// Only the view's title-bar regions move the window.
  bool content_drag = false;
};

/// Where on which display a window should go. Lengths are in points.
struct PlaceRequest {
  enum class Screen : std::uint8_t { Main, UnderPointer, ById };
  enum class Position : std::uint8_t { Aligned, Explicit, Fill };
  enum class Align : std::uint8_t { Start, Center, End };

  Screen screen = Screen::Main;
  std::uint32_t display_id = 0;

  Position position = Position::Aligned;
  /// For `Aligned`, which keeps the window's size.
  Align align = Align::Center;
  bool from_bottom = false;
  Vec2 margin{};
  /// For `Explicit`, from the display's top-left corner.
  Rect frame{};
};

}  // namespace weft::app
