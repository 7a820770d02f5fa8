/*
 * Builds one still page that sets many paint features side by side. Small helpers give a shared
 * tile, ink-coloured text and a spaced row; four section builders use them, and the last function
 * stacks the sections in a padded white column. Nothing here reads state or a clock, so each call
 * starts from the same values.
 */
#include "weft/runtime/paint/specimen.h"

#include "weft/edit/text_edit.h"
#include "weft/el/shape.h"
#include "weft/runtime/paint/screen.h"

namespace weft::runtime::test {
namespace {

constexpr Color kInk{0.02f, 0.02f, 0.03f, 1};
constexpr Color kSky{0.1f, 0.35f, 0.9f, 1};
constexpr Color kSun{0.95f, 0.55f, 0.05f, 1};
constexpr Color kMist{0.85f, 0.87f, 0.92f, 1};
constexpr Color kShade = kBlack.with_alpha(0.4f);
// Kept at namespace scope because texts() puts its address into a tree that outlives the call.
constexpr Icon kPlus{"plus", R"(<path d="M10 3h4v7h7v4h-7v7h-4v-7H3v-4h7z"/>)"};

El tile() {
  return el::row().size(60, 44).radius(10);
}

El label(std::string words) {
  return el::text(std::move(words)).color(kInk);
}

template <class... Children>
El shelf(Children&&... children) {
  return el::row(std::forward<Children>(children)...).gap(16).items_start();
}

El boxes() {
  const std::vector<el::GradientStop> stops{{0, kSun}, {0.5f, kWhite}, {1, kSky}};
  // Eight tiles of 60 and seven gaps of 16 take 592 points, within the 600 that specimen() leaves
  // between its paddings. A ninth tile would not fit.
  return shelf(tile().fill(kWhite).shadow(kShade, 3, 8),
               tile().fill(kMist).box_shadow({0, 2, 6, 0, kShade, true}),
               tile().border(kSky, 2).border_bottom_color(kSun),
               tile().border(kInk).border_dash(4, 3), tile().gradient(kSun, kSky).border(kInk),
               tile().linear_gradient(stops, 1),
               tile().radial_gradient(stops, {0.5f, 0.5f}, {0.5f, 0.6f}),
               tile().fill(kSky).continuous_corners().outline(kSun, 2, 2));
}

El layers() {
  Shape arrow{.view = {12, 8}};
  arrow.ops.emplace_back(
      Shape::Fill{{{0, 3}, {7, 3}, {7, 0}, {12, 4}, {7, 8}, {7, 5}, {0, 5}}, kSky});
  arrow.ops.emplace_back(Shape::Stroke{{{1, 7}, {3, 6}, {5, 7}}, kSun, 2});
  // The child spans x 40 to 70 in a tile 60 wide, so it both overlaps the faded tile and sticks
  // out of it. The clipped tile below cuts a block at the same place.
  return shelf(tile().fill(kSky).opacity(0.5f).child(block(30, 30, kSun).absolute(40, 20)),
               tile().fill(kSun).blur(3),
               tile().fill(kMist).rotate(0.3f).center().child(label("Turn")),
               tile().fill(kMist).scale(1.2f).center().child(label("Zoom")),
               tile().clip().child(block(60, 20, kSky)).child(block(30, 44, kSun).absolute(40, 0)),
               tile().clip_soft(14).child(block(60, 44, kSky)), el::shape(arrow).size(60, 44),
               el::icon(kPlus, 24).color(kInk));
}

El texts() {
  const std::string sentence = "A sentence that is much too long for its box";
  // Ranges are half-open offsets into the string given to el::rich: 0 to 4 is "Bold", 26 to 30 is
  // "pill". Changing a word's length means moving the ranges after it; the emoji comes last, so it
  // shifts none.
  const std::vector<Span> spans{{.start = 0, .end = 4, .weight = 700},
                                {.start = 5, .end = 9, .color = kSky, .underline = kSky},
                                {.start = 10, .end = 14, .background = kMist, .mono = true}};
  return el::column(
             shelf(label(sentence).truncate().w(150), label(sentence).truncate_fade().w(150),
                   label("End").align(el::Align::End).w(100).fill(kMist).px(4),
                   label("Centre").align(el::Align::Center).w(100).fill(kMist)),
             el::rich("Bold link code found gone pill 😀", spans)
                 .color(kInk)
                 .highlights({{.start = 15, .end = 20, .color = kSun, .ring = Ring{kInk, 1}}})
                 .strikes({{.start = 21, .end = 25}})
                 .pills({{.start = 26, .end = 30, .icon = &kPlus, .fill = kMist}}))
      .gap(10);
}

El inputs() {
  const auto document = edit::TextEdit::from_html(
      "<ol><li>One</li><li>Two</li></ol><ul><li>Dot</li><ul><li>Inner</li></ul></ul>"
      "<blockquote>Quoted</blockquote><pre>select 1;</pre>");
  El rows = el::column();
  // Twelve rows of 22 make 264 points in a box 120 high, so there is something to scroll and to
  // fade.
  for (int row = 0; row < 12; ++row) rows.child(label("Row " + std::to_string(row)).h(22).px(8));
  return shelf(
      el::text_input(document, {}).color(kInk).w(180).padding(8).border(kMist).radius(6),
      el::text_input({}, {}).placeholder("Search", kShade).w(140).padding(6).border(kMist),
      el::column(std::move(rows)).size(140, 120).scroll_y().scroll_fade(24).radius(10).fill(kMist));
}

}  // namespace

El specimen() {
  return el::column(boxes(), layers(), texts(), inputs())
      .size(640, 420)
      .padding(20)
      .gap(24)
      .fill(kWhite);
}

}  // namespace weft::runtime::test
