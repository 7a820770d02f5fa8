/*
 * Checks which graphemes roll in when a text changes, and how they enter. A Store remembers the
 * last text and value under each key, so a check stores one state and then reads what the next
 * call answers. The last test makes the same comparison through two builds that share a key.
 */
#include "weft_kit/controls/rolling_text.h"

#include <cmath>

#include <gtest/gtest.h>

#include "weft/el/el_data.h"
#include "weft_kit/controls/rolling_glyphs.h"

namespace weft_kit::rolling_text {
namespace {

/// The second text, with "_" for each grapheme that rolls in.
std::string kept(std::string_view before, std::string_view after, bool numeric) {
  Store store;
  store.keys("key", before, numeric, {});
  std::string result;
  for (const Glyph& glyph : store.keys("key", after, numeric, {}).glyphs) {
    result += glyph.rolls ? "_" : glyph.text;
  }
  return result;
}

TEST(RollingText, KeepsTheGraphemesThatAChangeShares) {
  EXPECT_EQ(kept("Copy", "Copied", false), "Cop___");
  // A run of two shared in the middle is kept even though it moved, while the lone "a" of the next
  // case rolls with the rest.
  EXPECT_EQ(kept("xaby", "123abz", false), "___ab_");
  EXPECT_EQ(kept("xayy", "123az", false), "_____");
  EXPECT_EQ(kept("e\u0301a", "ea", false), "_a");
  EXPECT_EQ(kept("", "first", false), "first");
  EXPECT_EQ(kept("1,234", "1,299", true), "1,2__");
  // Read as a number, the old 1 stood in the ones and the new 1 stands in the tens, so it rolls;
  // read as plain text it is a shared start and stays.
  EXPECT_EQ(kept("$1", "$12", true), "$__");
  EXPECT_EQ(kept("$1", "$12", false), "$1_");

  const std::string middle(46, 'm');
  // With 48 graphemes on each side the shared middle is still found; with 49 before, everything
  // rolls.
  EXPECT_EQ(kept("a" + middle + "b", "c" + middle + "d", false), "_" + middle + "_");
  EXPECT_EQ(kept("aa" + middle + "b", "c" + middle + "d", false), std::string(48, '_'));
}

TEST(RollingText, ReversesOnlyWhenAFiniteValueFalls) {
  Store store;
  std::vector<bool> reversed;
  // The closing 8 counts as a fall because it is held against 9: neither the infinity nor the NaN
  // replaces the last finite value.
  for (double value : {10.0, 9.0, 9.0, -HUGE_VAL, std::nan(""), 8.0}) {
    reversed.push_back(store.keys("key", "text", true, value).reversed);
  }
  EXPECT_EQ(reversed, (std::vector{false, true, false, false, false, true}));
}

TEST(RollingText, ForgetsTheOldestTextsInOneBatch) {
  Store store;
  store.keys("k", "ab", false, {});
  EXPECT_EQ(store.bytes(), 35u);
  for (int key = 0; key < 512; ++key) store.keys(std::to_string(key), "a", false, {});
  EXPECT_EQ(store.size(), 384u);
  // A forgotten key has no earlier text to differ from, so its glyph stands still, while "511"
  // still remembers its "a".
  EXPECT_FALSE(store.keys("k", "x", false, {}).glyphs[0].rolls);
  EXPECT_TRUE(store.keys("511", "x", false, {}).glyphs[0].rolls);

  store.keys("huge", std::string(20'000, 'x'), false, {});
  EXPECT_EQ(store.size(), 1u);
}

TEST(RollingText, KeysKeptGlyphsAlikeAndStaggersTheOthers) {
  const Kit kit = Kit::neutral(false);
  const El before = RollingText{.key = "label", .text = "Ab", .value = 2}.build(kit);
  const El after = RollingText{.key = "label", .text = "Acdefghijk", .value = 1}.build(kit);
  EXPECT_EQ(after->children[0]->key, before->children[0]->key);
  EXPECT_NE(after->children[1]->key, before->children[1]->key);

  const auto entrance = [&](std::size_t at) { return *after->children[at]->extras->transition; };
  EXPECT_EQ(entrance(1).enter_pose.translate_fraction.y, -1);
  EXPECT_FLOAT_EQ(entrance(2).enter_spring.duration, 0.39f);
  EXPECT_FLOAT_EQ(entrance(9).enter_spring.duration, 0.54f);
}

}  // namespace
}  // namespace weft_kit::rolling_text
