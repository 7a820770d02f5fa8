/*
 * Turns colours and glyph quads into display instances. A colour goes through `premul` first,
 * which encodes it for sRGB blending through a small cache per thread; the result is then handed
 * to the glyph functions, which choose between the glyph atlas and the image atlas, or between
 * exact and filtered icons.
 */
#include "weft/runtime/text/glyphs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "weft/display/image_atlas.h"
#include "weft/text/text_system.h"

namespace weft::runtime {
namespace {

// The formula falls just short of 1, which would turn half white into a darker grey.
float encoded(float linear) {
  return linear == 1 ? 1 : color::linear_to_srgb(linear);
}

/// A paint asks for the same few colours over and over, and each encoding takes three powers.
/// Colours are known by their bits, so that NaN and -0 come out as they would.
class EncodedColours {
 public:
  // The reference points into the cache, so it holds only until a later call reuses the slot.
  const std::array<float, 3>& of(Color color) {
    const Bits bits{std::bit_cast<std::uint32_t>(color.r), std::bit_cast<std::uint32_t>(color.g),
                    std::bit_cast<std::uint32_t>(color.b)};
    // Slots not yet filled are left out, since their zero bits would pass for black.
    const auto end = known_.begin() + static_cast<std::ptrdiff_t>(count_);
    if (const auto found =
            std::find_if(known_.begin(), end, [&](const Known& one) { return one.bits == bits; });
        found != end) {
      return found->rgb;
    }
    // Once all four slots are taken they are replaced in turn: the fifth colour goes to slot 0,
    // the sixth to slot 1.
    Known& slot = known_[count_ < known_.size() ? count_++ : next_++ % known_.size()];
    slot = {bits, {encoded(color.r), encoded(color.g), encoded(color.b)}};
    return slot.rgb;
  }

 private:
  using Bits = std::array<std::uint32_t, 3>;
  struct Known {
    Bits bits;
    std::array<float, 3> rgb;
  };

  std::array<Known, 4> known_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
};

}  // namespace

display::Premul premul(Color color, bool srgb, float opacity) {
  const float alpha = color.a * opacity;
  // Written as a negation so that a NaN alpha also gives the empty colour.
  if (!(alpha > 0)) return {};
  if (!srgb) return {color.r * alpha, color.g * alpha, color.b * alpha, alpha};
  thread_local EncodedColours colours;
  // Encoding comes before the multiplication: white at alpha 0.5 gives 0.5 in each channel, not
  // the encoding of 0.5.
  const std::array<float, 3>& rgb = colours.of(color);
  return {rgb[0] * alpha, rgb[1] * alpha, rgb[2] * alpha, alpha};
}

std::optional<display::Instance> glyph_or_image(const text::GlyphQuad& quad,
                                                const text::TextSystem& text_system,
                                                display::ImageAtlas& images,
                                                display::Premul color) {
  if (quad.image == 0) return atlas_glyph(quad, color);
  const auto placed = images.place(text_system.color_image(quad.image), {quad.w, quad.h});
  if (!placed) return std::nullopt;
  return display::Instance::image({.rect = {quad.x, quad.y, quad.w, quad.h},
                                   .page = placed->page,
                                   .texels = placed->texels(),
                                   .premultiplied = placed->premultiplied,
                                   .opacity = color.a});
}

void zoom_glyph(display::Instance& glyph, Point from, Point to, float factor) {
  if (factor == 1 && from == to) return;
  glyph = glyph.keeping_texels();
  // The distance from the origin is stretched along with the size: a glyph at 14, placed from 10,
  // lands at 28 when carried to 20 with factor 2.
  glyph.rect = Rect::at(to + (glyph.rect.origin() - from) * factor, glyph.rect.size() * factor);
}

display::Instance icon_instance(const text::GlyphQuad& quad, Point position, float size,
                                float radians, display::Premul color) {
  const auto near = [](float a, float b) { return std::abs(a - b) < 1.0f / 512; };
  // At least 1, because the size is divided by it below.
  const float cell = std::fmax(quad.w, 1.0f);
  const Point pixel{std::round(position.x), std::round(position.y)};

  display::Glyph icon = atlas_glyph_of(quad, color);
  // Any rotation, or an offset or size off by 1/512 pixel or more, takes the filtered path.
  if (radians == 0 && near(position.x, pixel.x) && near(position.y, pixel.y) && near(size, cell)) {
    icon.rect = Rect::at(pixel, {cell, cell});
  } else {
    // One more texel all round, so that filtering fades into the cell's empty border.
    icon.rect = Rect::at(position, {size, size}).outset(size / cell);
    icon.texel -= {1, 1};
    icon.texel_size = {cell + 2, cell + 2};
    icon.radians = radians;
  }
  return display::Instance::glyph(icon);
}

}  // namespace weft::runtime
