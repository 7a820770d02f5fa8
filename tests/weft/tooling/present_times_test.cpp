/*
 * Checks that trace lines wait until their frames' present times are reported, then come out in
 * order with the times added, and that Summary turns a finished trace into counts and spreads.
 * Lines are pushed without their closing brace, because Presents appends its fields and closes
 * them.
 */
#include "weft/tooling/dump/present_times.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace weft::tooling::present_time {
namespace {

/// A surface whose reports the test hands over frame by frame.
struct Surface {
  std::vector<Report> arrived;
  // Each call takes all reports and leaves the list empty, so none is delivered twice. The lambda
  // holds this, so the Surface must outlive the Presents that reads it and must not move.
  Source source() {
    return [this] { return std::exchange(arrived, {}); };
  }
};

TEST(Presents, WaitForTheirTimesAndSumUpAsTheScreenShowedThem) {
  Surface surface;
  std::string trace = "{\"hz\":60}\n";
  Presents presents(surface.source(), [&](std::string_view line) { (trace += line) += '\n'; });
  for (std::uint64_t frame = 1; frame <= 3; ++frame) {
    const double target = 100 + 16.667 * static_cast<double>(frame);
    presents.push(fmt::format("{{\"t\":{},\"target_ms\":{}", frame, target), frame, true);
    // The time comes a frame later, and the line with it.
    surface.arrived.push_back({frame, target});
  }
  // The third report arrives after the last push, so it is polled for here before the lines are
  // written.
  presents.poll();
  presents.write_ready(false);

  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = trace.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(trace.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], R"({"t":1,"target_ms":116.667,"present_ms":116.667})");
  EXPECT_TRUE(lines[2].ends_with(R"("present_dt_ms":16.667})")) << lines[2];
  EXPECT_TRUE(lines[3].ends_with(R"("present_dt_ms":16.667})")) << lines[3];
  // Each lag is present minus target, here 0. The limit for a missed frame, 25.00 ms, is one and a
  // half periods at 60 Hz.
  EXPECT_EQ(Summary::of_trace(trace)->text(),
            "present: 3 frames, 3 presented, 0 skipped at 60 Hz; interval p50 16.67 p95 16.67 "
            "max 16.67 ms; 0 bunched (<2 ms), 0 missed (>25.00 ms); lag p50 0.00 p95 0.00 max "
            "0.00 ms");
}

TEST(Presents, WriteDroppedBrokenAndUnknownFramesAsTheyAre) {
  Surface surface;
  std::vector<std::string> lines;
  Presents presents(surface.source(), [&](std::string_view line) { lines.emplace_back(line); });
  // Without a frame number there is no time to wait for, and the line is just closed.
  presents.push(R"({"t":0)", std::nullopt, true);
  presents.push(R"({"t":1)", 1, true);
  presents.push(R"({"t":2)", 2, false);
  presents.push(R"({"t":3)", 3, true);
  surface.arrived = {{1, 10.0}, {2, 11.5}, {3, std::nullopt}};
  presents.push(R"({"t":4)", 4, true);
  // With true, a frame still without a report is written too: t 4 gets only its brace, while t 3,
  // reported without a time, gets null.
  presents.write_ready(true);
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"t":0})", R"({"t":1,"present_ms":10})",
                                             // After a break the interval means nothing.
                                             R"({"t":2,"present_ms":11.5})",
                                             R"({"t":3,"present_ms":null})", R"({"t":4})"}));

  // Thirty-two frames later, a time that never came is given up on.
  Presents patient(nullptr, [&](std::string_view line) { lines.emplace_back(line); });
  lines.clear();
  // No source means no reports. Frame 33 pushes out frame 1 as "{}", and the other 32 still wait.
  for (int frame = 1; frame <= 33; ++frame) patient.push("{", frame, true);
  EXPECT_EQ(lines, std::vector<std::string>{"{}"});
}

TEST(Summary, CountsSpreadsAndTheTraceWithoutTimes) {
  EXPECT_EQ(Spread::of({7}), (Spread{7, 7, 7}));
  std::vector<double> twenty;
  for (int value = 20; value >= 1; --value) twenty.push_back(value);
  // The values go in descending, so they must be sorted first; then p50 is the 10th of 20 and p95
  // the 19th.
  EXPECT_EQ(Spread::of(twenty), (Spread{10, 19, 20}));
  EXPECT_FALSE(Spread::of({}));

  EXPECT_FALSE(Summary::of_trace("{\"hz\":60}\n{\"t\":1}\n{\"t\":2}\n"));
  // A rate of 0 falls back to 60 Hz, and the lines that aren't JSON or have no "t" aren't counted.
  // The intervals 1 and 38 give one bunched and one missed; only t 4 has a target, so the lag is
  // 40 - 39 = 1.
  const Summary summary = *Summary::of_trace(
      "{\"hz\":0}\r\nnot json\n{\"t\":1,\"present_ms\":1}\n{\"t\":2,\"present_ms\":2,"
      "\"present_dt_ms\":1}\n{\"t\":3,\"present_ms\":null}\n{\"t\":4,\"present_ms\":40,"
      "\"present_dt_ms\":38,\"target_ms\":39}\n{\"no_t\":1}");
  EXPECT_EQ(summary.text(),
            "present: 4 frames, 3 presented, 1 skipped at 60 Hz; interval p50 1.00 p95 38.00 max "
            "38.00 ms; 1 bunched (<2 ms), 1 missed (>25.00 ms); lag p50 1.00 p95 1.00 max 1.00 ms");
}

}  // namespace
}  // namespace weft::tooling::present_time
