/*
 * Draws a small subset of SVG into a coverage mask. The markup is cut at each closing bracket and
 * every tag is read alone, so a shape is drawn by its own attributes. Basic shapes are first
 * rewritten as path data, which lets one parser serve them all; the path is then moved to pixels,
 * filled or stroked into a scratch layer, and merged into the result in document order.
 */
#include "weft/text/raster/icon_raster.h"

#include <algorithm>
#include <optional>
#include <ranges>
#include <string>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/number.h"
#include "base/utf8.h"
#include "weft/text/raster/path_raster.h"
#include "weft/text/raster/svg_path.h"

namespace weft::text {
namespace {

/// One tag of the markup, without its angle brackets.
class Element {
 public:
  explicit Element(std::string_view text) : text_(base::utf8::trim(text)) {
    while (text_.starts_with('<')) text_.remove_prefix(1);
  }

  std::string_view name() const {
    return {text_.begin(), std::ranges::find_if(text_, base::ascii::is_space)};
  }

  std::optional<std::string_view> attribute(std::string_view name) const {
    // The search starts at 1 so that there is a character before the match to test. Needing a
    // space there and `="` after it keeps `width` from matching inside `stroke-width`.
    for (std::size_t at = text_.find(name, 1); at != text_.npos; at = text_.find(name, at + 1)) {
      const std::string_view rest = text_.substr(at + name.size());
      if (!base::ascii::is_space(text_[at - 1]) || !rest.starts_with("=\"")) continue;
      const std::size_t end = rest.find('"', 2);
      // A value whose quote is not closed counts as absent.
      return end == rest.npos ? std::nullopt : std::optional(rest.substr(2, end - 2));
    }
    return std::nullopt;
  }

  float number(std::string_view name, float otherwise = 0) const {
    // A unit of pixels is dropped, so `1.5px` reads as 1.5.
    std::string_view value = base::utf8::trim(attribute(name).value_or(""));
    while (value.ends_with("px")) value.remove_suffix(2);
    return base::parse_number<float>(value).value_or(otherwise);
  }

  float opacity(std::string_view name) const {
    const float value = number(name, 1);
    // Limited to the range from 0 to 1; an absent or unreadable value is opaque.
    return value <= 1 ? std::max(value, 0.0f) : 1;
  }

 private:
  std::string_view text_;
};

std::string rect_data(const Element& rect) {
  const float x = rect.number("x");
  const float y = rect.number("y");
  const float width = rect.number("width");
  const float height = rect.number("height");
  // The radius is held to half of each side so that the straight parts never turn negative: a 10
  // by 6 rectangle with `rx` 4 gets radius 3, leaving 4 across and 0 down.
  const float radius = std::min({rect.number("rx"), width / 2, height / 2});
  if (radius <= 0) return fmt::format("M{} {}h{}v{}h{}Z", x, y, width, height, -width);

  const auto corner = [radius](float right, float down) {
    return fmt::format("a{0} {0} 0 0 1 {1} {2}", radius, right * radius, down * radius);
  };
  const float across = width - 2 * radius;
  const float down = height - 2 * radius;
  return fmt::format("M{} {}h{}{}v{}{}h{}{}v{}{}Z", x + radius, y, across, corner(1, 1), down,
                     corner(-1, 1), -across, corner(-1, -1), -down, corner(1, -1));
}

std::string ellipse_data(const Element& ellipse, float radius_x, float radius_y) {
  // Two half turns, from the leftmost point to the rightmost and back, because an SVG arc that
  // ends where it starts draws nothing.
  return fmt::format("M{0} {1}a{2} {3} 0 1 0 {4} 0a{2} {3} 0 1 0 {5} 0Z",
                     ellipse.number("cx") - radius_x, ellipse.number("cy"), radius_x, radius_y,
                     2 * radius_x, -2 * radius_x);
}

/// Empty for an element that draws nothing.
std::string path_data(const Element& element) {
  const std::string_view name = element.name();
  if (name == "path") return std::string(element.attribute("d").value_or(""));
  if (name == "rect") return rect_data(element);
  if (name == "circle") return ellipse_data(element, element.number("r"), element.number("r"));
  if (name == "ellipse") return ellipse_data(element, element.number("rx"), element.number("ry"));
  if (name == "line") {
    return fmt::format("M{} {}L{} {}", element.number("x1"), element.number("y1"),
                       element.number("x2"), element.number("y2"));
  }
  return {};
}

Stroke stroke_of(const Element& element, double scale) {
  // The path is in pixels by the time it is stroked, so the width is scaled to match. Unrecognised
  // caps and joins keep the defaults of `Stroke`.
  Stroke stroke{.width = scale * static_cast<double>(element.number("stroke-width", 1))};
  const auto cap = element.attribute("stroke-linecap");
  if (cap == "round") stroke.cap = Stroke::Cap::Round;
  if (cap == "square") stroke.cap = Stroke::Cap::Square;
  const auto join = element.attribute("stroke-linejoin");
  if (join == "round") stroke.join = Stroke::Join::Round;
  if (join == "bevel") stroke.join = Stroke::Join::Bevel;
  return stroke;
}

/// Lays `layer` over `icon` and leaves it blank.
void composite(Mask& layer, float alpha, Mask& icon) {
  for (std::size_t i = 0; i < icon.coverage.size(); ++i) {
    // Coverage combines as independent layers do: 128 over 128 gives 128 + 128 - 64 = 192, not
    // full coverage.
    const auto over = static_cast<int>(alpha * static_cast<float>(layer.coverage[i]));
    const int under = icon.coverage[i];
    icon.coverage[i] = static_cast<std::uint8_t>(std::min(over + under - over * under / 255, 255));
    // The layer is shared by all fills and strokes, so what is left in it could otherwise be
    // merged again.
    layer.coverage[i] = 0;
  }
}

}  // namespace

Mask icon_coverage(const FreeType& freetype, const Icon& icon, std::uint32_t size) {
  Mask result{size, size, 0, 0, std::vector<std::uint8_t>(std::size_t{size} * size)};
  Mask layer = result;
  const double scale = size / static_cast<double>(icon.view);
  for (const auto tag : icon.source | std::views::split('>')) {
    const Element element(std::string_view(tag.begin(), tag.end()));
    Path path = parse_svg_path(path_data(element));
    if (path.empty()) continue;
    // SVG's y points down and the rasterizer's paths point up, so y is flipped. With a view of 24
    // and a size of 48, the point (3, 4) goes to (6, 40).
    for_each_point(path,
                   [&](PathPoint& point) { point = {point.x * scale, size - point.y * scale}; });

    const float opacity = element.opacity("opacity");
    const bool stroked = element.attribute("stroke").value_or("none") != "none";
    // An element with a stroke and no `fill` is only stroked; without either it is filled.
    if (element.attribute("fill").value_or(stroked ? "none" : "currentColor") != "none") {
      const bool even_odd = element.attribute("fill-rule") == "evenodd";
      fill_path(freetype, path, even_odd ? FillRule::EvenOdd : FillRule::NonZero, layer);
      composite(layer, opacity * element.opacity("fill-opacity"), result);
    }
    if (stroked) {
      stroke_path(freetype, path, stroke_of(element, scale), layer);
      composite(layer, opacity * element.opacity("stroke-opacity"), result);
    }
  }
  return result;
}

}  // namespace weft::text
