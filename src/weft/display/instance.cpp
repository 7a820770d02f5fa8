/*
 * Packs each kind of drawing into the fixed words of an Instance and reads it back. The
 * constructors put the kind in `params.y` and spread the other values over the remaining words;
 * each decoder checks the kind, then reads the same words, so the two must change together. Bands,
 * holes, turns and cache keys are added to a copy of a finished record, in words that its
 * constructor left free. Which of them a record has is told from the values in those words.
 */
#include "weft/display/instance.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "base/fatal.h"
#include "base/number.h"

namespace weft::display {
namespace {

using std::uint16_t;
using std::uint64_t;

constexpr float code(Kind kind) {
  return std::to_underlying(kind);
}
constexpr float flag(bool set) {
  return set ? 1.f : 0.f;
}

/// Integers travel in 16-bit pieces, lowest first, which floats hold exactly.
template <class Word>
Word to_pieces(uint64_t value) {
  // A float holds whole numbers exactly up to 2^24, so 16 bits always survive. 0x10002ffff becomes
  // 65535, 2, 1 and 0.
  const auto piece = [&](int index) {
    return static_cast<float>((value >> (16 * index)) & 0xffff);
  };
  return {piece(0), piece(1), piece(2), piece(3)};
}

template <class Word>
uint64_t from_pieces(const Word& word) {
  uint64_t value = 0;
  int shift = 0;
  for (const float piece : std::bit_cast<std::array<float, 4>>(word)) {
    value |= uint64_t{base::saturate_cast<uint16_t>(piece)} << shift;
    shift += 16;
  }
  return value;
}

Corners two_points(Point first, Point second) {
  return {first.x, first.y, second.x, second.y};
}

Bounds around(Point point) {
  return {point.x, point.y, point.x, point.y};
}

template <class... Kinds>
void require_kind(const Instance& instance, Kinds... kinds) {
  const Kind kind = instance.kind();
  // Stops the program only when the record's kind differs from every kind listed.
  if (((kind != kinds) && ...)) base::fatal("a record decoded as another kind than its own");
}

Instance gradient_segment(const GradientSegment& segment, Vec4 geometry) {
  // The open flag travels inside the position: an open stop at 0.25 is stored as 2.25, a closed
  // one as 0.25.
  const auto stop = [](const GradientStop& end) { return end.at + (end.open ? 2.f : 0.f); };
  return {.rect = segment.rect,
          .radii = segment.radii,
          .fill = segment.from.color,
          .border = segment.to.color,
          .params = {stop(segment.from), code(Kind::GradientSegment), segment.softness,
                     stop(segment.to)},
          .uv = geometry};
}

}  // namespace

// A sigma of 2.5 reaches 8 pixels, and any above 64 reaches 192. Zero, a negative sigma or one
// that is not a number gives 0.
float blur_reach(float sigma) {
  return sigma > 0 ? std::ceil(3 * std::min(sigma, max_layer_blur)) : 0;
}

Instance Instance::box(const Box& box) {
  return {.rect = box.rect,
          .radii = box.radii,
          .fill = box.fill,
          .border = box.border,
          .params = {box.border_width, code(Kind::Box), box.softness, 0}};
}

Instance Instance::vertical_gradient(const Box& box, Premul bottom) {
  Instance gradient = Instance::box(box);
  gradient.params.y = code(Kind::VerticalGradient);
  // The bottom colour takes the words where a box keeps its band, so a vertical gradient can't be
  // banded as well.
  gradient.uv = std::bit_cast<Vec4>(bottom);
  return gradient;
}

Instance Instance::shadow(const Shadow& shadow) {
  // One radius serves all corners, and as_shadow() reads only the top left one. That leaves the
  // bottom left word free for the radius of a hole.
  return {.rect = shadow.rect,
          .radii = Corners::all(shadow.radius),
          .fill = shadow.color,
          .params = {0, code(Kind::Shadow), shadow.sigma, 0}};
}

Instance Instance::inset_shadow(const InsetShadow& shadow) {
  return {.rect = shadow.rect,
          .radii = shadow.radii,
          .fill = shadow.color,
          .params = {shadow.spread, code(Kind::InsetShadow), shadow.sigma, 0},
          .uv = {shadow.offset.x, shadow.offset.y, 0, 0}};
}

Instance Instance::stroke(const Stroke& stroke) {
  // Hairlines are drawn a pixel wide.
  const float reach = std::max(stroke.half_width, 0.5f);
  // Only the quad is widened. A half width of 0.2 outsets the rect by 0.5 but is stored as 0.2, so
  // as_stroke() gives back what came in.
  return {.rect = around(stroke.from).united(around(stroke.to)).outset(reach).rect(),
          .radii = two_points(stroke.from, stroke.to),
          .fill = stroke.color,
          .params = {stroke.half_width, code(Kind::Stroke), flag(stroke.round_caps), 0}};
}

Instance Instance::triangle(const Triangle& triangle) {
  // The first two corners fill the four radii words, so the third goes to `uv`.
  return {.rect = around(triangle.a).united(around(triangle.b)).united(around(triangle.c)).rect(),
          .radii = two_points(triangle.a, triangle.b),
          .fill = triangle.color,
          .params = {static_cast<float>(triangle.soft_edges), code(Kind::Triangle), 0, 0},
          .uv = {triangle.c.x, triangle.c.y, 0, 0}};
}

Instance Instance::image(const Image& image) {
  return {
      .rect = image.rect,
      .radii = image.radii,
      .fill = {.a = image.opacity},
      .params = {static_cast<float>(image.page), code(Kind::Image), flag(image.premultiplied), 0},
      .uv = std::bit_cast<Vec4>(image.texels)};
}

Instance Instance::dashed_border(const DashedBorder& border) {
  return {.rect = border.rect,
          .radii = border.radii,
          .fill = border.top_color,
          .border = border.bottom_color,
          .params = {border.width, code(Kind::DashedBorder), border.softness, 0},
          .uv = {border.dash, border.gap, border.phase, 0}};
}

// Both gradient shapes share one kind. A linear one leaves the last two words of `uv` at 0, where
// a radial one has its positive radii.
Instance Instance::linear_gradient(const GradientSegment& segment, Vec2 direction) {
  return gradient_segment(segment, {direction.x, direction.y, 0, 0});
}

Instance Instance::radial_gradient(const GradientSegment& segment, Vec2 center, Size radii) {
  return gradient_segment(segment, {center.x, center.y, radii.width, radii.height});
}

Instance Instance::begin_layer(const Rect& rect, const Bounds& clip, const LayerStyle& style) {
  Instance begin{.rect = rect,
                 .fill = {.a = std::clamp(style.opacity, 0.f, 1.f)},
                 .params = {flag(style.plus_lighter), code(Kind::LayerBegin),
                            std::clamp(style.blur, 0.f, max_layer_blur), 0},
                 .clip = clip};
  // Needs the clip set above, because the corners are packed against it. The radius is kept
  // nowhere else in the record.
  begin.round_clip_corners(Corners::all(style.corner_radius));
  return begin;
}

Instance Instance::layer_end() {
  return {.params = {.y = code(Kind::LayerEnd)}, .clip = {}};
}

Instance Instance::effect_slot(const EffectSlot& slot) {
  return {.rect = slot.rect,
          .radii = slot.radii,
          .fill = {.a = 1},
          .border = to_pieces<Premul>(slot.id),
          .params = {flag(slot.reads_backdrop), code(Kind::EffectSlot), slot.outset, slot.scale},
          .uv = slot.parameters};
}

Box Instance::as_box() const {
  require_kind(*this, Kind::Box, Kind::VerticalGradient);
  return {rect, radii, fill, border, params.x, params.z};
}

Premul Instance::gradient_bottom() const {
  require_kind(*this, Kind::VerticalGradient);
  return std::bit_cast<Premul>(uv);
}

Shadow Instance::as_shadow() const {
  require_kind(*this, Kind::Shadow);
  return {rect, radii.top_left, fill, params.z};
}

InsetShadow Instance::as_inset_shadow() const {
  require_kind(*this, Kind::InsetShadow);
  return {rect, radii, fill, params.z, params.x, {uv.x, uv.y}};
}

Stroke Instance::as_stroke() const {
  require_kind(*this, Kind::Stroke);
  // Undoes two_points(): the corners are stored in the order top left, top right, bottom right,
  // bottom left, so the second point's x is in the bottom right one.
  return {{radii.top_left, radii.top_right},
          {radii.bottom_right, radii.bottom_left},
          params.x,
          fill,
          params.z != 0};
}

Triangle Instance::as_triangle() const {
  require_kind(*this, Kind::Triangle);
  return {{radii.top_left, radii.top_right},
          {radii.bottom_right, radii.bottom_left},
          {uv.x, uv.y},
          fill,
          static_cast<std::uint8_t>(params.x)};
}

Image Instance::as_image() const {
  require_kind(*this, Kind::Image);
  return {rect,          radii, static_cast<std::uint32_t>(params.x), std::bit_cast<Rect>(uv),
          params.z != 0, fill.a};
}

DashedBorder Instance::as_dashed_border() const {
  require_kind(*this, Kind::DashedBorder);
  return {rect, radii, fill, border, params.x, uv.x, uv.y, uv.z, params.z};
}

GradientSegment Instance::as_gradient_segment() const {
  require_kind(*this, Kind::GradientSegment);
  // As the shader reads them: a stop that another segment continues from has 2 added to it.
  const auto stop = [](float word, Premul color) {
    // For positions from 0 to 1, closed stops are stored as 0 to 1 and open ones as 2 to 3, so 1.5
    // parts them.
    const bool open = word >= 1.5f;
    return GradientStop{open ? word - 2 : word, color, open};
  };
  return {rect, radii, stop(params.x, fill), stop(params.w, border), params.z};
}

LayerStyle Instance::as_layer_style() const {
  require_kind(*this, Kind::LayerBegin);
  return {.opacity = fill.a, .blur = params.z, .plus_lighter = params.x != 0};
}

BackdropBlur Instance::as_backdrop_blur() const {
  require_kind(*this, Kind::BackdropBlur);
  return {rect, radii, params.x, params.w, fill.a};
}

EffectSlot Instance::as_effect_slot() const {
  require_kind(*this, Kind::EffectSlot);
  return {.rect = rect,
          .radii = radii,
          .id = static_cast<std::uint32_t>(from_pieces(border)),
          .parameters = uv,
          .outset = params.z,
          .scale = params.w,
          .reads_backdrop = params.x != 0};
}

Instance Instance::backdrop_blur(const BackdropBlur& blur) {
  return {.rect = blur.rect,
          .radii = blur.radii,
          .fill = {.a = blur.opacity},
          .params = {blur.radius, code(Kind::BackdropBlur), 0, blur.scale}};
}

// Scales only the words that the kind's table entry marks as colours. In other kinds the same
// words hold such things as an effect's id or a glyph's texel position, which scaling would spoil.
// The colours are premultiplied, so all four components are scaled.
void Instance::fade_by(float opacity) {
  const std::uint8_t colours = kind_info().colours;
  if (colours & colour_word::fill) fill = fill * opacity;
  if (colours & colour_word::border) border = border * opacity;
  if (colours & colour_word::uv) uv = std::bit_cast<Vec4>(std::bit_cast<Premul>(uv) * opacity);
}

// The right edge is stored negated, and the sign of `uv.z` then tells the forms apart: negative
// for a band, positive for a hole's width, zero for a whole record. A window of {0, 0, 50, 20} is
// stored as 0, 0, -50, 20. This is why the right edge must be positive.
Instance Instance::banded(const Bounds& window) const {
  Instance band = *this;
  band.uv = {window.left, window.top, -window.right, window.bottom};
  return band;
}

// The hole is kept relative to the rect's origin, so it moves with the rect: one at x 15 in a rect
// at x 10 is stored as 5. It needs a positive width for hole() to find it, and it replaces any
// band, which uses the same words.
Instance Instance::with_hole(const Rect& hole, float radius) const {
  Instance shadow = *this;
  shadow.uv = {hole.x - rect.x, hole.y - rect.y, hole.width, hole.height};
  shadow.radii.bottom_left = radius;
  return shadow;
}

bool Instance::is_whole() const {
  require_kind(*this, Kind::Box, Kind::Shadow);
  return uv == Vec4{};
}

std::optional<Bounds> Instance::band() const {
  require_kind(*this, Kind::Box, Kind::Shadow);
  // Written as a negated test so that a value that is not a number also counts as no band.
  if (!(uv.z < 0)) return std::nullopt;
  return Bounds{uv.x, uv.y, -uv.z, uv.w};
}

std::optional<Instance::Hole> Instance::hole() const {
  require_kind(*this, Kind::Shadow);
  if (!(uv.z > 0)) return std::nullopt;
  return Hole{{rect.x + uv.x, rect.y + uv.y, uv.z, uv.w}, radii.bottom_left};
}

Instance Instance::turned(float radians, Point pivot) const {
  Instance begin = *this;
  // turn_radians() and turn_pivot() read these words, which begin_layer() leaves at zero, so a
  // layer that was never turned has an angle of 0.
  begin.border = {0, radians, pivot.x, pivot.y};
  return begin;
}

Instance Instance::cached(const Rect& bounds, CacheKey key) const {
  Instance marker = *this;
  marker.rect = bounds;
  marker.radii = to_pieces<Corners>(key.node);
  marker.uv = to_pieces<Vec4>(key.fingerprint);
  // Marks the key as present, since a key whose numbers are all 0 could not be told from none.
  marker.params.w = 1;
  return marker;
}

// Overwrites the words that hold a cache key, so read the key from the marker and not from its
// composite.
Instance Instance::composited(const Rect& at, Size source) const {
  require_kind(*this, Kind::LayerBegin);
  Instance composite = *this;
  composite.rect = at;
  composite.radii = {};
  composite.uv = {0, 0, source.width, source.height};
  return composite;
}

// Meant for a record that begins a layer, which isn't checked here: other kinds keep values of
// their own in `params.w`, such as a glyph's exponent.
std::optional<CacheKey> Instance::cache_key() const {
  if (params.w == 0) return std::nullopt;
  return CacheKey{from_pieces(radii), from_pieces(uv)};
}

}  // namespace weft::display
