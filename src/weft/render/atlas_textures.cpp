#include "weft/render/atlas_textures.h"

#include <algorithm>
#include <span>

#include "weft/display/atlas_pages.h"
#include "weft/gpu/types.h"

namespace weft::render {
namespace {

constexpr gpu::Format glyph_format = gpu::Format::R8Unorm;
constexpr gpu::Format image_format = gpu::Format::Rgba8UnormSrgb;
constexpr gpu::TextureUsage sampled{.sampled = true};

const gpu::BindGroup& page_or(const BoundTexture& blank, const std::vector<BoundTexture>& pages,
                              uint32_t page) {
  return page < pages.size() && pages[page].group ? pages[page].group : blank.group;
}

/// A page's texture grows in these steps, doubling, as its shelves fill: most windows use a few
/// hundred rows of a glyph page's 2048, and a few dozen of an image page's 1024 for emoji.
constexpr uint32_t fewest_texture_rows = 256;

/// Tall enough for the rows in use, and never shorter than before, since a page that was recycled
/// will soon fill again; never taller than the page.
uint32_t texture_rows(uint32_t rows_in_use, uint32_t page_rows, const BoundTexture& page) {
  uint32_t rows = page.texture ? page.texture.size().height : fewest_texture_rows;
  while (rows < rows_in_use) rows *= 2;
  return std::min(rows, page_rows);
}

/// Brings a texture up to date with the top rows of one page of either atlas, as many as `desc`
/// has. Only the first `rows_in_use` rows of a new texture are written: nothing is drawn from the
/// others, nor from any row below the texture.
uint64_t upload_page(display::AtlasPages& atlas, size_t index, const gpu::TextureDesc& desc,
                     BoundTexture& page, const PipelineCache& pipelines, gpu::Staging& staging,
                     uint32_t rows_in_use) {
  auto rows = atlas.take_dirty_rows(index);
  const std::span<const uint8_t> pixels = atlas.pixels(index);
  if (pixels.empty() ||
      std::max(desc.size.width, desc.size.height) > pipelines.device().max_texture_side()) {
    page = {};
    return 0;
  }
  if (!page.texture || page.texture.size() != desc.size) {
    page = pipelines.create_texture(desc);
    rows = {0, std::max(rows_in_use, rows ? rows->end : 0)};
  }
  if (!rows) return 0;
  rows->end = std::min(rows->end, desc.size.height);
  if (rows->first >= rows->end) return 0;

  const size_t row_bytes = size_t{desc.size.width} * gpu::bytes_per_texel(desc.format);
  const auto bytes = pixels.subspan(rows->first * row_bytes, (rows->end - rows->first) * row_bytes);
  staging.write_texture_rows(page.texture, rows->first, std::as_bytes(bytes));
  return bytes.size();
}

}  // namespace

AtlasTextures::AtlasTextures(const PipelineCache& pipelines)
    : pipelines_(pipelines),
      no_glyphs_(pipelines.create_texture({"glyph atlas", {1, 1}, glyph_format, sampled})),
      no_images_(pipelines.create_texture({"image atlas", {1, 1}, image_format, sampled})) {}

uint64_t AtlasTextures::upload_glyphs(display::AtlasPages& glyphs, gpu::Staging& staging) {
  uint64_t bytes = 0;
  glyph_pages_.resize(glyphs.page_count());
  for (size_t index = 0; index < glyph_pages_.size(); ++index) {
    BoundTexture& page = glyph_pages_[index];
    const uint32_t rows_in_use = glyphs.rows_in_use(index);
    const PixelSize size = glyphs.page_size(index);
    const gpu::TextureDesc desc{"glyph atlas",
                                {size.width, texture_rows(rows_in_use, size.height, page)},
                                glyph_format,
                                sampled};
    bytes += upload_page(glyphs, index, desc, page, pipelines_, staging, rows_in_use);
  }
  return bytes;
}

uint64_t AtlasTextures::upload_images(display::AtlasPages& images, gpu::Staging& staging) {
  uint64_t bytes = 0;
  image_pages_.resize(images.page_count());
  for (size_t index = 0; index < image_pages_.size(); ++index) {
    BoundTexture& page = image_pages_[index];
    const uint32_t rows_in_use = images.rows_in_use(index);
    const PixelSize size = images.page_size(index);
    const gpu::TextureDesc desc{"image atlas",
                                {size.width, texture_rows(rows_in_use, size.height, page)},
                                image_format,
                                sampled};
    bytes += upload_page(images, index, desc, page, pipelines_, staging, rows_in_use);
  }
  return bytes;
}

void AtlasTextures::forget() {
  glyph_pages_.clear();
  image_pages_.clear();
}

const gpu::BindGroup& AtlasTextures::glyph_page(uint32_t page) const {
  return page_or(no_glyphs_, glyph_pages_, page);
}

const gpu::BindGroup& AtlasTextures::image_page(uint32_t page) const {
  return page_or(no_images_, image_pages_, page);
}

}  // namespace weft::render
