#include "weft_kit/syntax/highlighter.h"

#include <gtest/gtest.h>

#include "weft_kit/syntax/budget.h"

namespace weft_kit::syntax {
namespace {

TEST(Highlighter, SharesResultsOnlyForTheSameLanguageTextAndSalt) {
  const Highlights first = highlight("sql", "select 1");
  EXPECT_EQ(first->size(), 2u);
  EXPECT_EQ(highlight("sql", std::string("select 1")), first);
  EXPECT_NE(highlight("sql", "select 2"), first);
  EXPECT_TRUE(highlight(std::nullopt, "select 1")->empty());
  EXPECT_NE(Highlighter{.salt = 1}.highlight("sql", "select 1"), first);
}

TEST(Highlighter, CutsALongTextAtItsLastLineBreakWithinTheLimit) {
  std::string text = "'" + std::string(40'000, 'x');
  EXPECT_TRUE(highlight("sql", text)->empty());
  EXPECT_EQ(highlight("sql", text.substr(0, kMaxTextBytes))->back().end, kMaxTextBytes);
  text[30'000] = text[kMaxTextBytes] = '\n';
  EXPECT_EQ(highlight("sql", text)->back().end, 30'000u);
}

TEST(Highlighter, TidiesWhatACustomScannerAnswers) {
  const Highlighter custom{.scanner = [](Language, std::string_view) {
    return std::vector<PaintedRange>{{5, 9}, {0, 4}, {2, 6}, {7, 7}, {9, 10}, {11, 13}};
  }};
  EXPECT_EQ(*custom.highlight("any", "123456789é!"), (std::vector<PaintedRange>{{0, 4}, {5, 9}}));
}

TEST(Budget, SparesTheLastTwoCommitsAndThenEvictsTheOldestToThreeQuarters) {
  Budget<int> budget(400);
  for (int key = 0; key < 8; ++key) budget.insert(key, key, 100, 1);
  budget.insert(7, 7, 50, 2);
  EXPECT_EQ(budget.used(), 750u);

  budget.find(0, 2);
  budget.insert(8, 8, 50, 3);
  EXPECT_EQ(budget.used(), 300u);
  for (int key = 0; key <= 8; ++key)
    EXPECT_EQ(budget.find(key, 3) != nullptr, key == 0 || key >= 6);
}

TEST(SyntaxTheme, ColoursSpansByKindAtALightnessThatSuitsTheText) {
  Kit kit = Kit::neutral(false);
  kit.palette.text_base = weft::color::oklch(0.2f, 0, 0);
  const Color own{1, 0, 0, 1};
  const PaintedRange ranges[] = {{0, 3, Syntax::Keyword}, {4, 5, own}};
  const auto spans = SyntaxTheme::from_kit(kit).spans(ranges, 10);
  EXPECT_EQ(std::pair(spans[0].start, spans[0].end), std::pair(10u, 13u));
  EXPECT_EQ(spans[0].color->hex(), weft::color::oklch(0.5f, 0.12f, 305).hex());
  EXPECT_EQ(spans[1].color, own);

  kit.dark = true;
  kit.palette.text_base = weft::color::oklch(0.95f, 0, 0);
  EXPECT_NEAR(SyntaxTheme::from_kit(kit).color(Syntax::String).to_oklab().l, 0.79f, 1e-3f);
}

}  // namespace
}  // namespace weft_kit::syntax
