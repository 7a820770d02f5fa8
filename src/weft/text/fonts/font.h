#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/text/families.h"
#include "weft/text/fonts/hidden_axes.h"
#include "weft/text/fonts/trak.h"
#include "weft/text/shaped_text.h"

struct hb_blob_t;
struct hb_font_t;

namespace weft::text {

/// One design in a font file, such as Inter Medium.
class Face {
 public:
  /// Every face of a file; none if it is not a font.
  static std::vector<std::shared_ptr<const Face>> from_bytes(FontFile bytes);
  /// Maps the file into memory. Null if it has no such face.
  static std::shared_ptr<const Face> from_path(const std::string& path, unsigned index);

  Face(hb_blob_t* file, unsigned index);
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face();

  const std::string& family() const { return family_; }
  std::string postscript_name() const;
  float weight() const { return weight_; }
  bool italic() const { return italic_; }
  float units_per_em() const { return units_per_em_; }
  const DesignSpace& design_space() const { return design_space_; }
  const std::optional<Trak>& trak() const { return trak_; }
  bool has_color_glyphs() const { return has_color_glyphs_; }

  bool covers(char32_t code) const {
    return code < ascii_.size() ? ascii_[code] : glyph_for(code).has_value();
  }
  std::optional<std::uint32_t> glyph_for(char32_t code) const;

  std::string_view file_bytes() const;
  unsigned index() const { return index_; }
  /// Empty if the face has no such table.
  std::string_view table(std::uint32_t tag) const;
  /// At the default coordinates, in font units.
  hb_font_t* harfbuzz() const { return font_; }

 private:
  hb_blob_t* file_;
  hb_font_t* font_;
  unsigned index_;
  std::string family_;
  float weight_ = 400;
  bool italic_ = false;
  float units_per_em_ = 0;
  bool has_color_glyphs_ = false;
  std::bitset<128> ascii_;
  DesignSpace design_space_;
  std::optional<Trak> trak_;
};

/// A face at one point of its design space. It has no size: shaping works in font units.
class Font {
 public:
  Font(std::shared_ptr<const Face> face, const FontSettings& variations);
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font();

  /// Unique in the process.
  std::uint64_t id() const { return id_; }
  const Face& face() const { return *face_; }
  hb_font_t* harfbuzz() const { return font_; }
  /// One for each axis, normalised, in 2.14 fixed point.
  std::span<const int> coordinates() const;
  FontMetrics metrics(float size) const;

 private:
  std::uint64_t id_;
  std::shared_ptr<const Face> face_;
  hb_font_t* font_;
  FontMetrics em_metrics_;
};

}  // namespace weft::text
