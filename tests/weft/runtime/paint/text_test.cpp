/*
 * Checks how texts and text inputs become display instances: the colour, clip and place of glyphs,
 * and the boxes for underlines, carets, selections and block marks. Most tests build a small view,
 * drive it with keys or state changes, and read the window's list back. The reveal test plants its
 * timing and paints directly, and the selection test pushes bars into a list of its own.
 */
#include <algorithm>
#include <cstring>

#include "weft/edit/text_edit.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/paint/screen.h"
#include "weft/runtime/paint/selection_bars.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/state/input_scrolls.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/text/text_system.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime::test {
namespace {

using display::Premul;

std::vector<Instance> glyphs(Window& window) {
  return instances_of(window, Kind::Glyph);
}

TEST(TextPaint, SpansKeepTheirColoursAcrossAnEllipsis) {
  Still window([] {
    // 64 characters: the spans colour "b" at 1 and "z" at 63. The cut in the middle leaves fewer
    // than 20 glyphs, so "z" gets its green just when colours follow offsets in the full text
    // rather than positions among the drawn glyphs.
    const std::string words = "ab" + std::string(60, 'x') + "yz";
    return el::column(el::rich(words, {{.start = 1, .end = 2, .color = kBlue},
                                       {.start = 63, .end = 64, .color = kGreen}})
                          .color(kRed)
                          .elide(el::ElideAt::Middle)
                          .w(100));
  });
  const std::vector<Instance> drawn = glyphs(window);
  ASSERT_LT(drawn.size(), 20U);
  EXPECT_EQ(drawn[0].fill, (Premul{1, 0, 0, 1}));
  EXPECT_EQ(drawn[1].fill, (Premul{0, 0, 1, 1}));
  EXPECT_EQ(drawn.back().fill, (Premul{0, 1, 0, 1}));
}

// A secret is never kept in the glyph cache, so it takes the listed way to its instances; a kept
// text hands each glyph over as it is found. Both must come out the same to the bit.
TEST(TextPaint, AKeptTextDrawsTheSameGlyphsAsOneThatIsNotKept) {
  const auto drawn = [](bool kept, float scale, bool coloured) {
    Still window(
        [&] {
          // 2 to 9 covers "vy kern", so the colour changes inside two words and across a space.
          const std::vector<Span> spans =
              coloured ? std::vector<Span>{{.start = 2, .end = 9, .color = kBlue}}
                       : std::vector<Span>{};
          El text = el::rich("Wavy kerning, 1.5x!\nSecond line", spans).color(kRed).wrap();
          if (!kept) text.secret(true);
          // The uneven width and padding put the glyphs at fractional positions, where a rounding
          // difference between the two ways would show.
          return el::column(std::move(text).w(97.3f)).padding(3.3f);
        },
        window_of({300, 120}, scale));
    // Twice, so that the kept text is drawn from its records.
    window.frame();
    return glyphs(window);
  };
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    for (const bool coloured : {false, true}) {
      const std::vector<Instance> kept = drawn(true, scale, coloured);
      const std::vector<Instance> listed = drawn(false, scale, coloured);
      ASSERT_GT(kept.size(), 20U);
      ASSERT_EQ(kept.size(), listed.size()) << scale;
      EXPECT_EQ(std::memcmp(kept.data(), listed.data(), kept.size() * sizeof(Instance)), 0)
          << "at scale " << scale << (coloured ? ", coloured" : "");
    }
  }
}

TEST(TextPaint, OnlyTheVisibleLinesOfALongTextAreDrawn) {
  Still window([] {
    std::string lines;
    for (int line = 0; line < 1000; ++line) lines += "x\n";
    return el::column(el::column(el::text(lines).wrap()).h(100).scroll_y().key("view"));
  });
  // Planted before the frame, so that the frame already paints at the new offset. With one glyph
  // to a line, the glyph count is the number of lines drawn out of the thousand.
  window.plant_scroll("view").jump_y(5000, false);
  window.frame();
  EXPECT_GE(glyphs(window).size(), 6U);
  EXPECT_LE(glyphs(window).size(), 8U);
}

TEST(TextPaint, OnlyATextThatOverflowsFadesAtItsEdge) {
  const auto first_glyph = [](std::string words) {
    Still window([&] { return el::column(el::text(words).truncate_fade().w(80).px(5)); });
    return glyphs(window).at(0).clipping();
  };
  EXPECT_TRUE(first_glyph("Short").is_none());
  const display::Clip cut = first_glyph("Far too long for this box");
  // The box is 80 wide with 5 of padding at each side, so the text is cut at 80 - 5 = 75. The fade
  // touches what lies near that edge and leaves the start of the line alone.
  EXPECT_EQ(cut.bounds.right, 75);
  EXPECT_TRUE(cut.softens({70, 0, 74, 10}));
  EXPECT_FALSE(cut.softens({5, 0, 40, 10}));
}

