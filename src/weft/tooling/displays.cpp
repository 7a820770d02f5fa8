/*
 * Answers where windows go on a simulated desktop, turning host pixels into desktop points and
 * back. Screen lookups go through `first_that`, so the order of `screens` settles ties. A lookup
 * that finds no screen falls back to `primary()`, which in turn needs at least one entry in the
 * list.
 */
#include "weft/tooling/displays.h"

#include <algorithm>
#include <cmath>

#include "base/number.h"
#include "weft/window/bounds.h"

namespace weft::tooling {
namespace {

using app::PlaceRequest;

// The result points into the vector, so it holds only until the vector changes. `test` may be a
// lambda or a pointer to a bool member.
const VirtualDisplay* first_that(const std::vector<VirtualDisplay>& displays, auto test) {
  const auto found = std::ranges::find_if(displays, test);
  return found == displays.end() ? nullptr : &*found;
}

Point as_point(app::PixelPoint position) {
  return {static_cast<float>(position.x), static_cast<float>(position.y)};
}

}  // namespace

std::vector<app::Display> VirtualDesktop::displays() const {
  std::vector<app::Display> list;
  list.reserve(screens.size());
  // Comparing addresses with this one marks a single entry as primary, even when several screens
  // carry the flag or none does.
  const VirtualDisplay& main = primary();
  for (const VirtualDisplay& display : screens) {
    const double scale = display.scale;
    const auto pixel = [&](float points) { return std::round(double(points) * scale); };
    list.push_back({.name = "headless",
                    .origin = {base::saturate_cast<std::int32_t>(pixel(display.frame.x)),
                               base::saturate_cast<std::int32_t>(pixel(display.frame.y))},
                    .width = base::saturate_cast<std::uint32_t>(pixel(display.frame.width)),
                    .height = base::saturate_cast<std::uint32_t>(pixel(display.frame.height)),
                    .scale = scale,
                    .primary = &display == &main});
  }
  return list;
}

const VirtualDisplay& VirtualDesktop::primary() const {
  const VirtualDisplay* flagged = first_that(screens, &VirtualDisplay::primary);
  return flagged ? *flagged : screens[0];
}

const VirtualDisplay& VirtualDesktop::display_at(app::PixelPoint position) const {
  const Point point = as_point(position);
  auto holds_pixel = [&](const VirtualDisplay& display) {
    return display.frame.scaled(display.scale).contains(point);
  };
  // Displays of different scales can claim the same pixel.
  const VirtualDisplay* found = first_that(screens, [&](const VirtualDisplay& display) {
    // Say A spans points 0 to 1000 at scale 2 and B spans 1000 to 2000 at scale 1. Both claim
    // pixel 1500, but only B's frame in points also holds 1500, so B wins.
    return holds_pixel(display) && display.frame.contains(point);
  });
  // With A alone, pixel 1500 fails the first test and is still found here by its pixels.
  if (!found) found = first_that(screens, holds_pixel);
  return found ? *found : primary();
}

Point VirtualDesktop::to_points(app::PixelPoint position) const {
  return as_point(position) / display_at(position).scale;
}

Point VirtualDesktop::open_at(std::optional<app::PixelPoint> position, Size size) const {
  if (position) return to_points(*position);
  const Rect& frame = primary().frame;
  // Rounding keeps the offset whole: 800 in a width of 1001 gives 100.5, so 101. A window larger
  // than the display gets a negative offset.
  return frame.origin() + Vec2{std::round((frame.width - size.width) / 2),
                               std::round((frame.height - size.height) / 2)};
}

VirtualDesktop::Placement VirtualDesktop::place(const PlaceRequest& request, Size size) const {
  const VirtualDisplay* chosen = first_that(screens, [&](const VirtualDisplay& display) {
    if (request.screen == PlaceRequest::Screen::ById) return display.id == request.display_id;
    return request.screen == PlaceRequest::Screen::UnderPointer && pointer &&
           display.frame.contains(*pointer);
  });
  // An unknown id, an absent pointer or one outside the frames ends at the primary display, as
  // does any other kind of request.
  const VirtualDisplay& display = chosen ? *chosen : primary();
  return {display.id, window::placed_frame(request, size, display.frame)};
}

}  // namespace weft::tooling
