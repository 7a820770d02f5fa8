/*
 * Tests value types that elements draw on: live values written on any thread, path selectors,
 * shapes drawn part of the way, and themes read from JSON. Live values are read through their
 * cell, a Bound or a version number, and each route must report only what is new to its reader.
 * Theme tests load a document, resolve its roles through the palette, and check the exact message
 * when that fails.
 */
#include <cmath>
#include <limits>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "weft/el/selector.h"
#include "weft/el/shape.h"
#include "weft/el/theme.h"
#include "weft/el/tok.h"
#include "weft/events/live.h"

namespace weft {
namespace {

using testing::ElementsAre;
using theme::Theme;

TEST(Live, WritesFromAnotherThreadWakeTheWindowOnceAndNeverTear) {
  std::atomic<int> wakes = 0;
  // Counts wake calls. The wake stays pending until take_pending, so writes in between do not call
  // it again.
  const auto wake = std::make_shared<live::Wake>([&] { ++wakes; });
  const live::Live<Rect> value;
  const auto subscription = value.cell()->subscribe(wake);

  std::jthread writer([&] {
    // All four lanes get the same number, so a read that mixed two writes would show unequal
    // lanes. Floats hold whole numbers up to 20000 exactly.
    for (float side = 1; side <= 20000; ++side) value.set({side, side, side, side});
  });
  for (live::Lanes seen{}; seen[0] < 20000; seen = value.cell()->get()) ASSERT_EQ(seen[0], seen[3]);
  writer.join();
  // 20000 writes gave one wake, because nobody took the pending one. Only after take_pending does
  // the next write wake again.
  EXPECT_EQ(wakes, 1);

  EXPECT_TRUE(wake->take_pending());
  value.set({});
  EXPECT_EQ(wakes, 2);
}

TEST(Live, OnlyRealChangesAreStored) {
  const live::Live<float> value;
  // The value starts at zero: NAN is refused, and negative zero equals what is stored.
  EXPECT_FALSE(value.set(NAN) || value.set(-0.0f));
  EXPECT_TRUE(value.set(INFINITY));
  // After infinity, the largest finite float counts as no change.
  EXPECT_FALSE(value.set(std::numeric_limits<float>::max()));
}

TEST(Live, ARampStartsWhenEachReaderFirstLooks) {
  const live::Reader first = std::make_shared<int>(), second = std::make_shared<int>();
  // Goes from 0 to 1 in 0.5 of the reader's own time. The first reader starts at 10 and is halfway
  // at 10.25, when the second starts at 0.
  live::Bound bound{.source = live::Live<float>(0, 1, 0.5).cell()};
  EXPECT_EQ(bound.read(first, 10).value[0], 0);
  EXPECT_EQ(bound.read(first, 10.25).value[0], 0.5f);
  EXPECT_EQ(bound.read(second, 10.25).value[0], 0);

  // The read that reaches the end still reports a change, so the final value gets drawn. Later
  // reads report none.
  const auto done = bound.read(first, 10.5);
  EXPECT_TRUE(done.changed && done.value[0] == 1 && !done.ramping);
  EXPECT_FALSE(bound.read(first, 11).changed);
}

TEST(Live, EachVersionOfATextIsReadOnce) {
  const live::LiveText text("a");
  // Holds the version last read. While it is current, read returns null instead of the text.
  std::optional<std::uint64_t> seen;
  EXPECT_EQ(*text.read(seen), "a");
  EXPECT_EQ(text.read(seen), nullptr);
  text.set("b");
  EXPECT_EQ(*text.read(seen), "b");
}

TEST(Selector, NamesMatchPathTailsSkippingUnkeyedSegments) {
  const struct {
    const char *name, *path;
    // A name must match whole segments at the end of the path. Segments such as #0 are skipped, so
    // a/b fits x/a/#0/#12/b, but not xa/b or a/x/b.
    bool selected;
  } cases[] = {{"b", "x/b", true},     {"a/b", "x/a/#0/#12/b", true}, {"a/b", "a/b", true},
               {"a/b", "xa/b", false}, {"a/b", "a/x/b", false},       {"a/b", "b", false},
               {"ab", "a/b", false},   {"/b", "a/b", false},          {"x/a/b", "a/b", false}};
  for (const auto& [name, path, selected] : cases) {
    EXPECT_EQ(flight::selects(name, path, "b"), selected) << name << " in " << path;
  }
  // An element without a key is never selected, even if the path's tail fits.
  EXPECT_FALSE(flight::selects("b", "b", std::nullopt));
  EXPECT_TRUE(flight::selects_under("a/mark", "x/a/#1", "mark"));
}

TEST(Shape, IsTracedAlongItsLength) {
  const Shape square{{Shape::Stroke{.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, .closed = true},
                      Shape::Fill{.color = color::kWhite}}};
  // The outline is 40 long, so 0.875 draws 35: three full sides and 5 of the last, ending at (0,
  // 5). The stroke is then open, and the fill is still partly transparent.
  const Shape most = square.drawn(0.875f);
  const auto& stroke = std::get<Shape::Stroke>(most.ops[0]);
  EXPECT_THAT(stroke.points,
              ElementsAre(Point{0, 0}, Point{10, 0}, Point{10, 10}, Point{0, 10}, Point{0, 5}));
  EXPECT_FALSE(stroke.closed);
  EXPECT_EQ(std::get<Shape::Fill>(most.ops[1]).color.a, 3.0f / 8);

  EXPECT_TRUE(square.drawn(0).ops.empty());
  // A progress of NAN gives the whole shape, so a bad number does not hide it.
  EXPECT_EQ(square.drawn(NAN), square);
  EXPECT_FALSE(square.drawn(0.25f).overlaps());
  // A quarter is exactly the first side, 10 of 40. At 0.26 the line is 10.4 long and has turned
  // the corner.
  EXPECT_TRUE(square.drawn(0.26f).overlaps());
}

TEST(Theme, RolesResolveThroughThePalette) {
  const auto theme = Theme::from_json(R"({
        "palette": {"mist": "#e9f7fb", "page": "#000", "junk": 3},
        "dark": {"page": "mist", "veil": "#0000001a", "text_weak": "#fff", "skipped": 1},
        "numbers": {"radius": 6.5, "word": "7"},
        "blend": {"mode": "srgb", "over": "text_weak"}})",
                                      true);
  ASSERT_TRUE(theme) << theme.error();
  // The dark section's page wins over the palette's #000 and names mist, so it resolves to mist's
  // hex.
  EXPECT_EQ(theme->color("page").hex(), "#e9f7fbff");
  EXPECT_EQ(theme->color("mist"), theme->color("page"));
  EXPECT_EQ(theme->num("radius"), 6.5f);
  // Entries that are not strings are skipped without failing the whole theme.
  EXPECT_FALSE(theme->try_color("skipped") || theme->try_color("junk"));
  {
    // While this scope lives, veil's alpha is raised from 26/255, about 0.102, to about 0.2165.
    // The hex check after the block shows that the change ends with the scope.
    const theme::Scope linear(false);
    EXPECT_NEAR(theme->color("veil").a, 0.2165, 0.001);
  }
  EXPECT_EQ(theme->color("veil").hex(), "#0000001a");

