/*
 * Paints display instances into a coarse grid of premultiplied colours, then stores each cell as
 * scaled OKLab integers. `rasterize_with` feeds the instances in order to a `Painter`; `draws_of`
 * reduces each shape to rectangles with a coverage, and `apply` blends those into the innermost
 * open layer. Layers are a stack of scopes, each with its own cells, and closing one composites it
 * onto the scope below, so the order of the instances is the paint order.
 */
#include "weft/motion_gate/check/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace weft::motion_gate::check::raster {
namespace {

using display::Instance;
using display::Kind;
using display::Premul;

// Edges rather than origin and size, so that intersecting takes only minima and maxima.
struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  // Disjoint boxes give an inverted result, not a zero one. Check `empty` before taking an area,
  // since two negative sides multiply to a positive number.
  Box cut(const Box& other) const {
    return {std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1),
            std::min(y1, other.y1)};
  }
  // The negated comparison makes a box with a NaN edge count as empty too.
  bool empty() const { return !(x1 > x0 && y1 > y0); }
  // A negative `by` shrinks. Shrinking a 10-wide box by 6 leaves edges 6 and 4, an inverted box
  // that overlaps nothing, so a border thicker than its box has no hole.
  Box grown(float by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
};

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// One rectangle to blend: `coverage` weakens it evenly, `hole` is left out of it, and `to`, when
// set, is the colour that `colour` runs to at the bottom edge. The designated initialisers in
// `draws_of` have to follow this member order.
struct Draw {
  std::optional<Box> hole;
  std::optional<Premul> to;
  Box rect;
  float coverage = 1;
  Premul colour;
};

// A layer being drawn. Its clip is already cut to the enclosing ones, and its opacity is applied
// only in `close`.
struct Scope {
  std::vector<Premul> cells;
  Box clip;
  float opacity = 1;
};

