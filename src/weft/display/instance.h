#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/fatal.h"
#include "weft/core/geometry.h"
#include "weft/display/clip.h"
#include "weft/display/kinds.h"

namespace weft::display {

/// A premultiplied colour, already in the target's blending space: linear, or sRGB-encoded when
/// the window blends in sRGB.
struct Premul {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  constexpr Premul operator*(float opacity) const {
    return {r * opacity, g * opacity, b * opacity, a * opacity};
  }
  bool operator==(const Premul&) const = default;
};

/// Four numbers whose meaning depends on the record's kind.
struct Vec4 {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;

  bool operator==(const Vec4&) const = default;
};

/// A rounded rectangle, with its border on the inside.
struct Box {
  Rect rect;
  Corners radii;
  Premul fill;
  Premul border;
  float border_width = 0;
  /// Half the width of the antialiased edge; never less than 0.5 is used.
  float softness = 0;

  bool operator==(const Box&) const = default;
};

/// The Gaussian shadow of a rounded box.
struct Shadow {
  /// Already offset and spread.
  Rect rect;
  float radius = 0;
  Premul color;
  float sigma = 0;

  bool operator==(const Shadow&) const = default;
};

struct InsetShadow {
  Rect rect;
  Corners radii;
  Premul color;
  float sigma = 0;
  float spread = 0;
  Vec2 offset;

  bool operator==(const InsetShadow&) const = default;
};

/// Coverage from the glyph atlas.
struct Glyph {
  Rect rect;
  Premul color;
  std::uint32_t page = 0;
  /// The top-left texel within the page.
  Point texel;
  /// The size in the atlas when the quad is scaled. Zero maps pixels to texels one to one.
  Size texel_size;
  /// Coverage is raised to this power.
  float exponent = 1;
  /// Clockwise, about the centre.
  float radians = 0;

  bool operator==(const Glyph&) const = default;
};

struct Stroke {
  Point from;
  Point to;
  float half_width = 0;
  Premul color;
  bool round_caps = false;

  bool operator==(const Stroke&) const = default;
};

/// Part of a filled polygon. Edges that it shares with another triangle must stay hard, so that
/// every pixel along them is covered exactly once.
struct Triangle {
  static constexpr std::uint8_t edge_ab = 1;
  static constexpr std::uint8_t edge_bc = 2;
  static constexpr std::uint8_t edge_ca = 4;

  Point a;
  Point b;
  Point c;
  Premul color;
  std::uint8_t soft_edges = edge_ab | edge_bc | edge_ca;

  bool operator==(const Triangle&) const = default;
};

/// Texels from the image atlas, scaled to `rect`.
struct Image {
  Rect rect;
  Corners radii;
  std::uint32_t page = 0;
  Rect texels;
  bool premultiplied = false;
  float opacity = 1;

  bool operator==(const Image&) const = default;
};

struct DashedBorder {
  Rect rect;
  Corners radii;
  Premul top_color;
  Premul bottom_color;
  float width = 0;
  float dash = 0;
  float gap = 0;
  float phase = 0;
  float softness = 0;

  bool operator==(const DashedBorder&) const = default;
};

struct GradientStop {
  float at = 0;
  Premul color;
  /// Whether another segment continues past this stop. If not, the colour itself does.
  bool open = false;

  bool operator==(const GradientStop&) const = default;
};

/// The part of a gradient between two neighbouring stops.
struct GradientSegment {
  Rect rect;
  Corners radii;
  GradientStop from;
  GradientStop to;
  float softness = 0;

  bool operator==(const GradientSegment&) const = default;
};

struct LayerStyle {
  float opacity = 1;
  /// The sigma of a Gaussian blur, up to `max_layer_blur`.
  float blur = 0;
  /// Rounds the layer's clip.
  float corner_radius = 0;
  /// The layer's contents add up instead of covering each other.
  bool plus_lighter = false;

  bool operator==(const LayerStyle&) const = default;
};

inline constexpr float max_layer_blur = 64;

/// How far a layer's blur spreads its contents, in whole pixels.
float blur_reach(float sigma);

/// Names what a cached layer's texture shows.
struct CacheKey {
  std::uint64_t node = 0;
  std::uint64_t fingerprint = 0;

