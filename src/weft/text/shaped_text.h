#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// A text after shaping and before line breaking, in flat arrays in logical order. Lengths are in
// device pixels, with y pointing down.
namespace weft::text {

class Font;

/// Which colours a glyph takes: 0 is the text's own, n those of span n - 1.
using Ink = std::uint32_t;

struct ShapedGlyph {
  std::uint32_t id = 0;
  /// From the left edge of the glyph's cluster, and from the baseline.
  float x = 0;
  float y = 0;
};

/// The unit of carets and line breaks: one grapheme, or one of the two boxes that reserve room
/// around a pill, which cover no text.
struct Cluster {
  enum class Kind : std::uint8_t {
    Text,
    Space,
    /// Ends a line and a paragraph.
    LineFeed,
    /// Ends a line only: a lone carriage return, or a Unicode line or paragraph separator.
    LineSeparator,
    PillStart,
    PillEnd,
  };

  /// How readily a line may end before the cluster, in rising order.
  enum class Break : std::uint8_t { Never, Emergency, InsidePill, Allowed };

  /// Its text and its glyphs run up to where the next cluster's begin.
  std::uint32_t text_start = 0;
  std::uint32_t first_glyph = 0;
  /// The graphemes of a ligature share its advance equally; the first one holds the glyphs.
  float advance = 0;
  Kind kind = Kind::Text;
  Break break_before = Break::Emergency;

  bool is_hard_break() const { return kind == Kind::LineFeed || kind == Kind::LineSeparator; }
  bool is_box() const { return kind == Kind::PillStart || kind == Kind::PillEnd; }
};

/// Distances from the baseline, all positive in an ordinary font.
struct FontMetrics {
  float ascent = 0;
  float descent = 0;
  std::optional<float> cap_height{};
  float strike_offset = 0;
  float strike_thickness = 0;
};

/// The room that a style asks of a line. It comes from the style's first font, so that a fallback
/// font never moves the baseline.
struct Strut {
  float ascent = 0;
  float descent = 0;
  float line_height = 0;
};

/// Consecutive clusters of one font, size, ink and direction; or one pill box alone.
struct ShapedRun {
  std::uint32_t first_cluster = 0;
  std::uint32_t end_cluster = 0;
  /// Null for a pill box.
  std::shared_ptr<const Font> font{};
  float font_size = 0;
  FontMetrics metrics{};
  Strut strut{};
  Ink ink = 0;
  /// For a pill box, the position of its pill in the request.
  std::uint32_t pill = 0;
  /// Bidirectional embedding levels, odd for right to left.
  std::uint8_t level = 0;
  std::uint8_t paragraph_level = 0;
  /// Italic was asked for and the font is upright.
  bool slanted = false;
};

/// Immutable, and shared by all layouts of the same text at different widths.
struct ShapedText {
  /// Ends with one more entry, which only marks the end of the text and of the glyphs.
  std::vector<Cluster> clusters;
  std::vector<ShapedGlyph> glyphs;
  std::vector<ShapedRun> runs;
  /// Sizes a line without text.
  Strut base_strut;
  bool break_anywhere = false;

  std::uint32_t cluster_count() const { return static_cast<std::uint32_t>(clusters.size() - 1); }
  std::uint32_t text_length() const { return clusters.back().text_start; }
  std::span<const ShapedGlyph> glyphs_of(std::uint32_t cluster) const {
    return {glyphs.data() + clusters[cluster].first_glyph,
            glyphs.data() + clusters[cluster + 1].first_glyph};
  }
};

}  // namespace weft::text
