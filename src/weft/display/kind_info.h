// What the table of display records' kinds says of each, which weft/display/kinds.h, written by the
// build from kinds.list, fills in. The constructors and decoders of `Instance` write and read the
// words, and everything else that asks by kind (fading, the atlases, the dump) reads the table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace weft::display {

/// Numbered in kinds.h.
enum class Kind : std::uint8_t;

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
  /// Its `radii` are the corners of its outline.
  bool corners;
  AtlasPage atlas;
  Overdraw overdraw;
  WordNames words;
};

}  // namespace weft::display
