// A traced window on the desktop in memory, whose clock jumps from one deadline to the next.

#include "weft/tooling/dump/window_trace.h"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/number.h"
#include "support/environment.h"
#include "weft/app/app.h"
#include "weft/display/image_atlas.h"
#include "weft/platform/memory/memory_platform.h"
#include "weft/runtime/frame_output.h"
#include "weft/text/atlas.h"
#include "weft/window/event_loop.h"
#include "weft/window/presenter.h"

namespace weft::tooling {
namespace {

using platform::memory::MemoryPlatform;

/// A compositor that numbers the frames it takes and shows each at the refresh after it came,
/// telling so at once, or with `late` only once that refresh has come. A `refresh` of 0 tells
/// nothing of the kind, as Vulkan here does not.
class Screen final : public window::Graphics {
 public:
  /// `refresh` in seconds.
  Screen(const MemoryPlatform& platform, double refresh, bool late = false)
      : platform_(platform), refresh_(refresh), late_(late) {}

  std::expected<std::unique_ptr<window::Canvas>, std::string> open(platform::Window&,
                                                                   bool) override {
    return std::make_unique<Surface>(*this);
  }

 private:
  class Surface final : public window::Canvas {
   public:
    explicit Surface(Screen& screen) : screen_(screen) {}
    bool translucent() const override { return false; }
    std::expected<void, window::Missed> present(const runtime::FrameOutput& output, gpu::Extent,
                                                const runtime::Damage&) override {
      // As a renderer takes what changed in the atlases.
      for (std::size_t page = 0; page < output.glyphs.page_count(); ++page)
        output.glyphs.take_dirty_rows(page);
      for (std::size_t page = 0; page < output.images.page_count(); ++page)
        output.images.take_dirty_rows(page);
      const double refresh = screen_.refresh_;
      if (refresh == 0) return {};
      // As the desktop in memory aligns its ticks.
      const double seen = (std::floor(screen_.platform_.now() / refresh + 1e-9) + 1) * refresh;
      times_.push_back({++sequence_, seen});
      return {};
    }
    std::optional<std::uint64_t> present_sequence() const override {
      return sequence_ ? std::optional(sequence_) : std::nullopt;
    }
    std::vector<app::PresentTime> take_present_times() override { return told_by(0); }
    /// As though it had waited that long for the compositor.
    std::vector<app::PresentTime> settle_present_times(double patience) override {
      return told_by(patience);
    }
    bool finished() override { return true; }
    void end_launch() override {}
    void release_surface() override {}

   private:
    /// What the compositor has told `wait` seconds from now.
    std::vector<app::PresentTime> told_by(double wait) {
      if (!screen_.late_) return std::exchange(times_, {});
      const double now = screen_.platform_.now() + wait;
      std::vector<app::PresentTime> told;
      std::erase_if(times_, [&](const app::PresentTime& time) {
        if (*time.at > now) return false;
        told.push_back(time);
        return true;
      });
      return told;
    }

    Screen& screen_;
    std::uint64_t sequence_ = 0;
    std::vector<app::PresentTime> times_;
  };

