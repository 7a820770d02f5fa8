// Which frames a headless run steps, dumps and snaps, from its options and its script's marks.

#include "weft/tooling/script/timeline.h"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/try.h"
#include "weft/tooling/script/script.h"

namespace weft::tooling {
namespace {

struct Case {
  std::string_view words;
  /// Script entries, without the brackets.
  std::string_view script;
  std::uint64_t start, frames, at, end;
};

Outcome<Timeline> timeline(std::string_view words, std::string_view entries) {
  std::vector<std::string> split;
  for (std::size_t at = 0, space; at < words.size(); at = space + 1) {
    space = std::min(words.find(' ', at), words.size());
    if (space > at) split.emplace_back(words.substr(at, space - at));
  }
  TRY_ASSIGN(const Args args, Args::parse_split(split));
  TRY_ASSIGN(const Script script, parse_script("[" + std::string(entries) + "]", 1));
  return Timeline::of(args, script.events);
}

TEST(Timeline, CountsTheFramesThatEachCombinationOfOptionsAsksFor) {
  constexpr std::string_view mark_end = R"({"t": 1.25, "type": "mark", "name": "end"})";
  const Case cases[] = {
      // A snapshot alone runs and captures one frame.
      {"--snap a.png", "", 0, 0, 0, 0},
      // The snapshot of a script falls a second after its last event.
      {"--snap a.png", R"({"t": 2.4, "type": "mark", "name": "last"})", 0, 0, 204, 204},
      {"--frames 3", "", 0, 3, 2, 2},
      {"--frames 0 --at 1", "", 0, 0, 60, 60},
      // The end mark ends a video; without one, the last event and a second more.
      {"--video a.mp4", mark_end, 0, 76, 75, 75},
      {"--video a.mp4", R"({"t": 2, "type": "mark", "name": "last"})", 0, 181, 180, 180},
      {"--out frames", "", 0, 61, 60, 60},
      // A start after the auto end still dumps one frame.
      {"--start 5 --video a.mp4", "", 300, 1, 300, 300},
      {"--duration 0.5 --start 1", "", 60, 30, 89, 89},
      {"--video a.mp4 --duration auto --start mark:end-0.25", mark_end, 60, 16, 75, 75},
  };
  for (const Case& each : cases) {
    const auto line = timeline(each.words, each.script);
    ASSERT_TRUE(line) << each.words << ": " << line.error();
    EXPECT_EQ(line->start, each.start) << each.words;
    EXPECT_EQ(line->frames, each.frames) << each.words;
    EXPECT_EQ(line->at, each.at) << each.words;
    EXPECT_EQ(line->end, each.end) << each.words;
  }
}

// The command line refuses such a rate; options made in code are held to one frame a second.
TEST(Timeline, AFrameRateOfZeroOrLessIsOneFrameASecond) {
  for (const double fps : {0.0, -3.0, std::nan("")}) {
    Args args;
    args.fps = fps;
    args.frames = 2;
    const auto line = Timeline::of(args, {});
    ASSERT_TRUE(line) << fps << ": " << line.error();
    EXPECT_EQ(line->fps, 1) << fps;
    EXPECT_EQ(line->dt, 1) << fps;
    EXPECT_EQ(line->frames, 2) << fps;
    EXPECT_EQ(line->at, 1) << fps;
    EXPECT_EQ(line->end, 1) << fps;
    EXPECT_FALSE(timeline(fmt::format("--fps {} --frames 2", fps), "")) << fps;
  }
}

TEST(Timeline, ResolvesMarksByTheirWholeNameBeforeAnyOffset) {
  constexpr std::string_view marks = R"({"t": 1, "type": "mark", "name": "fade-in"},
      {"t": 2, "type": "mark", "name": "fade"},
      {"t": 3, "type": "mark", "name": "a+b"})";
  const std::pair<std::string_view, std::uint64_t> cases[] = {
      // A name that holds a minus is a mark's, not a mark and an offset.
      {"mark:fade-in", 60},
      {"mark:fade+0.5", 150},
      {"mark:fade-1.5", 30},
      // An offset that would go before the start stops at 0.
      {"mark:fade-in-5", 0},
      {"mark:a+b", 180},
      // The first sign whose rest is a number splits; a failed one moves the scan on.
      {"mark:a+b+1", 240},
      {"mark:fade+1e-1", 126},
  };
  for (const auto& [spec, frame] : cases) {
    const auto line = timeline("--snap a.png --at " + std::string(spec), marks);
    ASSERT_TRUE(line) << spec << ": " << line.error();
    EXPECT_EQ(line->at, frame) << spec;
  }
}

TEST(Timeline, NamesTheMarksThereAreWhenASpecNamesNone) {
  constexpr std::string_view two = R"({"t": 1, "type": "mark", "name": "a"},
      {"t": 2, "type": "mark", "name": "b"})";
  const struct {
    std::string_view words, script, error;
  } cases[] = {
      {"--at mark:intro", two, R"(no mark "intro" in the script (marks: a, b))"},
      {"--at mark:intro", "", R"(no mark "intro" in the script (marks: none))"},
      {"--at mark:c+1", two, R"(no mark "c" in the script (marks: a, b))"},
      {"--at mark:a+soon", two,
       R"(invalid mark time "a+soon": expected an exact mark name or NAME+SECONDS/NAME-SECONDS )"
       "(marks: a, b)"},
      // The first character never splits, so a leading sign is part of the name.
      {"--at mark:-1", two,
       R"(invalid mark time "-1": expected an exact mark name or )"
       "NAME+SECONDS/NAME-SECONDS (marks: a, b)"},
      // The start's error comes before the snapshot's.
      {"--start mark:first --at mark:second", two,
       R"(no mark "first" in the script (marks: a, b))"},
  };
  for (const auto& each : cases) {
    const auto line = timeline(std::string(each.words) + " --snap a.png", each.script);
    ASSERT_FALSE(line) << each.words;
    EXPECT_EQ(line.error(), each.error) << each.words;
  }
}

}  // namespace
}  // namespace weft::tooling