TEST(TextPaint, RevealedWordsEaseInAndLaterOnesWait) {
  Still window([] { return el::column(el::text("a b c").word_fade(0.2f).key("text")); });
  const NodeId id = window.node("text").id;
  const double now = window.part<weft_motion::Scene>().store().node_time(id);
  RevealState& reveal = window.plant<MotionState>().reveal_states[id];
  // Words are named by their offset: "b" at 2 began 0.1 ago and "c" at 4 begins in 0.1. "a" has no
  // entry and is drawn in full, and "c" is not drawn yet. "b" is halfway through its 0.2, and the
  // easing gives 1 - 0.5 * 0.5 * 0.5 = 0.875, which holds just while the node's time is still
  // `now`.
  reveal.words = {{2, now - 0.1}, {4, now + 0.1}};
  reveal.duration = 0.2f;
  window.plant<Painter>().paint();
  ASSERT_EQ(glyphs(window).size(), 2U);
  EXPECT_EQ(glyphs(window)[0].fill.a, 1);
  EXPECT_FLOAT_EQ(glyphs(window)[1].fill.a, 0.875f);
}

TEST(TextPaint, AFocusedLinkIsUnderlinedOnceAndOnlyLinksAreHit) {
  Still window([] {
    return el::column(el::rich("one and two", {{.start = 8, .end = 11, .underline = kGreen}})
                          .color(kRed)
                          .links({{.start = 0, .end = 3, .target = "1"},
                                  {.start = 8,
                                   .end = 11,
                                   .target = "2",
                                   .focus = LinkPaint{.color = kBlue, .underline = kBlue}}})
                          .focusable()
                          .on_link([](int&) {}));
  });
  const std::vector<HitTarget>& hits = window.part<PaintRecords>().hits;
  ASSERT_EQ(hits.size(), 2U);
  // The words between the links must not be hit, so the two targets stand well apart.
  EXPECT_GT(hits[1].rect.x, hits[0].rect.right() + 20);

  window.key(Key::Tab);
  // The green underline of "two" stays, and the focused "one", which has no focus paint of its
  // own, gets one in the text's red.
  EXPECT_EQ(instances_of(window, Kind::Box).size(), 2U);
  EXPECT_EQ(box_filled(window, kRed).rect.x, 0);
  window.key(Key::Tab);
  // The focus paint replaces the span's green underline instead of adding a second box.
  ASSERT_EQ(instances_of(window, Kind::Box).size(), 1U);
  EXPECT_EQ(instances_of(window, Kind::Box)[0].fill, (Premul{0, 0, 1, 1}));
  EXPECT_EQ(glyphs(window).back().fill, (Premul{0, 0, 1, 1}));
}

TEST(TextPaint, SelectionBarsOfNeighbouringTextsJoin) {
  Still window([] { return el::row(el::text("abc").key("text")); });
  const Node& node = window.node("text");
  const weft_motion::Scene& scene = window.part<weft_motion::Scene>();
  const NodePaint paint{0, node, *scene.presented(node.id), {scene.store(), node.id}, {}};
  std::vector<text::GlyphQuad> quads;
  display::DisplayList list;
  TextCanvas canvas{
      list,
      window.plant<text::TextSystem>(),
      window.plant<display::ImageAtlas>(),
      quads,
      TextFrame(paint, window.part<LiveValues>(), 1, window.plant<InputScrolls>(), nullptr),
      {}};
  // The first two bars join across the gap into one that ends at 50 plus the text's width. The
  // third starts too far away, and the fourth is near it but 20 lower, so four pushes leave three
  // boxes.
  for (Point origin : {Point{0, 0}, {50, 0}, {200, 0}, {230, 20}}) {
    canvas.frame.origin = origin;
    push_selection(canvas, *node.layout, 0, 3, kBlue);
  }
  ASSERT_EQ(list.instances.size(), 3U);
  EXPECT_NEAR(list.instances[0].rect.width, 50 + node.layout->width(), 0.01f);
}

// The state behind the input tests; field() hands out a pointer to its edit, so typing changes it
// in place.
struct Form {
  edit::TextEdit edit;
};

El field(const Form& form) {
  return el::column(el::text_input(form.edit, {.line_height = 20})
                        .single_line()
                        .placeholder("Name", kGreen)
                        .color(kBlack)
                        .caret_color(kRed)
                        .selection_color(kBlue)
                        .on_edit([](Form& state) { return &state.edit; })
                        .w(100)
                        .px(10)
                        .key("field"));
}