  const MemoryPlatform& platform_;
  double refresh_;
  bool late_;
};

struct Ticker {
  int count = 0;
};

struct Traced {
  std::vector<std::string> lines;
  std::vector<nlohmann::json> frames;
  std::string stderr_text;
  /// The CPU time of the thread that ran the window, over the whole run.
  double thread_ms = 0;
};

/// Three frames of a window that draws at every refresh, traced, and the trace finished once the
/// window is gone, as a program's run does. `presents`: whether the surface tells when frames
/// were seen; `refresh` in seconds, the display's; `late` as the screen's.
Traced traced_run(bool presents, double refresh = 0.016667, bool late = false) {
  const double kRefresh = refresh;
  const ::test::TempDir folder;
  MemoryPlatform platform({.id = 1,
                           .frame = {0, 0, 1440, 900},
                           .work_area = {0, 0, 1440, 900},
                           .scale = 1,
                           .refresh_hz = std::round(1 / refresh)});
  platform.set_tick_rate(1 / kRefresh);
  // The first frame draws at once, on a refresh: the link's ticks start after it.
  platform.advance(std::ceil(platform.now() / kRefresh) * kRefresh - platform.now());
  Screen screen(platform, presents ? kRefresh : 0, late);
  WindowTrace trace({.path = folder / "t.jsonl", .frames = 3});
  Traced run;
  testing::internal::CaptureStderr();
  const double thread_before = window::thread_cpu_ms();
  {
    window::EventLoop loop(platform, screen, "weft-trace-test");
    app::App<Ticker> ticker("Ticker", [](const Ticker& state, runtime::Cx&) {
      return el::text(std::to_string(state.count)).key("count");
    });
    ticker.size = {200, 100};
    trace.attach(ticker);
    EXPECT_TRUE(loop.start(std::move(ticker), {.continuous = true}));
    for (int turn = 0; turn < 1000 && loop.turn(); ++turn) {
    }
  }
  run.thread_ms = window::thread_cpu_ms() - thread_before;
  EXPECT_TRUE(trace.finish());
  run.stderr_text = testing::internal::GetCapturedStderr();
  const auto text = base::read_file(folder / "t.jsonl");
  EXPECT_TRUE(text);
  for (std::size_t start = 0, end; (end = text->find('\n', start)) != std::string::npos;
       start = end + 1) {
    run.lines.push_back(text->substr(start, end - start));
  }
  // After the header.
  for (std::size_t line = 1; line < run.lines.size(); ++line)
    run.frames.push_back(nlohmann::json::parse(run.lines[line]));
  return run;
}

TEST(WindowTrace, WritesEachFramesTargetBeforeItsPresentAndSumsUpTheLag) {
  const Traced run = traced_run(true);
  ASSERT_EQ(run.frames.size(), 3u) << run.stderr_text;
  // The first frame after a rest draws at once, for no refresh; the others for the display
  // link's, at which they were seen.
  EXPECT_FALSE(run.frames[0].contains("target_ms"));
  EXPECT_FALSE(run.frames[0].contains("present_dt_ms"));
  for (std::size_t frame = 1; frame < run.frames.size(); ++frame) {
    const nlohmann::json& line = run.frames[frame];
    ASSERT_TRUE(line.contains("target_ms")) << line;
    EXPECT_EQ(line["present_ms"], line["target_ms"]) << line;
    EXPECT_EQ(line["present_dt_ms"], 16.667) << line;
    EXPECT_GT(line["target_ms"].get<double>(), line["t"].get<double>()) << line;
    // In this order, at the end of the line.
    EXPECT_TRUE(run.lines[frame + 1].ends_with(
        fmt::format(R"(,"target_ms":{},"present_ms":{},"present_dt_ms":16.667}})",
                    base::float_text(line["target_ms"].get<double>()),
                    base::float_text(line["target_ms"].get<double>()))))
        << run.lines[frame + 1];
  }
  EXPECT_NE(run.stderr_text.find(
                "\npresent: 3 frames, 3 presented, 0 skipped at 60 Hz; interval p50 16.67 p95 "
                "16.67 max 16.67 ms; 0 bunched (<2 ms), 0 missed (>25.00 ms); lag p50 0.00 p95 "
                "0.00 max 0.00 ms\n"),
            std::string::npos)
      << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find("reports no present times"), std::string::npos);
}

// On the desktop in memory the wall clock jumps, but the thread's CPU clock is the real one.
TEST(WindowTrace, GivesEachFrameTheWindowThreadsOwnTimeSpentOnIt) {
  const Traced run = traced_run(true);
  ASSERT_EQ(run.frames.size(), 3u) << run.stderr_text;
  double frames_ms = 0;
  for (const nlohmann::json& line : run.frames) {
    ASSERT_TRUE(line.contains("thread_ms")) << line;
    EXPECT_GT(line["thread_ms"].get<double>(), 0) << line;
    frames_ms += line["thread_ms"].get<double>();
  }
  EXPECT_LE(frames_ms, run.thread_ms);
}

TEST(WindowTrace, TheLastFrameGetsTheTimeThatIsToldOnlyAfterTheRunEnded) {
  // The run ends at the third frame's end, a refresh before it is seen.
  const Traced run = traced_run(true, 0.016667, true);
  ASSERT_EQ(run.frames.size(), 3u) << run.stderr_text;
  for (const nlohmann::json& line : run.frames) EXPECT_TRUE(line.contains("present_ms")) << line;
  EXPECT_EQ(run.frames[2]["present_dt_ms"], 16.667) << run.frames[2];
  EXPECT_NE(run.stderr_text.find("\npresent: 3 frames, 3 presented, 0 skipped at 60 Hz;"),
            std::string::npos)
      << run.stderr_text;
}

TEST(WindowTrace, SumsUpAtTheDisplaysOwnRefreshRate) {
  // Refreshes 8.333 ms apart: a frame seen 12.5 ms after the last one would have missed one.
  const Traced run = traced_run(true, 1.0 / 120);
  ASSERT_EQ(run.frames.size(), 3u) << run.stderr_text;
  EXPECT_EQ(nlohmann::json::parse(run.lines[0])["hz"], 120) << run.lines[0];
  EXPECT_NE(run.stderr_text.find(" skipped at 120 Hz; interval p50 8.33 "), std::string::npos)
      << run.stderr_text;
  EXPECT_NE(run.stderr_text.find(" 0 missed (>12.50 ms);"), std::string::npos) << run.stderr_text;
}

TEST(WindowTrace, WritesFramesAtOnceWhereTheSurfaceTellsNoPresentTimes) {
  const Traced run = traced_run(false);
  ASSERT_EQ(run.frames.size(), 3u) << run.stderr_text;
  EXPECT_TRUE(run.frames[2].contains("target_ms"));
  for (const nlohmann::json& line : run.frames) EXPECT_FALSE(line.contains("present_ms")) << line;
  EXPECT_NE(run.stderr_text.find("weft: trace: this surface reports no present times\n"),
            std::string::npos);
  EXPECT_NE(run.stderr_text.find("weft: frames main: "), std::string::npos) << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find("present: "), std::string::npos) << run.stderr_text;
}

