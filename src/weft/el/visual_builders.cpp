/*
 * Builds elements and stores their look: free functions wrap an icon, picture, shape or surface in
 * an element, and the chained setters record paint values on it. Setters hand the same element
 * back as an rvalue, so a chain works on one object throughout. Frequently read values go straight
 * into the visual, rarer ones through `cold.write()`. Most setters overwrite, but shadows
 * accumulate, `dim` multiplies, and `border` and the clip setters also clear related values, so
 * the order of calls can change the result.
 */
#include <algorithm>
#include <cmath>

#include "weft/el/el_data.h"
#include "weft/el/shape.h"
#include "weft/video/video.h"

namespace weft::el {
namespace {

// Shared by the linear and radial setters. Stops that normalise to nothing, or a non-finite angle,
// remove an earlier gradient instead of leaving it in place; `cold.write()` is not called when
// there is nothing to remove.
void set_gradient(Visual& visual, Gradient gradient) {
  gradient.stops = normalize_gradient_stops(std::move(gradient.stops));
  if (!gradient.stops.empty() && std::isfinite(gradient.angle)) {
    visual.cold.write().gradient = std::move(gradient);
  } else if (visual.cold->gradient) {
    visual.cold.write().gradient.reset();
  }
}

}  // namespace

std::vector<GradientStop> normalize_gradient_stops(std::vector<GradientStop> stops) {
  // Must come before the sort: a NaN survives clamping and has no place in an ordering.
  std::erase_if(stops, [](const GradientStop& stop) { return !std::isfinite(stop.position); });
  // Counted after the filter, so one finite stop at 0.4 beside a NaN one still yields its colour
  // at both 0 and 1. No stops at all stay none.
  if (stops.size() == 1) return {{0, stops[0].color}, {1, stops[0].color}};
  for (GradientStop& stop : stops) stop.position = std::clamp(stop.position, 0.0f, 1.0f);
  // Stable, so two stops at the same position keep the order they were given in, which decides the
  // colours on either side of a hard edge. Positions 1.4, 0.5 and -0.2 end up as 0, 0.5 and 1.
  std::ranges::stable_sort(stops, {}, &GradientStop::position);
  // Cutting after the sort drops the highest positions, not the last ones passed in.
  stops.resize(std::min(stops.size(), Gradient::max_stops));
  return stops;
}

// Stores only the address of the icon, so the icon must outlive every element that shows it. The
// tint stays white until `color` replaces it.
El icon(const Icon& icon, float size) {
  El element = row().role("icon").size(size, size);
  VisualCold& visual = element->visual.cold.write();
  visual.icon = &icon;
  visual.icon_tint = color::kWhite;
  return element;
}

El image(const Pixels& pixels) {
  El element = row().role("image");
  element->visual.cold.write().image = pixels;
  return element;
}

El shape(Shape shape) {
  // The size is read before the shape is moved from on the next line.
  El element = row().size(shape.view.width, shape.view.height);
  element->visual.cold.write().shape = std::make_shared<const Shape>(std::move(shape));
  return element;
}

El native_surface(std::shared_ptr<NativeSurface> surface) {
  El element;
  element->visual.cold.write().surface = std::move(surface);
  return element;
}

El video(const video::Video& video) {
  return native_surface(video.surface());
}

El&& El::fill(Color color) {
  data_->visual.fill = color;
  return std::move(*this);
}

El&& El::hover(Color tint) {
  data_->visual.hover_color = tint;
  return std::move(*this);
}

El&& El::press(Color tint) {
  data_->visual.press_color = tint;
  return std::move(*this);
}

El&& El::hover_group() {
  data_->visual.hover_group = true;
  return std::move(*this);
}

El&& El::hover_alone() {
  data_->visual.hover_alone = true;
  return std::move(*this);
}

El&& El::radius(float radius) {
  return radii(Corners::all(radius));
}

El&& El::radii(Corners radii) {
  data_->visual.radii = radii;
  return std::move(*this);
}

El&& El::continuous_corners() {
  data_->visual.continuous_corners = true;
  return std::move(*this);
}

El&& El::border(Color color, float width) {
  data_->visual.border_color = color;
  data_->visual.border_width = width;
  // A new border takes one colour all round, so `border_bottom_color` has to be called after
  // `border` to have an effect.
  if (data_->visual.cold->border_bottom_color)
    data_->visual.cold.write().border_bottom_color.reset();
  return std::move(*this);
}

El&& El::border_bottom_color(Color color) {
  data_->visual.cold.write().border_bottom_color = color;
  return std::move(*this);
}

El&& El::border_dash(float dash, float gap) {
  // The comparisons already reject zero, negatives and NaN; the finite checks are there for
  // infinity. A rejected pair removes an earlier dash.
  if (dash > 0 && gap > 0 && std::isfinite(dash) && std::isfinite(gap)) {
    data_->visual.cold.write().border_dash = Dash{dash, gap};
  } else if (data_->visual.cold->border_dash) {
    data_->visual.cold.write().border_dash.reset();
  }
  return std::move(*this);
}

El&& El::outline(Color color, float width, float offset) {
  data_->visual.cold.write().outline = Outline{color, width, offset};
  return std::move(*this);
}

El&& El::box_shadow(Shadow shadow) {
  data_->visual.cold.write().shadows.push_back(shadow);
  return std::move(*this);
}

// Appends to the shadows already present, in the order given; it does not replace them.
El&& El::box_shadows(const std::vector<Shadow>& shadows) {
  for (const Shadow& shadow : shadows) box_shadow(shadow);
  return std::move(*this);
}

El&& El::shadow(Color color, float y, float blur) {
  return box_shadow({.y = y, .blur = blur, .color = color});
}

El&& El::gradient(Color top, Color bottom) {
  // Kept apart from the gradient that `linear_gradient` and `radial_gradient` share, so neither
  // kind clears the other.
  data_->visual.cold.write().gradient2 = TwoColorGradient{top, bottom};
  return std::move(*this);
}

El&& El::linear_gradient(std::vector<GradientStop> stops, float angle) {
  set_gradient(data_->visual, {.stops = std::move(stops), .angle = angle});
  return std::move(*this);
}

El&& El::radial_gradient(std::vector<GradientStop> stops, Vec2 center, Vec2 radii) {
  // The angle is a constant 0 here, so only the stops can cause the gradient to be dropped.
  set_gradient(data_->visual, {std::move(stops), Gradient::Kind::Radial, 0, center, radii});
  return std::move(*this);
}

El&& El::opacity(float opacity) {
  data_->visual.opacity = opacity;
  return std::move(*this);
}

// Paint hands an element's opacity down to its subtree, so only the element's own is scaled.
El&& El::dim(float amount) {
  // Repeated calls compound: an opacity of 0.8 dimmed by 0.5 twice becomes 0.2. The clamp keeps
  // the call from raising the opacity, and a later `opacity` discards the dimming.
  data_->visual.opacity *= std::clamp(amount, 0.0f, 1.0f);
  return std::move(*this);
}

El&& El::group_opacity(float rest, float hovered) {
  data_->visual.cold.write().group_opacity = GroupOpacity{rest, hovered};
  return std::move(*this);
}

El&& El::group_color(Color hovered) {
  data_->visual.cold.write().group_color = hovered;
  return std::move(*this);
}

El&& El::offset(float x, float y) {
  data_->visual.offset = {x, y};
  return std::move(*this);
}

El&& El::scale(float factor) {
  data_->factors.scale = factor;
  return std::move(*this);
}

El&& El::rotate(float radians) {
  data_->visual.rotation = radians;
  return std::move(*this);
}

El&& El::origin(float x, float y) {
  data_->visual.cold.write().origin = Vec2{x, y};
  return std::move(*this);
}

El&& El::blur(float radius) {
  data_->visual.blur = radius;
  return std::move(*this);
}

El&& El::backdrop_blur(float radius) {
  data_->visual.cold.write().backdrop_blur = radius;
  return std::move(*this);
}

El&& El::clip() {
  // A radius of 0 still sets the optional, so this is a square clip and not the absence of one.
  return overflow_hidden().clip_rounded(0);
}

El&& El::clip_rounded(float radius) {
  VisualCold& visual = data_->visual.cold.write();
  // `fmax` returns the other operand when one is NaN, so NaN becomes 0 just as negative radii do.
  visual.clip_rounded = std::fmax(radius, 0.0f);
  visual.clip_radii.reset();
  return std::move(*this);
}

El&& El::clip_radii(Corners radii) {
  // Has to run first, because `clip_rounded` resets `clip_radii` and would erase the corners
  // stored below. It also leaves a radius of 0 set beside them.
  clip_rounded(0);
  data_->visual.cold.write().clip_radii = radii;
  return std::move(*this);
}

El&& El::clip_fade(float left, float top, float right, float bottom) {
  // The parameters start at the left but `Edges` starts at the top: arguments 1, 2, 3, 4 are
  // stored as 2, 3, 4, 1.
  data_->visual.cold.write().clip_edges = Edges{top, right, bottom, left};
  return std::move(*this);
}

El&& El::clip_soft(float width) {
  return clip_fade(width, width, width, width);
}

El&& El::raise(bool raise) {
  data_->visual.raise = raise;
  return std::move(*this);
}

El&& El::spring_id(std::uint32_t node) {
  data_->visual.cold.write().spring_id = node;
  return std::move(*this);
}

El&& El::cache_layer(std::optional<std::uint64_t> content_version) {
  data_->visual.cache_layer = true;
  // A call without a version keeps one stored earlier.
  if (content_version) data_->visual.cold.write().content_version = content_version;
  return std::move(*this);
}

El&& El::plus_lighter() {
  data_->visual.plus_lighter = true;
  return std::move(*this);
}

El&& El::hit() {
  data_->visual.hit = true;
  return std::move(*this);
}

El&& El::effect(EffectSlot effect) {
  data_->visual.cold.write().effect = effect;
  return std::move(*this);
}

El&& El::material(std::uint8_t kind, float strength) {
  VisualCold& visual = data_->visual.cold.write();
  visual.material = kind;
  visual.material_strength = strength;
  return std::move(*this);
}

El&& El::list_row() {
  data_->flags.list_row = true;
  return std::move(*this);
}

El&& El::surface(bool stands_out) {
  data_->extras.write().surface = stands_out;
  return std::move(*this);
}

El&& El::color(Color color) {
  // Colours only what the element already holds, so this must follow the call that gives it text
  // or an icon; on an element with neither it changes nothing.
  if (data_->text) data_->text.write().color = color;
  if (data_->visual.cold->icon) data_->visual.cold.write().icon_tint = color;
  return std::move(*this);
}

El&& El::icon_turn(float radians) {
  data_->visual.cold.write().icon_turn = radians;
  return std::move(*this);
}

El&& El::image_fit(display::FitMode fit) {
  data_->visual.cold.write().image_fit = fit;
  return std::move(*this);
}

El&& El::image_align(const display::FitAlignment& align) {
  data_->visual.cold.write().image_align = align;
  return std::move(*this);
}

}  // namespace weft::el