TEST(InputPaint, ThePlaceholderGivesWayAndTheCaretStaysInView) {
  Harness<Form> window(field, {}, window_of({200, 100}, 2));
  EXPECT_EQ(glyphs(window).size(), 4U);
  EXPECT_TRUE(instances_of(window, Kind::Box).empty());
  EXPECT_FALSE(window.part<HostOutbox>().ime_area());

  window.focus("field");
  // The list is in pixels at scale 2, so the padding of 10 puts the caret at 20. The input
  // method's area on the next line is in points, at 10, and spans the whole line height of 20.
  EXPECT_EQ(box_filled(window, kRed).rect, (Rect{20, 4, 3, 32}));
  EXPECT_EQ(window.part<HostOutbox>().ime_area(), (Rect{10, 0, 2, 20}));

  window.type("a");
  EXPECT_EQ(glyphs(window).size(), 1U);
  window.type(std::string(40, 'm'));
  const Instance caret = box_filled(window, kRed);
  // The content ends at 100 - 10 = 90 points, or 180 pixels. Text wider than that scrolls under
  // the caret, and glyphs that leave the field are not drawn.
  EXPECT_NEAR(caret.rect.right(), 180, 0.5f);
  EXPECT_LT(glyphs(window).size(), 10U);
  EXPECT_EQ(glyphs(window)[0].clip.left, 20);
}

TEST(InputPaint, ASelectionCoversTheBulletsAndACompositionIsUnderlinedInstead) {
  Harness<Form> secret(field, {edit::TextEdit("abcd").secure()});
  secret.focus("field");
  secret.update([](Form& form) { form.edit.set_selection(0, 2); });
  // Four equal bullets, so two selected ones cover half the width.
  EXPECT_NEAR(box_filled(secret, kBlue).rect.width, secret.node("field").layout->width() / 2, 0.1f);

  Harness<Form> plain(field, {edit::TextEdit("abcd")});
  plain.focus("field");
  plain.update([](Form& form) {
    form.edit.set_selection(0, 2);
    form.edit.ime(Ime::preedit("xyz"));
  });
  // The composition's underline and the caret; a selection bar would be a third box.
  ASSERT_EQ(instances_of(plain, Kind::Box).size(), 2U);
  const Rect underline = box_filled(plain, kBlack).rect;
  EXPECT_EQ(underline.height, 1);
  EXPECT_NEAR(underline.right(), box_filled(plain, kRed).rect.x, 0.5f);
}

TEST(InputPaint, ListsAreNumberedByLevelAndBlocksShareTheirMarks) {
  const auto draw = [](const char* html) {
    Still window(
        [&] { return el::column(el::text_input(edit::TextEdit::from_html(html), {}).w(200)); });
    // Returns a copy, which the callers need because the window ends with this call.
    return instances(window);
  };
  // The marks come first, two glyphs to a number.
  const auto digits = [&](const char* html, std::size_t count) {
    const std::vector<Instance> drawn = draw(html);
    std::vector<float> widths;
    for (std::size_t item = 0; item < count; ++item)
      widths.push_back(drawn.at(2 * item).rect.width);
    return widths;
  };
  const std::vector<float> plain = digits("<ol><li>a</li><li>b</li></ol>", 2);
  const float one = plain[0];
  const float two = plain[1];
  // Numbers are recognised by the width of their digit, so the checks below mean nothing unless
  // "1" and "2" differ.
  ASSERT_NE(one, two);
  // The inner list counts from 1 by itself, and the outer one then goes on with 2. Below, a
  // paragraph between two lists starts the count again, while a line break inside an item does not
  // advance it.
  EXPECT_EQ(digits("<ol><li>a</li><ol><li>b</li></ol><li>c</li></ol>", 3),
            (std::vector{one, one, two}));
  EXPECT_EQ(digits("<ol><li>a</li></ol><p>b</p><ol><li>c</li></ol>", 2), (std::vector{one, one}));
  EXPECT_EQ(digits("<ol><li>a<br>b</li><li>c</li></ol>", 2), (std::vector{one, two}));

  const std::vector<Instance> blocks = draw("<pre>a\nb</pre><blockquote>c</blockquote>");
  // One background for both lines of code, one bar for the quote, and three glyphs.
  ASSERT_EQ(blocks.size(), 5U);
  EXPECT_EQ(blocks[0].rect.width, 200);
  EXPECT_EQ(blocks[1].rect.width, 3);
}

}  // namespace
}  // namespace weft::runtime::test