TEST(EventLoop, HandsTheDesktopsDisplaysToTheBuilderOfFurtherWindows) {
  MemoryPlatform platform({.id = 1,
                           .frame = {10, 0, 1440, 900},
                           .work_area = {10, 0, 1440, 900},
                           .scale = 2,
                           .refresh_hz = 60});
  Screen screen(platform, 0);
  window::EventLoop loop(platform, screen, "weft-displays-test");
  app::App<Ticker> ticker("Ticker", [](const Ticker&, runtime::Cx&) { return el::column(); });
  std::vector<app::Display> seen;
  ticker.windows_for = [&](std::span<const app::Display> displays) {
    seen.assign(displays.begin(), displays.end());
    app::App<Ticker> extra("Extra", [](const Ticker&, runtime::Cx&) { return el::column(); });
    extra.key = "extra";
    std::vector<app::Description> windows;
    windows.push_back(std::move(extra));
    return windows;
  };
  ASSERT_TRUE(loop.start(std::move(ticker), {}));
  EXPECT_EQ(seen,
            (std::vector<app::Display>{
                {.origin = {20, 0}, .width = 2880, .height = 1800, .scale = 2, .primary = true}}));
  EXPECT_NE(platform.window(2), nullptr) << "a second window";
}

}  // namespace
}  // namespace weft::tooling
