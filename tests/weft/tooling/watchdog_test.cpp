#include "weft/tooling/interaction/watchdog.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "weft/tooling/interaction/tracker.h"

namespace weft::tooling::interaction {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;

/// Spends its time in its own code, where the samples find it, and reads the clock now and then.
[[gnu::noinline]] void spin_in_watchdog_test(milliseconds length) {
  const auto until = std::chrono::steady_clock::now() + length;
  volatile std::uint64_t sum = 0;
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 100000; ++i) sum = sum + i;
  }
}

std::optional<Stacks> frame_of(auto work) {
  Sampler& sampler = watchdog::main_thread();
  sampler.arm();
  work();
  return sampler.disarm();
}

/// The first of ten tries that `good` accepts: a machine running the whole suite may keep the
/// watchdog from its turn for a frame's few milliseconds, several frames in a row.
std::optional<Stacks> sampled(auto work, auto good) {
  std::optional<Stacks> stacks;
  for (int attempt = 0; attempt < 10; ++attempt) {
    stacks = frame_of(work);
    if (stacks && good(*stacks)) break;
  }
  return stacks;
}

/// Runs `work` in an armed frame until it has taken `least` and the watchdog has kept `samples` of
/// it: a busy machine may keep the watchdog from its turns. Also gives how long the frame took.
std::pair<std::optional<Stacks>, milliseconds> frame_sampled(auto work, milliseconds least,
                                                             std::uint64_t samples) {
  const auto& kept = watchdog::samples_kept();
  const std::uint64_t before = kept.load();
  const auto start = std::chrono::steady_clock::now();
  auto stacks = frame_of([&] {
    const auto until = start + least;
    while (std::chrono::steady_clock::now() < until || kept.load() - before < samples) work();
  });
  return {std::move(stacks),
          std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start)};
}

TEST(Watchdog, SamplesALongFrameAndNamesItsHotFunction) {
  // A frame shorter than the first sample's 12 ms keeps nothing; a busy machine may stretch this
  // one past it, and then only that it ended matters.
  const auto short_start = std::chrono::steady_clock::now();
  const auto short_frame = frame_of([] { spin_in_watchdog_test(milliseconds(3)); });
  if (std::chrono::steady_clock::now() - short_start < milliseconds(12)) {
    EXPECT_FALSE(short_frame);
  }

  // At 12, 16, 20, 24 and 28 ms on a quiet machine, and never sooner than 4 ms after the last.
  const auto [busy, spun] =
      frame_sampled([] { spin_in_watchdog_test(milliseconds(1)); }, milliseconds(30), 4);
  ASSERT_TRUE(busy);
  EXPECT_GE(busy->samples, 4u);
  EXPECT_LE(busy->samples,
            static_cast<std::uint32_t>(1 + (spun - milliseconds(12)) / milliseconds(4)));
  ASSERT_FALSE(busy->hot.empty());
  EXPECT_THAT(busy->hot[0].first, HasSubstr("spin_in_watchdog_test"));
  EXPECT_THAT(busy->stack, ::testing::Contains(HasSubstr("spin_in_watchdog_test")));
  // Spinning, it runs or waits for a processor, never for anything else; on a machine with more
  // work than processors, the processor's wait may be most of its time.
  EXPECT_LT(busy->waiting * 2, busy->samples);
  ASSERT_TRUE(busy->share);
  EXPECT_EQ(classify(busy, std::nullopt, false),
            *busy->share >= 0.5 ? Cause::Cpu : Cause::SchedulerWait);

  const auto asleep =
      frame_sampled([] { std::this_thread::sleep_for(milliseconds(4)); }, milliseconds(30), 3)
          .first;
  ASSERT_TRUE(asleep);
  EXPECT_GT(asleep->waiting * 2, asleep->samples);
  EXPECT_EQ(classify(asleep, std::nullopt, false), Cause::Blocked);
}

TEST(Watchdog, HurriedFramesAreSampledSooner) {
  // Unhurried, a frame shorter than 12 ms is never sampled.
  Sampler& sampler = watchdog::main_thread();
  const auto hurried = sampled(
      [&] {
        sampler.hurry();
        spin_in_watchdog_test(milliseconds(10));
      },
      [](const Stacks&) { return true; });
  ASSERT_TRUE(hurried);
  EXPECT_GE(hurried->samples, 1u);
}

TEST(Watchdog, OtherThreadsAreNotWatched) {
  frame_of([] {});
  std::optional<Stacks> elsewhere;
  std::thread([&] {
    Sampler& sampler = watchdog::main_thread();
    sampler.arm();
    spin_in_watchdog_test(milliseconds(20));
    elsewhere = sampler.disarm();
  }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(StackNames, DemangleCutAndTellLibrariesApart) {
  EXPECT_EQ(stack::demangled("_ZN4weft5spinsEv"), "weft::spins()");
  EXPECT_EQ(stack::demangled("main"), "main");
  const std::string long_name = stack::demangled(std::string(170, 'a') + "é");
  EXPECT_EQ(long_name.size(), 160u);
  EXPECT_TRUE(long_name.ends_with("..."));
  const std::string accented = stack::demangled(std::string(156, 'a') + "éééé");
  EXPECT_LE(accented.size(), 160u);
  EXPECT_TRUE(accented.ends_with("a..."));

  const std::pair<std::string_view, bool> names[] = {
      {"std::vector<int>::push_back(int&&)", true},
      {"<std::string>::x", true},
      {"__gnu_cxx::__normal_iterator", true},
      {"weft::runtime::Runtime::frame(double)", false},
      {"spin()", false}};
  for (const auto& [name, is_library] : names) EXPECT_EQ(stack::library(name), is_library) << name;

  const std::pair<std::string_view, std::string_view> paths[] = {
      {"/usr/lib/x86_64-linux-gnu/libx.so.6", "libx"},
      {"/lib/libstdc++.so.6.0.30", "libstdc++"},
      {"/usr/bin/quillet", ""},
      {"linux-vdso.so.1", "linux-vdso"}};
  for (const auto& [path, stem] : paths) EXPECT_EQ(stack::library_stem(path), stem);
}

}  // namespace
}  // namespace weft::tooling::interaction
