/*
 * Checks where laid-out text ends up: its line breaks, carets, click targets, selection boxes,
 * pills, decorations and glyphs. The fixture holds one TextSystem, and grid lays a text out in a
 * fixed-width style so that positions can be worked out by hand. From the layout, caret_x reads a
 * position and lines_of shows the breaks, while the functions under test turn offsets into boxes
 * or points back into offsets. Offsets are bytes of UTF-8, so a Hebrew letter counts two.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "app_fonts.h"
#include "weft/text/case_map.h"
#include "weft/text/cursor.h"
#include "weft/text/graphemes.h"
#include "weft/text/paragraph/segmenter.h"
#include "weft/text/pill_chips.h"

namespace weft::text {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::FloatNear;

constexpr float kExact = 0.01f;
constexpr Icon kDot{"dot", R"(<circle cx="12" cy="12" r="8"/>)"};
constexpr Color kRed{1, 0, 0, 1};

class Text : public testing::Test {
 protected:
  LayoutRef grid(std::string_view text, std::optional<float> width = {},
                 std::vector<PillChip> pills = {}) {
    return system.layout_keyed({.text = text, .style = kGrid, .pills = pills, .max_width = width});
  }

  TextSystem system = app_text_system();
};

/// The text with a bar at each line's end.
std::string lines_of(const Layout& layout, std::string_view text) {
  std::string marked;
  // A line's range holds the spaces that hang past its edge and its line break, so joining the
  // pieces gives the text back, and an empty last line shows as a lone bar.
  for (const Line& line : layout.lines()) {
    marked += std::string(text.substr(line.text_start, line.text_end - line.text_start)) + '|';
  }
  return marked;
}

float caret_x(const Layout& layout, std::size_t index, Affinity affinity = Affinity::Downstream) {
  return cursor_geometry(layout, {index, affinity}, 1).x;
}

MATCHER_P3(IsBox, line, left, right, "") {
  *result_listener << "line " << arg.line << ", " << arg.rect.x << " to " << arg.rect.right();
  return arg.line == static_cast<std::size_t>(line) && std::abs(arg.rect.x - left) < kExact &&
         std::abs(arg.rect.right() - right) < kExact;
}

TEST_F(Text, BreaksLinesWhereUnicodeAllows) {
  struct Case {
    std::string text;
    float width;
    bool anywhere;
    std::string lines;
  };
  // "aaa bbb" takes 7 times 6 = 42 pixels, so 41 breaks it. Three Japanese characters fit in 35,
  // but a full stop may not start a line, so 語 goes down with it. At width 0 a line still takes
  // one whole grapheme, and a final line break opens an empty line.
  for (const auto& [text, width, anywhere, lines] :
       std::vector<Case>{{"", 60, false, "|"},
                         {"aaa bbb ccc", 42, false, "aaa bbb |ccc|"},
                         {"aaa bbb ccc", 41, false, "aaa |bbb |ccc|"},
                         {"aaa      bbb", 18, false, "aaa      |bbb|"},
                         {"well-known", 40, false, "well-|known|"},
                         {"a 10\u00a0kg", 30, false, "a |10\u00a0kg|"},
                         {"a overlong b", 24, false, "a |overlong |b|"},
                         {"a overlong b", 24, true, "a |over|long |b|"},
                         {"e\u0301e\u0301", 0, true, "e\u0301|e\u0301|"},
                         {"a\r\n\nb\u2028c\n", 60, false, "a\r\n|\n|b\u2028|c\n||"},
                         {"日本語。日本", 35, false, "日本|語。日|本|"},
                         {"ภาษาไทย", 1, false, "ภาษา|ไทย|"}}) {
    const auto layout = system.layout_keyed(
        {.text = text, .style = kGrid, .max_width = width, .break_anywhere = anywhere});
    EXPECT_EQ(lines_of(*layout, text), lines);
    EXPECT_EQ(layout->height(), 20 * layout->lines().size());
  }
}

TEST(Segmenter, ItsShortCutFindsTheBreaksThatTheFullRulesFind) {
  constexpr std::string_view kAlphabet = "a1 _@.,:";
  Segmenter segmenter;
  BreakIterator rules(BreakIterator::Kind::Line);
  for (unsigned digits = 0; digits < 1 << 15; ++digits) {
    std::string text;
    // Three bits pick one of the eight characters, so the outer loop goes through all 32768 texts
    // of five.
    for (int shift = 0; shift < 15; shift += 3) text += kAlphabet[digits >> shift & 7];
    segmenter.segment(text);
    rules.start(text);
    for (std::uint32_t i = 1, opportunity = 0; i < text.size(); ++i) {
      // The iterator moves on only once i has passed its last break: for "a a a" it gives 2, then
      // 4 when i reaches 3. The end of the text is never compared.
      if (opportunity < i) opportunity = rules.next();
      ASSERT_EQ(segmenter[i].may_break_before, opportunity == i) << text << " at " << i;
    }
  }
}

TEST_F(Text, TypedSpacesCountButWrappedOnesHang) {
  EXPECT_NEAR(grid("ab  ")->width(), 24, kExact);
  // Typed spaces at the end widen the text, but no further than the limit: 24 becomes 15. In the
  // next case the line wraps after the spaces and they no longer count, which leaves the 12 of two
  // letters.
  EXPECT_NEAR(grid("ab  ", 15)->width(), 15, kExact);
  EXPECT_NEAR(grid("ab  cd", 26)->width(), 12, kExact);
}

TEST_F(Text, StillFitsItsOwnWidthAfterARoundTripThroughPoints) {
  for (float size = 9; size < 20; size += 0.37f) {
    const TextStyle style{.size = size};
    // Dividing by the scale and multiplying again can lose the last bit of the width, and the text
    // must not wrap for that.
    const float points = system.layout_rich("select all from it", {}, style, 1.5f)->width() / 1.5f;
    EXPECT_EQ(
        system.layout_rich("select all from it", {}, style, 1.5f, points * 1.5f)->lines().size(),
        1);
  }
}

TEST_F(Text, AlignsWithinTheWidth) {
  const auto aligned = [&](std::string_view text, Align align) {
    return system.layout_keyed({.text = text, .style = kGrid, .max_width = 60, .align = align});
  };
  EXPECT_NEAR(caret_x(*aligned("aa bb cccccc", Align::Center), 0), 15, kExact);
  EXPECT_NEAR(caret_x(*aligned("aa bb cccccc", Align::End), 0), 30, kExact);
  // The first line holds "a b cc", 36 pixels, and the 24 to spare go to its two spaces: b starts
  // at 6 + 6 + 12 = 24. The last line is not stretched and ends at its own 36.
  const auto justified = aligned("a b cc dddd e", Align::Justify);
  EXPECT_NEAR(caret_x(*justified, 2), 24, kExact);
  EXPECT_NEAR(caret_x(*justified, 6), 60, kExact);
  EXPECT_NEAR(caret_x(*justified, 13), 36, kExact);

  // A right-to-left paragraph starts at the right edge, on its wrapped lines too.
  const auto hebrew = aligned("שלום עולם שלום עולם", Align::Start);
  ASSERT_GT(hebrew->lines().size(), 1);
  for (const Line& line : hebrew->lines())
    EXPECT_NEAR(caret_x(*hebrew, line.text_start), 60, kExact);
}

TEST_F(Text, IndentsEachParagraphByItsBlock) {
  const TextStyle style{.family = Family::mono()};
  const std::string text = "a\u2028b\nc d e f g\nh";
  const std::vector<Block> blocks{{BlockKind::BulletList, 5}, {BlockKind::Code}};
  const auto layout = system.layout_keyed(
      {.text = text, .style = style, .scale = 2, .blocks = blocks, .max_width = 100});
  // 60 pixels are left for the code, which is three characters and not five.
  EXPECT_EQ(lines_of(*layout, text), "a\u2028|b\n|c d |e f |g\n|h|");
  std::vector<float> starts;
  for (const Line& line : layout->lines()) starts.push_back(caret_x(*layout, line.text_start));
  // U+2028 ends a line but not the paragraph, so b keeps the bullet's indent, even though 152 is
  // past the width of 100. The code is set in by 20 on both sides, and h has no block.
  EXPECT_THAT(starts, ElementsAre(152, 152, 20, 20, 20, 0));
}

TEST_F(Text, TabsReachStopsInMonospaceOnly) {
  // Stops lie 24 pixels apart, four characters. "abcd" ends right on one, so its tab goes on to
  // 48.
  const auto code = grid("a\tb\nabcd\tb\n\t\tb");
  EXPECT_NEAR(caret_x(*code, 2), 24, kExact);
  EXPECT_NEAR(caret_x(*code, 9), 48, kExact);
  EXPECT_NEAR(caret_x(*code, 13), 48, kExact);

  const TextStyle prose{.size = 10};
  const std::vector<Span> spans{{.start = 2, .end = 5, .mono = true}};
  const auto mixed = system.layout_rich("x\ta\tb", spans, prose, 1);
  // In prose a tab is as wide as a space; in the mono span it reaches a stop 24 pixels from where
  // the span starts, whatever the prose before it takes.
  EXPECT_NEAR(caret_x(*mixed, 2), system.layout_rich("x ", {}, prose, 1)->width(), kExact);
  EXPECT_NEAR(caret_x(*mixed, 4) - caret_x(*mixed, 2), 24, kExact);
}

TEST_F(Text, LigaturesFormUnlessTheTextIsSpacedOrCode) {
  const auto glyphs = [&](std::string_view text, const TextStyle& style) {
    std::vector<std::uint32_t> ids;
    const LayoutRef layout = system.layout_rich(text, {}, style, 1);
    for (std::uint32_t cluster = 0; cluster < layout->cluster_count(); ++cluster) {
      for (const ShapedGlyph& glyph : layout->glyphs_of(cluster)) ids.push_back(glyph.id);
    }
    return ids;
  };
  EXPECT_EQ(glyphs("fi", kBody).size(), 1);
  // A malformed entry does not spoil the ones after it. Letter spacing switches ligatures off,
  // unless the features ask for them by name.
  EXPECT_EQ(glyphs("fi", {.features = "bad, 'liga' off"}).size(), 2);
  EXPECT_EQ(glyphs("fi", {.letter_spacing = 1}).size(), 2);
  EXPECT_EQ(glyphs("fi", {.letter_spacing = 1, .features = "'liga'"}).size(), 1);
  EXPECT_THAT(glyphs("!=", kGrid), ElementsAre(glyphs("!", kGrid)[0], glyphs("=", kGrid)[0]));

  const auto ligature = system.layout_rich("fi", {}, kBody, 1);
  EXPECT_NEAR(caret_x(*ligature, 1), ligature->width() / 2, kExact);
  const TextStyle spaced{.family = Family::mono(), .size = 10, .letter_spacing = 1};
  // Spacing follows each letter, the last too, and grows with the scale: 3 times (6 + 1) times 2
  // is 42.
  EXPECT_NEAR(system.layout_rich("abc", {}, spaced, 2)->width(), 42, kExact);
}

TEST_F(Text, ColourMovesNothingAndSizeGrowsItsLine) {
  const std::vector<Span> coloured{{.start = 1, .end = 3, .color = kRed}};
  // The span cuts a kerned pair in one text and covers just the first Arabic letter in the other,
  // so shaping each piece on its own could change the width.
  for (const std::string text : {"AVAV", "aبيت"}) {
    EXPECT_NEAR(system.layout_rich(text, coloured, kBody, 1)->width(),
                system.layout_rich(text, {}, kBody, 1)->width(), 1e-4);
  }
  const std::vector<Span> large{{.start = 2, .end = 3, .size = 20}};
  const auto layout = system.layout_rich("a\nb\nc", large, kGrid, 1);
  EXPECT_EQ(layout->height(), 80);
  EXPECT_EQ(layout->lines()[2].top, 60);
  for (const char* fallback : {"بيت", "😀", "日本"}) {
    EXPECT_EQ(grid(fallback)->lines()[0].baseline, grid("a")->lines()[0].baseline) << fallback;
  }
}

TEST_F(Text, PillsWrapWhole) {
  // Each box is 5 pixels wide.
  const auto wrapped = [&](std::string_view text, float width, std::vector<PillChip> pills) {
    return lines_of(*grid(text, width, pills), text);
  };
  // Eight characters and two boxes take 48 + 10 = 58 pixels, so at 57 the pill moves down whole,
  // although "aa bb" would fit. Pills that touch stay together, and a pill wider than the line is
  // split at its own space.
  EXPECT_EQ(wrapped("aa bb cc", 58, {{3, 8}}), "aa bb cc|");
  EXPECT_EQ(wrapped("aa bb cc", 57, {{3, 8}}), "aa |bb cc|");
  EXPECT_EQ(wrapped("a bbcc", 50, {{2, 4}, {4, 6}}), "a |bbcc|");
  EXPECT_EQ(wrapped("bb cc", 30, {{0, 5}}), "bb |cc|");
  EXPECT_EQ(wrapped("bb cc", 18, {{0, 2}}), "bb |cc|");
  // The é takes two bytes, so these are in turn a pill across a line break, one that starts inside
  // a character, an empty one and one past the end.
  for (const PillChip ignored : {PillChip{0, 4}, {1, 2}, {2, 2}, {9, 12}}) {
    EXPECT_EQ(grid("é\nb", {}, {ignored})->width(), grid("é\nb")->width());
  }
}

TEST_F(Text, ChipsSurroundTheirTextAndCaretsStayOutside) {
  const std::vector<PillChip> pills{{.start = 2, .end = 7, .icon = &kDot}};
  const TextStyle style{.family = Family::mono()};
  const auto layout =
      system.layout_keyed({.text = "a bb cc d", .style = style, .scale = 2, .pills = pills});
  const auto items = layout->items(layout->lines()[0]);
  // The pill's text sits between two items of its own, with the text outside the pill around them;
  // the first is wider, 42 to 12, as it also makes room for the icon.
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[1].advance, 42);
  EXPECT_EQ(items[3].advance, 12);
  for (const Affinity affinity : {Affinity::Downstream, Affinity::Upstream}) {
    EXPECT_NEAR(caret_x(*layout, 2, affinity), items[1].x, kExact);
    EXPECT_NEAR(caret_x(*layout, 7, affinity), items[3].right(), kExact);
  }
  EXPECT_EQ(cursor_from_point(*layout, {items[1].right() - 1, 5}), (Cursor{2}));
  EXPECT_EQ(cursor_from_point(*layout, {items[3].x + 1, 5}), (Cursor{7, Affinity::Upstream}));
  EXPECT_THAT(range_boxes(*layout, 2, 7, true),
              ElementsAre(IsBox(0, items[1].x, items[3].right())));
  EXPECT_THAT(range_boxes(*layout, 2, 7, false), ElementsAre(IsBox(0, items[2].x, items[3].x)));

  std::vector<PaintedDeco> chips;
  std::vector<ChipIcon> icons;
  pill_chips(*layout, pills, {100, 0}, {kRed, 13, 2}, chips, icons);
  ASSERT_EQ(chips.size(), 1);
  EXPECT_EQ(chips[0].rect.x, 134);
  EXPECT_EQ(chips[0].rect.width, 126);
  EXPECT_EQ(chips[0].radius, 10);
  ASSERT_EQ(icons.size(), 1);
  EXPECT_EQ(icons[0].position.x, 143);
  EXPECT_EQ(icons[0].size, 24);

  chips.clear();
  const std::vector<PillChip> split{{0, 5}};
  pill_chips(*grid("bb cc", 30, split), split, {}, {kRed, 10, 1}, chips, icons);
  // A pill split over two lines gets a chip on each. The first ends after its box and "bb", 5 + 12
  // = 17, with no box at the break.
  ASSERT_EQ(chips.size(), 2);
  EXPECT_THAT(chips[0].rect.right(), FloatNear(17, 1));
  EXPECT_EQ(chips[1].rect.x, 0);
  EXPECT_EQ(chips[1].rect.y, chips[0].rect.y + 20);
}

TEST_F(Text, ClicksAndCaretsAtLineEnds) {
  const auto layout = grid("aaa bbb\n\ncc\n", 24);
  const auto click = [&](float x, int line) {
    return cursor_from_point(*layout, {x, 20.0f * line + 5});
  };
  // The lines are "aaa ", "bbb" and its break, an empty one, "cc" and its break, and an empty last
  // one. Clicks above or below them count for the first and last line, and the middle of a letter,
  // x 3 here, divides its two sides.
  EXPECT_EQ(click(-5, -3), (Cursor{0}));
  EXPECT_EQ(click(2.9f, 0), (Cursor{0}));
  EXPECT_EQ(click(3.1f, 0), (Cursor{1, Affinity::Upstream}));
  EXPECT_EQ(click(99, 0), (Cursor{4, Affinity::Upstream}));
  EXPECT_EQ(click(99, 1), (Cursor{7}));
  EXPECT_EQ(click(99, 2), (Cursor{8}));
  EXPECT_EQ(click(99, 9), (Cursor{12}));

  // Offset 4 is both the end of the first line and the start of the second, and the affinity says
  // which. After a typed line break, as at 8, it makes no difference.
  EXPECT_EQ(cursor_geometry(*layout, {4, Affinity::Upstream}, 2), (Rect{24, 0, 2, 20}));
  EXPECT_EQ(cursor_geometry(*layout, {4}, 2), (Rect{0, 20, 2, 20}));
  EXPECT_EQ(cursor_geometry(*layout, {8, Affinity::Upstream}, 2), (Rect{0, 40, 2, 20}));
  EXPECT_EQ(cursor_geometry(*layout, {99, Affinity::Upstream}, 2), (Rect{0, 80, 2, 20}));

  EXPECT_EQ(line_edge(*layout, 5, false), 4);
  EXPECT_EQ(line_edge(*layout, 5, true), 7);
  EXPECT_EQ(line_edge(*grid("ab\r\nc"), 0, true), 2);
  // Up and down keep the x: offset 2 lies at 12, which is offset 6 one line lower. From the first
  // line, up goes to the start of the text; from the end of the text there is no way down.
  EXPECT_EQ(move_line(*layout, 2, true), 6);
  EXPECT_EQ(move_line(*layout, 10, false), 8);
  EXPECT_EQ(move_line(*layout, 2, false), 0);
  EXPECT_EQ(move_line(*layout, 12, true), std::nullopt);
}

TEST_F(Text, RightToLeftRunsAreReordered) {
  const auto layout = grid("ab אבג 12 דה cd");
  const auto x = [&](std::size_t index) { return caret_x(*layout, index); };
  // On screen: "ab ", the second word, "12", the first word, " cd".
  const std::vector<float> left_to_right{x(1), x(15), x(13), x(10), x(11), x(7), x(5), x(3), x(18)};
  EXPECT_TRUE(std::ranges::is_sorted(left_to_right)) << testing::PrintToString(left_to_right);
  // One range of bytes gives two boxes, as b and the space lie at the left while the first Hebrew
  // letter is at the right end of the reordered part.
  EXPECT_THAT(range_boxes(*layout, 1, 5, false),
              ElementsAre(IsBox(0, 6, 18), IsBox(0, x(5), x(3))));
}

// A marked character is shown as its mark, read left to right like the letters it is made of,
// and overrides no direction; the text around it keeps its own order, and the caret passes the
// mark whole.
TEST_F(Text, MarkedCharactersShowTheirMarksAndDoNothingElse) {
  struct Marks final : CharacterMarks {
    std::string mark_for(char32_t code) const override {
      return code == 0x202E ? "<RLO>" : code == 0x200D ? "<ZWJ>" : "";
    }
  };
  static const Marks marks;
  const std::string text = "ab\u202Ecd \u05D0\u202E\u05D1 e\u200Df";
  const auto plain = system.layout_keyed({.text = text, .style = kGrid});
  const auto marked = system.layout_keyed({.text = text, .style = kGrid, .marks = &marks});
  const auto x = [&](std::size_t index) { return caret_x(*marked, index); };
  // On screen: "ab", the mark, "cd", then the Hebrew letters' own order, then "e", a mark, "f".
  const std::vector<float> left_to_right{x(0), x(1), x(2), x(5), x(6), x(7)};
  EXPECT_TRUE(std::ranges::is_sorted(left_to_right)) << testing::PrintToString(left_to_right);
  EXPECT_GT(x(6), x(5));
  const float mark = system.layout_keyed({.text = "<RLO>", .style = kGrid})->width();
  EXPECT_NEAR(x(5) - x(2), mark, 0.5f);
  EXPECT_EQ(x(3), x(2)) << "the caret stops beside the mark, never inside it";
  EXPECT_LT(caret_x(*plain, 6), caret_x(*plain, 5)) << "unmarked, the override reverses \"cd\"";
  const std::size_t zwj = text.find("\u200D");
  EXPECT_LT(x(zwj), x(zwj + 3));
  // Only the two override marks are counted here; the joiner's mark comes on top, so this is a
  // lower limit.
  EXPECT_GT(marked->width(), plain->width() + 2 * mark - 1);
}

TEST_F(Text, CaretsAndHitTestsAgreeAndKeepOutOfGraphemes) {
  for (const std::string text :
       {"abc אבג def 123 (שלום) office", "مرحبا لا abc ١٢٣ بالعالم\nשָׁלוֹם x!",
        "👩‍👩‍👧🇯🇵👍🏽e\u0301 क्षत्रिय น้ำที่"}) {
    const auto boundaries = grapheme_boundaries(text);
    for (const float width : {50.0f, 400.0f}) {
      const auto layout = system.layout_rich(text, {}, kBody, 1, width);
      const auto caret = [&](Cursor cursor) { return cursor_geometry(*layout, cursor, 0); };
      for (std::size_t index = 0; index <= text.size(); ++index) {
        for (const Affinity affinity : {Affinity::Downstream, Affinity::Upstream}) {
          const Rect drawn = caret({index, affinity});
          // This finds the last boundary not after the index: a caret asked for inside a grapheme
          // must be drawn at that grapheme's start.
          EXPECT_EQ(drawn, caret({*(std::ranges::upper_bound(boundaries, index) - 1), affinity}));
          const Rect hit = caret(cursor_from_point(*layout, drawn.center()));
          // Positions are compared and not cursors, since two offsets can share one place where
          // the direction changes.
          EXPECT_NEAR((hit.center() - drawn.center()).length(), 0, kExact)
              << text << " at " << index;
        }
      }
      for (const Line& line : layout->lines()) {
        for (float x = line.start_x(); x < line.end_x(); x += 0.7f) {
          const Cursor hit = cursor_from_point(*layout, {x, line.top});
          ASSERT_TRUE(std::ranges::binary_search(boundaries, hit.index)) << text << " at " << x;
          ASSERT_NEAR(caret(hit).x, x, 10) << text;
        }
      }
    }
  }
}

TEST_F(Text, RangeBoxesMarkTheLineBreaksTheyCover) {
  const auto layout = grid("abc\nde\nfgh");
  const float marker = (layout->lines()[0].ascent + layout->lines()[0].descent) / 4;
  // A covered line break adds a quarter of the line's ascent and descent to its box; the range
  // from 1 to 3 stops short of the break at 3 and gets no such marker.
  EXPECT_THAT(range_boxes(*layout, 1, 8, false),
              ElementsAre(IsBox(0, 6, 18 + marker), IsBox(1, 0, 12 + marker), IsBox(2, 0, 6)));
  EXPECT_THAT(range_boxes(*layout, 1, 3, false), ElementsAre(IsBox(0, 6, 18)));
  EXPECT_THAT(range_boxes(*layout, 3, 1, false), ElementsAre());
}

TEST_F(Text, BackgroundsMergeOnlyWhenTheyLookAlike) {
  const std::vector<Span> spans{
      {.start = 1, .end = 2, .background = kRed, .background_padding = 2, .underline = kRed},
      {.start = 2, .end = 3, .weight = 700, .background = kRed, .background_padding = 2},
      {.start = 3, .end = 4, .background = color::kBlack}};
  const std::vector<RingRange> rings{{3, 4, {kRed, 1}}};
  const auto layout = system.layout_rich("abcde", spans, kGrid, 2);
  std::vector<PaintedDeco> decos;
  decorations_with_rings(*layout, spans, rings, {100, 0}, 2, decos);

  // The b and c merge although one is bold: 100 + 12 to 100 + 36, widened by a padding of 2 times
  // 2, gives 108 to 140. The other two are b's underline and d's black background, which carries
  // the ring.
  ASSERT_EQ(decos.size(), 3);
  const float baseline = layout->lines()[0].baseline;
  EXPECT_EQ(decos[0].rect, Rect::from_edges(108, baseline - 20, 140, baseline + 8));
  EXPECT_EQ(decos[0].radius, 8);
  EXPECT_EQ(decos[0].last_byte, 2);
  EXPECT_EQ(decos[0].ring, std::nullopt);
  EXPECT_EQ(decos[1].rect, (Rect{112, baseline + 4, 12, 2}));
  EXPECT_EQ(decos[2].ring, (Ring{kRed, 2}));
}

TEST_F(Text, HighlightsAndStrikesFollowTheirLines) {
  const auto layout = grid("aaa bbb", 24);
  std::vector<PaintedDeco> decos;
  const std::vector<TextHighlight> highlights{
      {.start = 0, .end = 2}, {.start = 2, .end = 99, .ring = Ring{kRed, 1}, .padding = 1}};
  highlight_decorations(*layout, highlights, {}, 1, decos);
  // The first highlight has nothing to draw. The second starts at 12 less its padding of 1, and
  // its end of 99 is cut to the text, so byte 6 is the last.
  ASSERT_EQ(decos.size(), 2);
  EXPECT_NEAR(decos[0].rect.x, 11, kExact);
  EXPECT_NEAR(decos[1].rect.width, 20, kExact);
  EXPECT_EQ(decos[1].last_byte, 6);

  decos.clear();
  const std::vector<Span> spans{{.start = 0, .end = 7, .color = kRed}};
  const std::vector<StrikeRange> strikes{{5, 2}, {2, 5}};
  strike_decorations(*layout, spans, strikes, color::kBlack, {}, 1, decos);
  // The reversed range draws nothing; the other crosses the wrap and gives one strike per line, in
  // the text's own red and not the black passed in.
  ASSERT_EQ(decos.size(), 2);
  EXPECT_EQ(decos[0].fill, kRed);
  EXPECT_EQ(decos[0].rect.y, layout->lines()[0].baseline - 3);
  EXPECT_EQ(decos[1].rect.y, layout->lines()[1].baseline - 3);
}

TEST_F(Text, RunsKnowWhereEachGraphemeIs) {
  const auto run = system.run_layout(text::Run("ae\u0301b"), kGrid, 1);
  EXPECT_EQ(run, system.run_layout(text::Run("ae\u0301b"), kGrid, 1));
  EXPECT_EQ(run->x(1), 6);
  EXPECT_EQ(run->x(2), std::nullopt);
  EXPECT_EQ(run->x(4), 12);
  EXPECT_EQ(run->x(5), std::nullopt);
  EXPECT_EQ(run->stops().back().x, 18);
  EXPECT_EQ(system.run_layout(text::Run(""), kGrid, 1)->stops().size(), 1);

  std::vector<GlyphQuad> whole;
  std::vector<GlyphQuad> pieces;
  system.glyphs_for_layout(*run->layout(), {3.3f, 7}, whole);
  // Offsets where no grapheme starts must add no quad, or the pieces would hold more than the
  // whole.
  for (std::size_t start = 0; start <= 5; ++start) system.glyphs_in(*run, start, {3.3f, 7}, pieces);
  EXPECT_EQ(pieces, whole);
}

TEST_F(Text, AGrowingTextHidesItsUnfilledLastLine) {
  EXPECT_EQ(stream_height_lag(*grid("aaaa", 24), 24, 1), 0);
  // The empty share of the last line times 20 is 10 for "aa" and 15 for the lone letter on the
  // second line; the factor is 0.52 on the first line and 0.82 on the second.
  EXPECT_NEAR(stream_height_lag(*grid("aa", 24), 24, 1), 0.52 * 10, 1.0 / 64);
  EXPECT_NEAR(stream_height_lag(*grid("aaaa a", 24), 24, 1), 0.82 * 15, 1.0 / 64);
}

TEST_F(Text, HostileBytesAreAllAccountedFor) {
  const std::string stacked = [] {
    std::string marks = "a";
    for (int i = 0; i < 20'000; ++i) marks += "\u0301";
    return marks;
  }();
  for (const std::string& text :
       {"\xff\xc3(\xe2\x82\xf0\x9f"s, "a\0b\a\x1c\u0085א\x7f"s, "\u202e\u2067abc\u200d\ufe0f"s,
        stacked, std::string(1 << 16, 'x')}) {
    const auto layout = system.layout_keyed(
        {.text = text, .style = kBody, .max_width = 100, .break_anywhere = true});
    std::uint32_t next = 0;
    for (const Line& line : layout->lines()) {
      // Each line must start where the one before ended, so no byte is lost or counted twice.
      EXPECT_EQ(std::exchange(next, line.text_end), line.text_start);
    }
    EXPECT_EQ(next, text.size());
    EXPECT_LE(layout->width(), 100.1);
  }
  EXPECT_LE(grid(stacked)->glyph_count(), 32);

  std::vector<GlyphQuad> quads;
  system.glyphs_for_layout(*system.layout_rich("\0\xff"s, {}, kBody, 1), {}, quads);
  EXPECT_EQ(quads.size(), 2) << "a NUL and an invalid byte must both be visible";
}

TEST(CaseSource, MapsOffsetsAcrossChangesOfLength) {
  using Map = std::vector<CaseSource::Offsets>;
  const CaseSource upper(LetterCase::Upper, "ßﬁa");
  EXPECT_EQ(upper.text, "SSFIA");
  // Each character has an entry with its start in the source and in the result, and a last one
  // gives both lengths: ß goes from 2 bytes to 2, ﬁ from 3 to 2.
  EXPECT_EQ(upper.map, (Map{{0, 0}, {2, 2}, {5, 4}, {6, 5}}));
  const CaseSource lower(LetterCase::Lower, "İΟΣ");
  EXPECT_EQ(lower.text, "i\u0307ος");
  EXPECT_EQ(lower.map, (Map{{0, 0}, {2, 3}, {4, 5}, {6, 7}}));
  EXPECT_EQ(CaseSource(LetterCase::Lower, "").map, (Map{{0, 0}}));
  const CaseSource invalid(LetterCase::Upper, "\xffz");
  EXPECT_EQ(invalid.map[1].converted, invalid.text.find('Z'));
}

}  // namespace
}  // namespace weft::text
