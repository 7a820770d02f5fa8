#pragma once

#include <cstdint>

#include "weft/text/atlas.h"
#include "weft/text/raster/freetype.h"
#include "weft/text/raster/path.h"

// Paths into coverage. Coordinates are pixels from the mask's bottom-left corner, with y pointing
// up, and the mask must be blank.
namespace weft::text {

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

struct Stroke {
  enum class Cap : std::uint8_t { Butt, Round, Square };
  enum class Join : std::uint8_t { Miter, Round, Bevel };

  double width = 1;
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
};

void fill_path(const FreeType& freetype, const Path& path, FillRule rule, Mask& mask);
void stroke_path(const FreeType& freetype, const Path& path, const Stroke& stroke, Mask& mask);

bool is_blank(const Mask& mask);

}  // namespace weft::text