Box box_of(const Instance& instance) {
  const Rect& r = instance.rect;
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

Premul mix(const Premul& a, const Premul& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

std::vector<Draw> draws_of(const Instance& in) {
  const Box rect = box_of(in);
  switch (in.kind()) {
    case Kind::Box: {
      const display::Box box = in.as_box();
      // The fill spans the whole rectangle and the border ring goes over it, so a translucent
      // border shows the fill beneath.
      std::vector<Draw> draws{{.rect = rect, .colour = box.fill}};
      if (box.border_width > 0)
        draws.push_back(
            {.hole = rect.grown(-box.border_width), .rect = rect, .colour = box.border});
      return draws;
    }
    case Kind::Shadow: {
      const display::Shadow shadow = in.as_shadow();
      const float w = std::max(shadow.sigma, 0.5f);
      const std::optional<Instance::Hole> hole = in.hole();
      const std::optional<display::Bounds> band = in.band();
      std::vector<Draw> draws;
      // Three nested boxes at a third each stand in for the blur. For an opaque shadow the centre
      // reaches 1 - (2/3)^3, about 0.70, and the outermost ring 0.33.
      for (const Box& each : {rect.grown(-w), rect, rect.grown(w)}) {
        Draw draw{.rect = each, .coverage = 1.0f / 3, .colour = shadow.color};
        if (hole) {
          const Rect& h = hole->rect;
          draw.hole = Box{h.x, h.y, h.x + h.width, h.y + h.height};
        } else if (band) {
          // The band's four offsets all count from the top left of the ungrown rectangle, so the
          // three boxes are cut to the same band.
          draw.rect = each.cut({rect.x0 + band->left, rect.y0 + band->top, rect.x0 + band->right,
                                rect.y0 + band->bottom});
        }
        draws.push_back(draw);
      }
      return draws;
    }
    case Kind::Glyph: return {{.rect = rect, .coverage = 0.35f, .colour = in.as_glyph().color}};
    case Kind::VerticalGradient: {
      const display::Box box = in.as_box();
      const Premul bottom = in.gradient_bottom();
      // Without a border the gradient fills the rectangle from the fill colour; with one it covers
      // the ring alone and starts from the border colour.
      if (box.border_width <= 0) return {{.to = bottom, .rect = rect, .colour = box.fill}};
      return {{.hole = rect.grown(-box.border_width),
               .to = bottom,
               .rect = rect,
               .colour = box.border}};
    }
    case Kind::Stroke: {
      const display::Stroke stroke = in.as_stroke();
      const Point a = stroke.from, b = stroke.to;
      const float p = stroke.half_width;
      const Box around =
          Box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}.grown(
              p);
      const float length = std::hypot(b.x - a.x, b.y - a.y);
      const float area = (around.x1 - around.x0) * (around.y1 - around.y0);
      // Coverage is the stroke's area, caps included, over that of its bounding box. From (0, 0)
      // to (30, 40) with half width 1, that is 2 * 52 / (32 * 42), about 0.08. The floor of 0.001
      // avoids dividing by zero.
      return {{.rect = around,
               .coverage = std::min(2 * p * (2 * p + length) / std::max(area, 0.001f), 1.0f),
               .colour = stroke.color}};
    }
    case Kind::Triangle: {
      const display::Triangle triangle = in.as_triangle();
      const float xs[] = {triangle.a.x, triangle.b.x, triangle.c.x};
      const float ys[] = {triangle.a.y, triangle.b.y, triangle.c.y};
      // A triangle fills at most half of its bounding box, and that half is spread evenly over it.
      return {{.rect = {*std::ranges::min_element(xs), *std::ranges::min_element(ys),
                        *std::ranges::max_element(xs), *std::ranges::max_element(ys)},
               .coverage = 0.5f,
               .colour = triangle.color}};
    }
    case Kind::Image: {
      const float a = in.as_image().opacity;
      // The picture itself is not read: an image counts as mid-grey at its opacity, so swapping it
      // for another in the same place leaves the grid unchanged.
      return {{.rect = rect, .colour = {a / 2, a / 2, a / 2, a}}};
    }
    case Kind::DashedBorder: {
      const display::DashedBorder border = in.as_dashed_border();
      return {{.hole = rect.grown(-border.width),
               .to = border.bottom_color,
               .rect = rect,
               .coverage = 0.5f,
               .colour = border.top_color}};
    }
    case Kind::GradientSegment: {
      // The distance between the two stops as the record holds them, 2 added to an open one.
      const display::GradientSegment segment = in.as_gradient_segment();
      const auto held = [](const display::GradientStop& stop) {
        return stop.at + (stop.open ? 2.0f : 0.0f);
      };
      const float from = held(segment.from), to = held(segment.to);
      // `fmod` takes the added 2 off again: an open stop at 0.25, held as 2.25, and one at 0.75
      // give coverage 0.5. The mean of the two colours is spread over the whole rectangle.
      return {{.rect = rect,
               .coverage = std::min(std::abs(std::fmod(to, 2.0f) - std::fmod(from, 2.0f)), 1.0f),
               .colour = mix(segment.from.color, segment.to.color, 0.5f)}};
    }
    default: return {};
  }
}

// `scopes_` always holds at least the root scope, which the constructor opens; the other methods
// use `back()` without checking.
class Painter {
 public:
  // Columns and rows are counted in points, but instance coordinates are taken as points times
  // `scale`: at scale 2 a cell is 24 units wide.
  Painter(std::size_t cols, std::size_t rows, float scale)
      : cols_(cols), rows_(rows), cell_(kCell * scale) {
    open({-kInfinity, -kInfinity, kInfinity, kInfinity}, 1);
  }

  void paint(const Instance& instance) {
    switch (instance.kind()) {
      case Kind::LayerBegin: {
        const display::Bounds& c = instance.clip;
        open(scopes_.back().clip.cut({c.left, c.top, c.right, c.bottom}),
             std::clamp(instance.layer_opacity(), 0.0f, 1.0f));
        return;
      }
      case Kind::LayerEnd:
        // An end without a begin is ignored, because closing the root would leave nothing to draw
        // into.
        if (scopes_.size() > 1) close();
        return;
      // These kinds leave the grid untouched, so a change in one of them alone does not show in
      // it.
      case Kind::InsetShadow:
      case Kind::EffectSlot:
      case Kind::BackdropBlur: return;
      default:
        for (const Draw& draw : draws_of(instance)) apply(draw, instance.clip);
    }
  }

  // Composites the layers that the list left open, then moves the root's cells out, so the painter
  // can't be used afterwards.
  std::vector<Premul> finish() {
    while (scopes_.size() > 1) close();
    return std::move(scopes_.back().cells);
  }

 private:
  void open(const Box& clip, float opacity) {
    scopes_.push_back({std::vector<Premul>(cols_ * rows_), clip, opacity});
  }

  void close() {
    // Moved out before the pop destroys it; `below` is taken after the pop, when the back is the
    // layer beneath.
    Scope top = std::move(scopes_.back());
    scopes_.pop_back();
    std::vector<Premul>& below = scopes_.back().cells;
    // Opacity applies to the finished layer as a whole, so shapes overlapping inside it don't show
    // through each other. An opaque cell at opacity 0.5 keeps half of what lies below.
    const float o = top.opacity;
    for (std::size_t at = 0; at < below.size(); ++at) {
      const Premul& t = top.cells[at];
      const float keep = 1 - t.a * o;
      below[at] = {t.r * o + below[at].r * keep, t.g * o + below[at].g * keep,
                   t.b * o + below[at].b * keep, t.a * o + below[at].a * keep};
    }
  }

  void apply(const Draw& draw, const display::Bounds& clip) {
    // Negated so that NaN is rejected along with zero.
    if (!(draw.coverage > 0) || !(draw.colour.a > 0.0001f)) return;
    const Box cut =
        draw.rect.cut(scopes_.back().clip).cut({clip.left, clip.top, clip.right, clip.bottom});
    if (cut.empty()) return;
    // The lower bound keeps a negative value out of the cast to an unsigned type, which would be
    // undefined.
    const auto first = [&](float v) {
      return static_cast<std::size_t>(std::max(std::floor(v / cell_), 0.0f));
    };
    const auto last = [&](float v, std::size_t count) {
      return static_cast<std::size_t>(
          std::clamp(std::floor(v / cell_), 0.0f, static_cast<float>(count)));
    };
    std::vector<Premul>& cells = scopes_.back().cells;
    for (std::size_t row = first(cut.y0), rows = last(cut.y1, rows_); row < rows; ++row) {
      for (std::size_t col = first(cut.x0), cols = last(cut.x1, cols_); col < cols; ++col) {
        const Box area{col * cell_, row * cell_, (col + 1) * cell_, (row + 1) * cell_};
        const auto overlap = [&](const Box& with) {
          const Box both = area.cut(with);
          return both.empty() ? 0.0f : (both.x1 - both.x0) * (both.y1 - both.y0);
        };
        const float covered = overlap(cut) - (draw.hole ? overlap(*draw.hole) : 0.0f);
        // The share of the cell's area that is painted, times the draw's own coverage. The clamp
        // also catches a hole that takes up more of the cell than the clipped rectangle does.
        const float k = std::clamp(covered / (cell_ * cell_), 0.0f, 1.0f) * draw.coverage;
        if (!(k > 0)) continue;
        Premul colour = draw.colour;
        if (draw.to) {
          // Sampled at the middle of the cell's row and measured on the unclipped rectangle, so
          // clipping doesn't shift the gradient. With 12-unit cells and a rectangle from 0 to 48,
          // row 1 gives 18 / 48 = 0.375.
          const float t = std::clamp(
              ((row + 0.5f) * cell_ - draw.rect.y0) / std::max(draw.rect.y1 - draw.rect.y0, 0.001f),
              0.0f, 1.0f);
          colour = mix(draw.colour, *draw.to, t);
        }
        Premul& cell = cells[col + cols_ * row];
        const float keep = 1 - colour.a * k;
        cell = {colour.r * k + cell.r * keep, colour.g * k + cell.g * keep,
                colour.b * k + cell.b * keep, colour.a * k + cell.a * keep};
      }
    }
  }

  std::size_t cols_, rows_;
  float cell_;
  std::vector<Scope> scopes_;
};

// Fixed point: 1.0 becomes 8192, and `Grid::color` divides it back. The clamp, at about 4 either
// way, keeps the cast in range.
std::int16_t stored(float value) {
  return static_cast<std::int16_t>(std::clamp(std::round(value * 8192), -32767.0f, 32767.0f));
}

}  // namespace