  bool operator==(const CacheKey&) const = default;
};

/// A place in the paint order where the application draws for itself.
struct EffectSlot {
  Rect rect;
  Corners radii;
  std::uint32_t id = 0;
  Vec4 parameters;
  /// How far the effect may reach past `rect`.
  float outset = 0;
  float scale = 1;
  bool reads_backdrop = false;

  bool operator==(const EffectSlot&) const = default;
};

/// Shows a blurred copy of what was drawn before it.
struct BackdropBlur {
  Rect rect;
  Corners radii;
  float radius = 0;
  float scale = 1;
  float opacity = 1;

  bool operator==(const BackdropBlur&) const = default;
};

/// One quad, in the form that the GPU reads, laid out as kinds.list says. `rect`, `clip` and `fade`
/// mean the same for every kind, and `params.y` is the kind; the constructors write the other
/// words, the decoders below read them, and kinds.list says what they hold for each kind. Records
/// start out unclipped.
struct Instance {
  Rect rect;
  Corners radii;
  Premul fill;
  Premul border;
  Vec4 params;
  Vec4 uv;
  Bounds clip = unbounded;
  FadeWords fade{};

  static Instance box(const Box& box);
  /// Runs down to `bottom` from the border's colour, or from the fill when there is no border.
  static Instance vertical_gradient(const Box& box, Premul bottom);
  static Instance shadow(const Shadow& shadow);
  static Instance inset_shadow(const InsetShadow& shadow);
  /// Inline, since a paint builds thousands.
  static Instance glyph(const Glyph& glyph) {
    return {.rect = glyph.rect,
            .fill = glyph.color,
            .params = {glyph.radians, static_cast<float>(std::to_underlying(Kind::Glyph)),
                       static_cast<float>(glyph.page), glyph.exponent},
            .uv = {glyph.texel.x, glyph.texel.y, glyph.texel_size.width, glyph.texel_size.height}};
  }
  static Instance stroke(const Stroke& stroke);
  static Instance triangle(const Triangle& triangle);
  static Instance image(const Image& image);
  static Instance dashed_border(const DashedBorder& border);
  /// A point's place on the gradient is 0.5 + (point − the rect's centre) · `direction`.
  static Instance linear_gradient(const GradientSegment& segment, Vec2 direction);
  /// `center` is relative to the rect's origin. The gradient reaches 1 at `radii`, both positive.
  static Instance radial_gradient(const GradientSegment& segment, Vec2 center, Size radii);
  /// Opens a scope whose records are drawn as one picture. `rect` must cover them.
  static Instance begin_layer(const Rect& rect, const Bounds& clip, const LayerStyle& style);
  static Instance layer_end();
  static Instance effect_slot(const EffectSlot& slot);
  static Instance backdrop_blur(const BackdropBlur& blur);

  /// Checked: a record of no known kind is a broken invariant.
  Kind kind() const {
    const float code = params.y + 0.5f;
    if (!(code >= 0 && code < kind_count)) [[unlikely]]
      base::fatal("a display record of no known kind");
    return static_cast<Kind>(static_cast<int>(code));
  }
  const KindInfo& kind_info() const { return info(kind()); }
  /// How far it draws past `rect`, in pixels.
  float overdraw() const {
    switch (kind_info().overdraw) {
      case Overdraw::None: return 0;
      case Overdraw::Pixel: return 1;
      case Overdraw::Softness: return 2 * params.z + 1;
      case Overdraw::Blur: return 3 * params.z + 1;
    }
    std::unreachable();
  }

  Clip clipping() const { return {clip, fade}; }
  [[nodiscard]] Instance clipped(const Clip& to) const {
    Instance copy = *this;
    copy.clip = to.bounds;
    copy.fade = to.fade;
    return copy;
  }
  void round_clip_corners(Corners corners) { fade[3] = pack_clip_radii(clip, corners); }

  /// Multiplies what the record draws by an opacity.
  void fade_by(float opacity);

  /// Its corner radii, for a kind whose `radii` are the corners of its outline.
  std::optional<Corners> outline_corners() const {
    return kind_info().corners ? std::optional(radii) : std::nullopt;
  }

