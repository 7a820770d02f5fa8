// What each kind of record is. The constructors of `Instance` write the words, and everything else
// that reads them by kind (fading, the atlases, the dump and, through constants generated from this
// table, the shaders) asks the table below.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace weft::display {

/// The numbers are part of the record; the shaders' constants are made from them at build time.
enum class Kind : std::uint8_t {
  Box,
  Shadow,
  Glyph,
  InsetShadow,
  VerticalGradient,
  Stroke,
  Triangle,
  Image,
  LayerBegin,
  LayerEnd,
  DashedBorder,
  GradientSegment,
  EffectSlot,
  BackdropBlur,
};

inline constexpr std::size_t kind_count = 14;

/// The words of a record that hold a premultiplied colour, and so are faded with it. `fill` is in
/// every kind's set: where a kind keeps only an opacity there, it is its alpha.
namespace colour_word {
inline constexpr std::uint8_t fill = 1;
inline constexpr std::uint8_t border = 2;
inline constexpr std::uint8_t uv = 4;
}  // namespace colour_word

/// The atlas a kind reads its texels from, and which word of `params` names the page.
enum class AtlasPage : std::uint8_t { NoAtlas, GlyphInParamsZ, ImageInParamsX };

/// How far past its rect a kind draws, in pixels: nothing, one pixel for the antialiased edge, or
/// that edge widened by its softness (2 · params.z + 1) or by its shadow's blur (3 · params.z + 1).
enum class Overdraw : std::uint8_t { None, Pixel, Softness, Blur };

/// What the dump calls the words of a record of the kind; an empty name is a word it leaves unused.
struct WordNames {
  std::string_view radii;
  std::string_view fill;
  std::string_view border;
  std::array<std::string_view, 4> params;  ///< `y` is always the kind.
  std::string_view uv;
};

struct KindInfo {
  Kind kind;
  /// In dumps.
  std::string_view name;
  /// The shaders' constant.
  std::string_view glsl;
  std::uint8_t colours;
  /// Its `fill` holds only an opacity, in the alpha.
  bool fill_is_opacity;
  AtlasPage atlas;
  Overdraw overdraw;
  WordNames words;
};

namespace detail {
using namespace colour_word;
using enum Kind;
using enum AtlasPage;
using enum Overdraw;
inline constexpr std::uint8_t fill_border = fill | border;

inline constexpr std::array<KindInfo, kind_count> kinds{{
    {Box,
     "box",
     "BOX",
     fill_border,
     false,
     NoAtlas,
     Softness,
     {"radii", "fill", "border", {"border-width", "", "softness", ""}, "band"}},
    {Shadow,
     "shadow",
     "SHADOW",
     fill,
     false,
     NoAtlas,
     Blur,
     {"radii", "color", "", {"", "", "sigma", ""}, "cut"}},
    {Glyph,
     "glyph",
     "GLYPH",
     fill,
     false,
     GlyphInParamsZ,
     None,
     {"", "color", "", {"radians", "", "page", "exponent"}, "texels"}},
    {InsetShadow,
     "inset-shadow",
     "INSET_SHADOW",
     fill,
     false,
     NoAtlas,
     Pixel,
     {"radii", "color", "", {"spread", "", "sigma", ""}, "offset"}},
    {VerticalGradient,
     "vertical-gradient",
     "VERTICAL_GRADIENT",
     fill_border | uv,
     false,
     NoAtlas,
     Softness,
     {"radii", "fill", "border", {"border-width", "", "softness", ""}, "bottom"}},
    {Stroke,
     "stroke",
     "STROKE",
     fill,
     false,
     NoAtlas,
     Pixel,
     {"ends", "color", "", {"half-width", "", "round-caps", ""}, ""}},
    {Triangle,
     "triangle",
     "TRIANGLE",
     fill,
     false,
     NoAtlas,
     Pixel,
     {"a-b", "color", "", {"soft-edges", "", "", ""}, "c"}},
    {Image,
     "image",
     "IMAGE",
     fill,
     true,
     ImageInParamsX,
     Pixel,
     {"radii", "opacity", "", {"page", "", "premultiplied", ""}, "texels"}},
    {LayerBegin,
     "layer",
     "LAYER",
     fill,
     true,
     NoAtlas,
     Pixel,
     {"cache-node", "opacity", "turn", {"plus-lighter", "", "blur", "cached"}, "used"}},
    {LayerEnd, "end", "LAYER_END", fill, false, NoAtlas, Pixel, {}},
    {DashedBorder,
     "dashed-border",
     "DASHED_BORDER",
     fill_border,
     false,
     NoAtlas,
     Softness,
     {"radii", "top", "bottom", {"width", "", "softness", ""}, "dash-gap-phase"}},
    {GradientSegment,
     "gradient-segment",
     "GRADIENT_SEGMENT",
     fill_border,
     false,
     NoAtlas,
     Softness,
     {"radii", "from", "to", {"from-stop", "", "softness", "to-stop"}, "geometry"}},
    {EffectSlot,
     "effect",
     "EFFECT_SLOT",
     fill,
     true,
     NoAtlas,
     Pixel,
     {"radii", "opacity", "id", {"reads-backdrop", "", "outset", "scale"}, "parameters"}},
    {BackdropBlur,
     "backdrop-blur",
     "BACKDROP_BLUR",
     fill,
     true,
     NoAtlas,
     Pixel,
     {"radii", "opacity", "", {"radius", "", "", "scale"}, ""}},
}};

constexpr bool in_order() {
  for (std::size_t index = 0; index < kinds.size(); ++index) {
    if (std::to_underlying(kinds[index].kind) != index) return false;
  }
  return true;
}
static_assert(in_order(), "the table lists each kind at its number");
}  // namespace detail

inline constexpr const std::array<KindInfo, kind_count>& kinds = detail::kinds;

constexpr const KindInfo& info(Kind kind) {
  return kinds[std::to_underlying(kind)];
}

}  // namespace weft::display
