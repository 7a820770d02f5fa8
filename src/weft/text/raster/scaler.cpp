/*
 * Reads glyphs from one font through a FreeType face opened over the font's own bytes. Outlines
 * are loaded in font units and scaled here, so they do not depend on the size set on the face;
 * colour images do, and go through `select_size` first. Each load overwrites the face's single
 * glyph slot, so results are copied out before the next one. The hint metrics are measured once,
 * at construction, from the outlines of two letters.
 */
#include "weft/text/raster/scaler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <freetype/freetype.h>
#include <freetype/ftmm.h>
#include <freetype/ftoutln.h>

#include "weft/text/fonts/table_reader.h"

namespace weft::text {
namespace {

// Where the OpenType `head` table keeps yMax, the font's top edge in font units.
constexpr std::size_t kHeadTopOffset = 42;

PathPoint point_of(const FT_Vector* vector) {
  return {static_cast<double>(vector->x), static_cast<double>(vector->y)};
}

// FreeType reports where a contour starts but not where it ends, so each later move first closes
// the contour before it. `decompose` closes the last one. Returning 0 lets the walk continue.
int append(void* target, const PathCommand& command) {
  Path& path = *static_cast<Path*>(target);
  if (command.verb == PathCommand::Verb::Move && !path.empty())
    path.push_back(PathCommand::close());
  path.push_back(command);
  return 0;
}

Path decompose(FT_Outline& outline) {
  using Vector = const FT_Vector*;
  const FT_Outline_Funcs callbacks{
      .move_to = [](Vector to,
                    void* path) { return append(path, PathCommand::move(point_of(to))); },
      .line_to = [](Vector to,
                    void* path) { return append(path, PathCommand::line(point_of(to))); },
      .conic_to =
          [](Vector control, Vector to, void* path) {
            return append(path, PathCommand::quad(point_of(control), point_of(to)));
          },
      .cubic_to =
          [](Vector first, Vector second, Vector to, void* path) {
            return append(path,
                          PathCommand::cubic(point_of(first), point_of(second), point_of(to)));
          }};
  Path path;
  // A failed walk drops what it had gathered, and an empty outline must not become a path of a
  // lone close.
  if (FT_Outline_Decompose(&outline, &callbacks, &path) != 0 || path.empty()) return {};
  path.push_back(PathCommand::close());
  return path;
}

ColorBitmap copy_bitmap(const FT_GlyphSlotRec& slot) {
  const FT_Bitmap& source = slot.bitmap;
  ColorBitmap copy{source.width, source.rows, slot.bitmap_left, slot.bitmap_top};
  // Rows are `pitch` bytes apart, which can be more than their pixels take: a row 3 pixels wide
  // supplies 12 bytes even if the pitch is 16. The bitmap must have 4 bytes to a pixel, which
  // `color_bitmap` checks first.
  for (std::ptrdiff_t row = 0; row < source.rows; ++row) {
    const std::uint8_t* first = source.buffer + row * source.pitch;
    copy.pixels.insert(copy.pixels.end(), first, first + std::size_t{source.width} * 4);
  }
  return copy;
}

// The first name is matched by its prefix and the second in full, so a variant of the second with
// a suffix gives 0.
double known_stem(std::string_view postscript_name) {
  if (postscript_name.starts_with(".SFNS")) return 79;
  return postscript_name == "Helvetica" ? 85 : 0;
}

}  // namespace

Scaler::Scaler(const FreeType& freetype, std::shared_ptr<const Font> font)
    : font_(std::move(font)) {
  const std::string_view bytes = font_->face().file_bytes();
  // FreeType does not copy the bytes. `font_` keeps them alive until after the destructor's body
  // has released the face.
  if (FT_New_Memory_Face(freetype.get(), reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), font_->face().index(), &face_) != 0) {
    face_ = nullptr;
    return;
  }
  std::vector<FT_Fixed> coordinates;
  // Turns 2.14 fixed point into the 16.16 that FreeType takes: 16384, which is 1.0, becomes 65536.
  for (const int coordinate : font_->coordinates()) coordinates.push_back(FT_Fixed{coordinate} * 4);
  if (!coordinates.empty()) {
    FT_Set_Var_Blend_Coordinates(face_, static_cast<FT_UInt>(coordinates.size()),
                                 coordinates.data());
  }
  // Must follow the coordinates, so that the letters are measured in the chosen variation.
  hint_metrics_ = measure_hint_metrics();
}

