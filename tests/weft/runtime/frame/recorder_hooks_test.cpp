// A recording on the virtual clock follows the runtime's frames, and a new runtime does not lose
// what it has recorded.

#include <filesystem>
#include <memory>

#include <gmock/gmock.h>

#include "support/environment.h"
#include "weft/recorder/session.h"
#include "weft/runtime/harness/harness.h"

namespace weft::runtime::test {
namespace {

struct Empty {};

std::shared_ptr<recorder::Shared> recording(std::optional<double> end, const std::string& path) {
  auto session = std::make_shared<recorder::Shared>(recorder::Control{
      .fake =
          recorder::FakeSession{
              .end = end, .source = recorder::fake::Silence{}, .path = path, .sample_rate = 1000},
      .virtual_clock = true});
  recorder::follow_headless(session);
  return session;
}

TEST(RecorderHooks, FramesOnTheVirtualClockMoveRecordings) {
  ::test::TempDir folder;
  Harness<Empty> first([](const Empty&) { return el::row(); });
  auto ending = recording(0.5, folder / "ending.wav");
  auto going_on = recording(std::nullopt, folder / "going_on.wav");
  first.run_for(1);
  EXPECT_EQ(ending->state().kind, recorder::State::Kind::Interrupted);
  EXPECT_EQ(std::filesystem::file_size(folder / "ending.wav"), 44 + 2 * 500);
  const double reached = going_on->position();
  EXPECT_NEAR(reached, 1, 2 * kFrame);

  Harness<Empty> second([](const Empty&) { return el::row(); });
  second.run_for(0.5);
  EXPECT_NEAR(going_on->position(), reached + 0.5, 2 * kFrame);
}

}  // namespace
}  // namespace weft::runtime::test
