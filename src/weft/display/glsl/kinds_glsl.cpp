// Writes the GLSL constants of the display records' kinds to the file it is given: their numbers,
// and a mask for each question that the shaders ask of a kind.
#include <cstdint>
#include <cstdio>
#include <utility>

#include <fmt/core.h>

#include "weft/display/kinds.h"

namespace {

using namespace weft::display;

// Bit n stands for the kind numbered n, so a kind numbered 3 that passes the test adds 0x8. The
// shift holds only for kind numbers below 32.
template <class Has>
std::uint32_t mask(Has has) {
  std::uint32_t bits = 0;
  for (const KindInfo& kind : kinds) {
    if (has(kind)) bits |= 1u << std::to_underlying(kind.kind);
  }
  return bits;
}

}  // namespace

// Exits with 2 for a wrong command line, and with 1 when the file can't be opened or closed.
int main(int argc, char** argv) {
  if (argc != 2) return fmt::print(stderr, "usage: weft_kinds_glsl OUTPUT\n"), 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return fmt::print(stderr, "weft_kinds_glsl: can't write {}\n", argv[1]), 1;
  fmt::print(out, "// Made by the build from weft/display/kinds.h.\n\n");
  for (const KindInfo& kind : kinds)
    fmt::print(out, "const int {} = {};\n", kind.glsl, std::to_underlying(kind.kind));

  const auto constant = [&](const char* name, std::uint32_t bits) {
    fmt::print(out, "const int {} = 0x{:x};\n", name, bits);
  };
  fmt::print(out, "\n// A bit for each kind.\n");
  constant("BORDER_IS_COLOUR",
           mask([](const KindInfo& kind) { return (kind.colours & colour_word::border) != 0; }));
  constant("UV_IS_COLOUR",
           mask([](const KindInfo& kind) { return (kind.colours & colour_word::uv) != 0; }));
  // A kind has one overdraw value, so no kind is in two of these masks. Overdraw::Pixel gets no
  // mask: a kind in none of the three has it.
  for (const auto& [name, overdraw] : {std::pair{"NO_OVERDRAW", Overdraw::None},
                                       std::pair{"SOFTNESS_OVERDRAW", Overdraw::Softness},
                                       std::pair{"BLUR_OVERDRAW", Overdraw::Blur}}) {
    constant(name, mask([&](const KindInfo& kind) { return kind.overdraw == overdraw; }));
  }
  // Closing flushes what is still buffered, so a failed write may show only here.
  return std::fclose(out) == 0 ? 0 : 1;
}
