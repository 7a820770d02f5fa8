/*
 * Answers questions about texel formats from one constant table indexed by the enum's numeric
 * value, so a format added to the enum needs its row at the same position.
 */
#include "weft/gpu/types.h"

#include <array>

namespace weft::gpu {
namespace {

struct FormatFacts {
  std::string_view name;
  uint32_t bytes_per_texel;
  Format without_srgb;
};

const FormatFacts& facts_of(Format format) {
  static constexpr std::array<FormatFacts, 9> in_enum_order{{
      {"r8unorm", 1, Format::R8Unorm},
      {"rg8unorm", 2, Format::Rg8Unorm},
      {"rgba8unorm", 4, Format::Rgba8Unorm},
      {"rgba8unorm-srgb", 4, Format::Rgba8Unorm},
      {"bgra8unorm", 4, Format::Bgra8Unorm},
      {"bgra8unorm-srgb", 4, Format::Bgra8Unorm},
      {"rgb10a2unorm", 4, Format::Rgb10a2Unorm},
      {"rgba16float", 8, Format::Rgba16Float},
      {"r16float", 2, Format::R16Float},
  }};
  // A value past the last row makes at() throw instead of reading beyond the table.
  return in_enum_order.at(std::to_underlying(format));
}

}  // namespace

uint32_t bytes_per_texel(Format format) {
  return facts_of(format).bytes_per_texel;
}

bool is_srgb(Format format) {
  // Bgra8UnormSrgb maps to Bgra8Unorm and so counts as sRGB; R8Unorm maps to itself and does not.
  return without_srgb(format) != format;
}

Format without_srgb(Format format) {
  return facts_of(format).without_srgb;
}

std::string_view name_of(Format format) {
  return facts_of(format).name;
}

}  // namespace weft::gpu
