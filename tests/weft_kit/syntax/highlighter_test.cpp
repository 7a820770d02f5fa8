/*
 * Checks the layer between the scanners and the text on screen: results that are shared, kept
 * within a budget and turned into coloured spans. The highlighter's answers are held against a
 * plain scan of the whole text, so a shortcut it takes may change the work but not the result.
 * Budget and SyntaxTheme are tested directly.
 */
#include "weft_kit/syntax/highlighter.h"

#include <string>

#include <gtest/gtest.h>

#include "weft_kit/syntax/budget.h"

namespace weft_kit::syntax {
namespace {

/// What a scan of the whole text gives, as the highlighter hands it out.
std::vector<PaintedRange> scanned_whole(std::string_view sql) {
  std::vector<PaintedRange> ranges;
  for (const scan::Token& token : scan::highlight(scan::Lang::Sql, sql)) {
    ranges.push_back({token.start, token.end, token.kind});
  }
  return ranges;
}

TEST(Highlighter, SharesResultsOnlyForTheSameLanguageTextAndSalt) {
  const Highlights first = highlight("sql", "select 1");
  EXPECT_EQ(first->size(), 2u);
  EXPECT_EQ(highlight("sql", std::string("select 1")), first);
  // Both texts have the same ranges, so this holds only because the handles are compared and not
  // what they point to.
  EXPECT_NE(highlight("sql", "select 2"), first);
  EXPECT_TRUE(highlight(std::nullopt, "select 1")->empty());
  EXPECT_NE(Highlighter{.salt = 1}.highlight("sql", "select 1"), first);
}

// Each text is an edit of the one before, as typing makes them, so each is scanned again only
// from where it changed, in the storage of the scan before the last.
TEST(Highlighter, FollowsAnEditedSqlTextAsIfScanningEachWhole) {
  std::string sql;
  for (int line = 0; line < 30; ++line) {
    sql += "SELECT a, 'it''s' AS b -- note\n  FROM t /* block\n comment */ WHERE c = $1;\n";
  }
  struct Edit {
    std::string_view name;
    std::size_t at;
    std::size_t erase;
    std::string_view insert;
  };
  const std::size_t middle = sql.size() / 2;
  // The places are worked out from the text before any edit, while each edit applies to the result
  // of the one before.
  const Edit edits[] = {
      {"a letter", middle, 0, "x"},
      {"the next letter", middle + 1, 0, "y"},
      {"a quote that opens a string over the lines after", middle + 2, 0, "'"},
      {"the quote that closes it", middle + 40, 0, "'"},
      {"a block comment opened", 10, 0, "/*"},
      {"and closed two lines on", 150, 0, "*/"},
      {"a line feed taken out", sql.find('\n', middle), 1, ""},
      {"a block deleted", 300, 500, ""},
      {"a letter typed back", middle, 0, "z"},
      {"a string opened on the last line", sql.size() - 3, 0, "'é"},
  };
  for (const Edit& edit : edits) {
    // After the block of 500 bytes is deleted, the last edit's place lies beyond the end, where
    // replace would throw; held to the size, it adds to the end.
    sql.replace(std::min(edit.at, sql.size()), edit.erase, edit.insert);
    EXPECT_EQ(*highlight("sql", sql), scanned_whole(sql)) << edit.name;
  }
}

TEST(Highlighter, CutsALongTextAtItsLastLineBreakWithinTheLimit) {
  std::string text = "'" + std::string(40'000, 'x');
  EXPECT_TRUE(highlight("sql", text)->empty());
  EXPECT_EQ(highlight("sql", text.substr(0, kMaxTextBytes))->back().end, kMaxTextBytes);
  // The break at kMaxTextBytes is the first byte outside the limit and does not count, so the text
  // is cut at 30,000 and the open string ends there.
  text[30'000] = text[kMaxTextBytes] = '\n';
  EXPECT_EQ(highlight("sql", text)->back().end, 30'000u);
}

TEST(Highlighter, TidiesWhatACustomScannerAnswers) {
  const Highlighter custom{.scanner = [](Language, std::string_view) {
    // In order: two good ranges given out of order, one that overlaps {0, 4}, an empty one, one
    // that ends inside the two bytes of "é", and one that runs past the 12 bytes of the text.
    return std::vector<PaintedRange>{{5, 9}, {0, 4}, {2, 6}, {7, 7}, {9, 10}, {11, 13}};
  }};
  EXPECT_EQ(*custom.highlight("any", "123456789é!"), (std::vector<PaintedRange>{{0, 4}, {5, 9}}));
}

TEST(Budget, SparesTheLastTwoCommitsAndThenEvictsTheOldestToThreeQuarters) {
  Budget<int> budget(400);
  // These 800 bytes are twice the budget, but entries of the last two commits are spared.
  // Inserting 7 again replaces its 100 bytes with 50, which makes 750.
  for (int key = 0; key < 8; ++key) budget.insert(key, key, 100, 1);
  budget.insert(7, 7, 50, 2);
  EXPECT_EQ(budget.used(), 750u);

  // Looking 0 up in commit 2 makes it recent. Commit 3 brings the total to 800, and keys 1 to 5
  // go, the oldest first, until 300 are left, three quarters of 400. Key 6 is as old as they are
  // but stays, since the target is reached.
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
  // The ranges count from the start of the highlighted text, and the 10 moves them to where that
  // text begins in a longer one.
  EXPECT_EQ(std::pair(spans[0].start, spans[0].end), std::pair(10u, 13u));
  EXPECT_EQ(spans[0].color->hex(), weft::color::oklch(0.5f, 0.12f, 305).hex());
  EXPECT_EQ(spans[1].color, own);

  kit.dark = true;
  kit.palette.text_base = weft::color::oklch(0.95f, 0, 0);
  EXPECT_NEAR(SyntaxTheme::from_kit(kit).color(Syntax::String).to_oklab().l, 0.79f, 1e-3f);
}

}  // namespace
}  // namespace weft_kit::syntax
