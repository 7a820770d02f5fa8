// Eight bytes choose a width, an alignment, a span and two pills; the rest is the text.

#include <algorithm>
#include <cstdint>

#include "base/fatal.h"
#include "weft/text/cursor.h"
#include "weft/text/fonts/system_fonts.h"
#include "weft/text/graphemes.h"
#include "weft/text/pill_chips.h"
#include "weft/text/text_system.h"

using namespace weft;
using namespace weft::text;

namespace {

void check_carets(const Layout& layout, std::string_view text) {
  const auto boundaries = grapheme_boundaries(text);
  for (std::size_t index = 0; index <= text.size(); ++index) {
    const Rect caret = cursor_geometry(layout, {index, Affinity::Upstream}, 1);
    for (const std::size_t landed :
         {cursor_from_point(layout, caret.center()).index, line_edge(layout, index, true),
          move_line(layout, index, true).value_or(0)}) {
      base::require(std::ranges::binary_search(boundaries, landed), "a caret is inside a grapheme");
    }
  }
}

void paint(TextSystem& system, const LayoutRef& layout, const LayoutRequest& request) {
  std::vector<PaintedDeco> decos;
  std::vector<ChipIcon> icons;
  const StrikeRange strike{request.spans[0].start, request.spans[0].end};
  pill_chips(*layout, request.pills, {}, {}, decos, icons);
  decorations_with_rings(*layout, request.spans, {}, {}, 1, decos);
  strike_decorations(*layout, request.spans, {&strike, 1}, {}, {}, 1, decos);

  std::vector<GlyphQuad> quads;
  system.begin_frame_pinned(0);
  system.glyphs_in_band_cached(layout, {}, quads);
}

}  // namespace

// The installed fonts are indexed on a thread of their own once the first text system starts; this
// waits for the index before any input runs. Fontconfig keeps a character set's leaves by their
// offset from it rather than by pointer, so a leak check between two inputs, while the index was
// still being built, took the leaves for lost, though they are freed at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)installed_fonts()->family_covering(U'a');
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  static TextSystem system;
  const TextStyle style;
  const auto position = [&](int byte) { return data[byte] % 48u; };
  const Span span{
      .start = position(2), .end = position(3), .size = 20, .background = Color{}, .mono = true};
  const PillChip pills[] = {{position(4), position(5)}, {position(6), position(7)}};
  const LayoutRequest request{.text = {reinterpret_cast<const char*>(data) + 8, size - 8},
                              .style = style,
                              .spans = {&span, 1},
                              .pills = pills,
                              .max_width = data[0],
                              .align = static_cast<Align>(data[1] % 6),
                              .break_anywhere = data[1] >= 128};
  const LayoutRef layout = system.layout_keyed(request);
  base::require(layout->lines().back().text_end == request.text.size(), "text was lost");
  check_carets(*layout, request.text);
  paint(system, layout, request);
  system.end_commit();
  return 0;
}