// Only whole cells count, with a minimum of one: 100 points give 8 cells, 5 points give 1. The
// comparison also keeps negative and NaN sizes out of the cast.
std::pair<std::size_t, std::size_t> grid_size(float width, float height) {
  const auto count = [](float points) {
    return std::max<std::size_t>(points >= kCell ? static_cast<std::size_t>(points / kCell) : 0, 1);
  };
  return {count(width), count(height)};
}

// `cell` is not checked against the size. The clamps catch conversions that land slightly outside
// the displayable range.
Color Grid::color(std::size_t cell) const {
  const auto& [l, a, b] = cells[cell];
  const Color linear = color::oklab_to_linear({l / 8192.0f, a / 8192.0f, b / 8192.0f, 1});
  return {std::clamp(linear.r, 0.0f, 1.0f), std::clamp(linear.g, 0.0f, 1.0f),
          std::clamp(linear.b, 0.0f, 1.0f), 1};
}

Grid rasterize_with(std::span<const display::Instance> instances, float width, float height,
                    float scale, bool blend_srgb) {
  const auto [cols, rows] = grid_size(width, height);
  Painter painter(cols, rows, scale);
  for (const Instance& instance : instances) painter.paint(instance);
  Grid grid{.cols = cols, .rows = rows};
  grid.cells.reserve(cols * rows);
  for (const Premul& cell : painter.finish()) {
    // Decoding waits until all blending is done, so colours blend in the encoding they came in.
    // Alpha is dropped, which makes a partly covered cell read as if it lay over black.
    const auto decoded = [&](float v) { return blend_srgb ? color::srgb_to_linear(v) : v; };
    const Oklab lab = color::linear_to_oklab(decoded(cell.r), decoded(cell.g), decoded(cell.b));
    grid.cells.push_back({stored(lab.l), stored(lab.a), stored(lab.b)});
  }
  return grid;
}

}  // namespace weft::motion_gate::check::raster
