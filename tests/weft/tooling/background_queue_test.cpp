#include "weft/tooling/record/background_queue.h"

#include <atomic>
#include <latch>

#include <gmock/gmock.h>

namespace weft::tooling {
namespace {

// A thread whose job fails stops; the others take the jobs that still come, and the failure is
// what the queue ends with.
TEST(BackgroundQueue, AFailedJobStopsOnlyItsThread) {
  BackgroundQueue queue("test-queue", 2, 4);
  std::atomic<int> ran = 0;
  ASSERT_TRUE(queue.push([] { return Outcome<>(failure("frame_0001.png: disk full")); }));
  for (int job = 0; job < 20; ++job) {
    EXPECT_TRUE(queue.push([&] {
      ++ran;
      return Outcome<>();
    }));
  }
  EXPECT_EQ(queue.finish(), Outcome<>(failure("frame_0001.png: disk full")));
  EXPECT_EQ(ran, 20);
}

// Once every thread has failed, a job is refused with one of their failures, and so is the end.
TEST(BackgroundQueue, RefusesJobsOnceEveryThreadHasFailed) {
  BackgroundQueue queue("test-queue", 3, 2);
  std::latch all_taken(3);
  for (const char* path : {"a.png", "b.png", "c.png"}) {
    ASSERT_TRUE(queue.push([&all_taken, path] {
      all_taken.arrive_and_wait();
      return Outcome<>(failure("{}: denied", path));
    }));
  }
  Outcome<> pushed;
  for (int job = 0; job < 100 && pushed; ++job) pushed = queue.push([] { return Outcome<>(); });
  ASSERT_FALSE(pushed);
  EXPECT_THAT(pushed.error(), testing::MatchesRegex("[abc]\\.png: denied"));
  EXPECT_EQ(queue.finish(), pushed);
}

}  // namespace
}  // namespace weft::tooling