Scaler::~Scaler() {
  if (face_ != nullptr) FT_Done_Face(face_);
}

Path Scaler::outline(std::uint32_t glyph, double size) {
  if (face_ == nullptr || FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE) != 0 ||
      face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    return {};
  }
  Path path = decompose(face_->glyph->outline);
  // With 2000 units to the em and a size of 16, a point at 1000 lands at 8 pixels.
  const double pixels_per_unit = size / static_cast<double>(font_->face().units_per_em());
  for_each_point(path, [&](PathPoint& point) { point = point * pixels_per_unit; });
  return path;
}

// Needs an open face. A face with any fixed strikes uses those, even if it could scale.
std::optional<float> Scaler::select_size(float size) {
  if (face_->num_fixed_sizes == 0) {
    // At 72 dpi a point is a pixel, and the size is in 1/64 units: 12.5 is passed as 800.
    const bool set = FT_Set_Char_Size(face_, 0, std::lround(size * 64), 72, 72) == 0;
    return set ? std::optional(size) : std::nullopt;
  }
  // The smallest strike that is large enough, else the largest.
  const std::span strikes(face_->available_sizes, static_cast<std::size_t>(face_->num_fixed_sizes));
  const auto pixels = [](const FT_Bitmap_Size& strike) {
    return static_cast<float>(strike.y_ppem) / 64;
  };
  const auto best = std::ranges::min_element(strikes, {}, [&](const FT_Bitmap_Size& strike) {
    // False sorts before true, so large enough strikes win, then the nearest. From 20, 32 and 64,
    // a size of 30 picks 32 and a size of 100 picks 64.
    return std::pair(pixels(strike) < size, std::abs(pixels(strike) - size));
  });
  const bool set = FT_Select_Size(face_, static_cast<FT_Int>(best - strikes.begin())) == 0;
  // The caller divides by this size, so it must not be 0.
  return set && pixels(*best) > 0 ? std::optional(pixels(*best)) : std::nullopt;
}

std::optional<ColorBitmap> Scaler::color_bitmap(std::uint32_t glyph, float size) {
  if (face_ == nullptr) return std::nullopt;
  const std::optional<float> loaded_size = select_size(size);
  if (!loaded_size ||
      FT_Load_Glyph(face_, glyph, FT_LOAD_COLOR | FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) {
    return std::nullopt;
  }
  const FT_Bitmap& bitmap = face_->glyph->bitmap;
  // An ordinary glyph renders as grey coverage, and is turned away here.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) {
    return std::nullopt;
  }
  // Makes up for the strike's size: 30 asked of a strike of 32 scales by 0.9375.
  return scale_to_rgba(copy_bitmap(*face_->glyph), size / *loaded_size);
}

std::optional<double> Scaler::height_of(char32_t letter) {
  const std::optional<std::uint32_t> glyph = font_->face().glyph_for(letter);
  if (!glyph) return std::nullopt;
  std::optional<double> height;
  // A size equal to the units per em makes the scale 1, so heights stay in font units.
  Path path = outline(*glyph, static_cast<double>(font_->face().units_per_em()));
  for_each_point(path,
                 [&](PathPoint point) { height = std::max(height.value_or(point.y), point.y); });
  return height;
}

std::optional<HintMetrics> Scaler::measure_hint_metrics() {
  const Face& face = font_->face();
  const TableReader head(face.table(font_tag("head")));
  if (face.table(font_tag("glyf")).empty() || !head.holds(kHeadTopOffset, 2)) return std::nullopt;
  const std::optional<double> x_height = height_of('o');
  const std::optional<double> cap_height = height_of('X');
  if (!x_height || !cap_height) return std::nullopt;
  return HintMetrics{static_cast<double>(face.units_per_em()), *x_height, *cap_height,
                     static_cast<double>(head.i16(kHeadTopOffset)),
                     known_stem(face.postscript_name())};
}

}  // namespace weft::text
