#pragma once

#include <cstdint>
#include <vector>

#include "weft/gpu/staging.h"
#include "weft/render/pipeline_cache.h"

namespace weft::display {
class AtlasPages;
}

namespace weft::render {

/// A texture for each page of the glyph and image atlases. Only dirty rows are uploaded, except
/// into a new texture. A glyph page's texture has only the top rows that its shelves have reached,
/// and is made again, taller, when they reach further.
class AtlasTextures {
 public:
  explicit AtlasTextures(const PipelineCache& pipelines);

  /// Both return the number of bytes they wrote.
  uint64_t upload_glyphs(display::AtlasPages& glyphs, gpu::Staging& staging);
  uint64_t upload_images(display::AtlasPages& images, gpu::Staging& staging);
  /// Makes the next uploads whole ones.
  void forget();

  /// A page that does not exist is blank.
  const gpu::BindGroup& glyph_page(uint32_t page) const;
  const gpu::BindGroup& image_page(uint32_t page) const;

 private:
  const PipelineCache& pipelines_;
  BoundTexture no_glyphs_;
  BoundTexture no_images_;
  std::vector<BoundTexture> glyph_pages_;
  std::vector<BoundTexture> image_pages_;
};

}  // namespace weft::render