  /// A box or shadow that covers only `window`, which is relative to the rect's origin and has a
  /// positive right edge. Bands that share an edge meet without a seam.
  [[nodiscard]] Instance banded(const Bounds& window) const;
  /// A shadow that leaves a rounded rectangle clear.
  [[nodiscard]] Instance with_hole(const Rect& hole, float radius) const;
  /// Of a box or shadow: whether it draws all of itself, neither one band of it nor around a hole.
  bool is_whole() const;
  /// Of a box or shadow made `banded`: the band's window.
  std::optional<Bounds> band() const;
  struct Hole {
    Rect rect;
    float radius = 0;
  };
  /// Of a shadow made `with_hole`: the hole.
  std::optional<Hole> hole() const;

  // For a glyph.

  /// Ready for its quad to be moved or scaled: a glyph that maps pixels to texels one to one
  /// learns how many texels it reads. Any other record is left as it is: an image stretches its
  /// texels over its rect whatever its size.
  [[nodiscard]] Instance keeping_texels() const {
    if (kind() != Kind::Glyph || uv.z != 0) return *this;
    Instance scaled = *this;
    scaled.uv.z = rect.width;
    scaled.uv.w = rect.height;
    return scaled;
  }

  // For the record that begins a layer.

  /// Turns the finished layer clockwise; its clip stays where it is.
  [[nodiscard]] Instance turned(float radians, Point pivot) const;
  /// Makes it a cache marker. `bounds` are whole pixels and include the blur's reach.
  [[nodiscard]] Instance cached(const Rect& bounds, CacheKey key) const;
  /// The record that composites the finished layer's picture over `rect`, stretching `source`
  /// texels of it there, or mapping them one to one where `source` is empty.
  [[nodiscard]] Instance composited(const Rect& rect, Size source) const;
  /// The texels that a composite record stretches; empty where it maps them one to one.
  Size composite_source() const { return {uv.z, uv.w}; }
  float layer_opacity() const { return fill.a; }
  float layer_blur() const { return params.z; }
  bool is_plus_lighter() const { return params.x != 0; }
  float turn_radians() const { return border.g; }
  Point turn_pivot() const { return {border.b, border.a}; }
  std::optional<CacheKey> cache_key() const;

  /// The page of the glyph or image atlas that a glyph or image reads.
  std::uint32_t atlas_page() const {
    switch (kind_info().atlas) {
      case AtlasPage::NoAtlas: base::fatal("the record reads no atlas");
      case AtlasPage::GlyphInParamsZ: return static_cast<std::uint32_t>(params.z);
      case AtlasPage::ImageInParamsX: return static_cast<std::uint32_t>(params.x);
    }
    std::unreachable();
  }

  // Checked decoders: each gives back what its kind's constructor was given, where the record
  // keeps it, and stops the program for a record of another kind.

  /// Of a box or a vertical gradient.
  Box as_box() const;
  /// The bottom colour of a vertical gradient.
  Premul gradient_bottom() const;
  /// Its rect is the band's or the hole's whole shadow.
  Shadow as_shadow() const;
  InsetShadow as_inset_shadow() const;
  /// Inline, since paint and the renderer read thousands.
  Glyph as_glyph() const {
    if (kind() != Kind::Glyph) [[unlikely]]
      base::fatal("a record decoded as another kind than its own");
    return {.rect = rect,
            .color = fill,
            .page = static_cast<std::uint32_t>(params.z),
            .texel = {uv.x, uv.y},
            .texel_size = {uv.z, uv.w},
            .exponent = params.w,
            .radians = params.x};
  }
  Stroke as_stroke() const;
  Triangle as_triangle() const;
  Image as_image() const;
  DashedBorder as_dashed_border() const;
  GradientSegment as_gradient_segment() const;
  /// Without the corner radius, which the clip keeps only as it applies to the clip's rect.
  LayerStyle as_layer_style() const;
  EffectSlot as_effect_slot() const;
  BackdropBlur as_backdrop_blur() const;
  float backdrop_radius() const { return params.x; }

  bool operator==(const Instance&) const = default;
};

static_assert(gpu_layout::Instance<Instance>::matches && std::is_trivially_copyable_v<Instance>);

}  // namespace weft::display
