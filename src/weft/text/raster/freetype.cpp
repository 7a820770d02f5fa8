/*
 * Starts a FreeType instance on construction, insisting that it succeeds, and releases it on
 * destruction.
 */
#include "weft/text/raster/freetype.h"

#include <freetype/freetype.h>

#include "base/fatal.h"

namespace weft::text {

FreeType::FreeType() {
  base::require(FT_Init_FreeType(&library_) == 0, "FreeType could not start");
}

FreeType::~FreeType() {
  FT_Done_FreeType(library_);
}

}  // namespace weft::text
