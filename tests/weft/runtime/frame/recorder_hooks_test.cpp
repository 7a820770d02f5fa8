// A recording on the virtual clock follows the frames of the window whose clock it joined, and a
// second window on the same thread neither restarts it nor moves it.

#include <filesystem>
#include <memory>

#include <gmock/gmock.h>

#include "support/environment.h"
#include "weft/recorder/session.h"
#include "weft/runtime/harness/harness.h"

namespace weft::runtime::test {
namespace {

struct Empty {};

std::shared_ptr<recorder::Shared> recording(Window& window, std::optional<double> end,
                                            const std::string& path) {
  auto session = std::make_shared<recorder::Shared>(recorder::Control{
      .fake =
          recorder::FakeSession{
              .end = end, .source = recorder::fake::Silence{}, .path = path, .sample_rate = 1000},
      .virtual_clock = true});
  window.runtime.media_clock().join(session);
  return session;
}

TEST(RecorderHooks, EachWindowsFramesMoveItsOwnRecordings) {
  ::test::TempDir folder;
  Harness<Empty> first([](const Empty&) { return el::row(); });
  auto ending = recording(first, 0.5, folder / "ending.wav");
  auto going_on = recording(first, std::nullopt, folder / "going_on.wav");
  first.run_for(1);
  EXPECT_EQ(ending->state().kind, recorder::State::Kind::Interrupted);
  EXPECT_EQ(std::filesystem::file_size(folder / "ending.wav"), 44 + 2 * 500);
  const double reached = going_on->position();
  EXPECT_NEAR(reached, 1, 2 * kFrame);

  // The key caps overlay makes a window like this one beside the application's.
  Harness<Empty> second([](const Empty&) { return el::row(); });
  auto own = recording(second, std::nullopt, folder / "own.wav");
  second.run_for(0.5);
  EXPECT_EQ(going_on->position(), reached) << "another window's frames moved the recording";
  const double own_reached = own->position();
  EXPECT_NEAR(own_reached, 0.5, 2 * kFrame);

  first.run_for(0.5);
  EXPECT_NEAR(going_on->position(), reached + 0.5, 2 * kFrame);
  EXPECT_EQ(own->position(), own_reached);
}

}  // namespace
}  // namespace weft::runtime::test
