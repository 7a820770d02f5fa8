/*
 * Checks common_ends on pairs of texts, comparing the two byte counts it returns with known ones;
 * the start has first claim on the bytes, and the end gets only what is left in both texts.
 */
#include "weft/text/common_ends.h"

#include <string>

#include <gtest/gtest.h>

namespace weft::text {
namespace {

// The lengths against a byte-by-byte count, around the block size and where the ends would
// overlap.
TEST(CommonEnds, AreTheLongestStartAndTheLongestEndBehindIt) {
  const std::string long_text(300, 'a');
  struct Case {
    std::string before;
    std::string after;
    CommonEnds ends;
  };
  // For "aa" and "aaa" the start takes both bytes of the shorter text, so the end is 0 although
  // the last two bytes match as well.
  const std::vector<Case> cases{
      {"", "", {0, 0}},
      {"abc", "abc", {3, 0}},
      {"abc", "", {0, 0}},
      {"abc", "axc", {1, 1}},
      {"aa", "aaa", {2, 0}},
      {"abcab", "ab", {2, 0}},
      {long_text, long_text + "a", {300, 0}},
      {long_text + "b" + long_text, long_text + long_text, {300, 300}},
      {long_text.substr(0, 64) + "x" + long_text.substr(0, 63),
       long_text.substr(0, 64) + "yz" + long_text.substr(0, 63),
       {64, 63}},
      {"q" + long_text.substr(0, 128), "r" + long_text.substr(0, 128), {0, 128}},
  };
  for (const Case& edit : cases) {
    const CommonEnds ends = common_ends(edit.before, edit.after);
    EXPECT_EQ(ends.prefix, edit.ends.prefix) << edit.before << " -> " << edit.after;
    EXPECT_EQ(ends.suffix, edit.ends.suffix) << edit.before << " -> " << edit.after;
  }
}

}  // namespace
}  // namespace weft::text