  EXPECT_DEATH(theme->color("text-weak"), R"(no colour "text-weak"; similar: \["text_weak"\])");
  EXPECT_DEATH(theme->num("word"), R"(theme "theme" has no number "word")");
}

TEST(Theme, ABadDocumentNamesItsFault) {
  // In the third case both tokens are bad, and the fault names a although z is written first.
  const std::pair<const char*, const char*> cases[] = {
      {"[]", R"(theme: no "light" section)"},
      {R"({"dark": {}, "light": 1})", R"(theme: no "light" section)"},
      {R"({"light": {"z": "x", "a": "y"}})", R"(theme: unknown colour "y" (token a))"},
      {R"({"palette": {"p": "#12"}, "light": {"a": "p"}})",
       R"(theme: bad hex "#12" for "p" (token a))"},
  };
  for (const auto& [document, fault] : cases) {
    EXPECT_EQ(Theme::from_json(document, false).error(), fault);
  }
  EXPECT_THAT(Theme::from_json("{\n,", false).error(), testing::MatchesRegex("theme: .*line 2.*"));
}

TEST(Tokens, AccentsRepeatAfterSix) {
  EXPECT_EQ(tok::accent(6, false).hex(), "#2f7fe3ff");
  EXPECT_EQ(tok::theme(true).fill_strong.hex(), "#ffffff16");
}

}  // namespace
}  // namespace weft
