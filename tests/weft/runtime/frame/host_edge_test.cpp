#include <gmock/gmock.h>

#include "weft/runtime/cx.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/harness/harness.h"

namespace weft::runtime::test {
namespace {

namespace command = host_command;

struct Seen {
  /// What each run of the view saw of the window: dark, and the title bar's inset.
  mutable std::vector<std::pair<bool, float>> views;
};

struct SeenWindow : Harness<Seen> {
  SeenWindow()
      : Harness([](const Seen& seen, Cx& cx) {
          seen.views.emplace_back(cx.dark, cx.titlebar_inset);
          return el::row();
        }) {
    settle();
    state.views.clear();
  }
};

// What a host posts waits for the runtime's next entry point and is then carried out in order; a
// setting that views read runs the view again only when it changes.
TEST(HostCommands, WaitForTheNextEntryAndRunTheViewOnlyForAChange) {
  SeenWindow window;
  window.runtime.post(command::SetDark{true});
  window.runtime.post(command::SetTitlebarInset{12});
  window.runtime.post(command::SetTitlebarInset{20});
  EXPECT_TRUE(window.state.views.empty());
  EXPECT_TRUE(window.runtime.stale());
  EXPECT_TRUE(window.runtime.output().dark);
  window.settle();
  EXPECT_THAT(window.state.views, testing::ElementsAre(std::pair(true, 20.0F)));

  window.state.views.clear();
  window.runtime.post(command::SetDark{true});
  window.runtime.post(command::SetTitlebarInset{20});
  EXPECT_FALSE(window.runtime.stale());
  window.settle();
  EXPECT_TRUE(window.state.views.empty());
  window.runtime.post(command::Invalidate{});
  EXPECT_TRUE(window.runtime.stale());
}

// The host's requests are folded as the view's are, and each is taken once.
TEST(HostCommands, FoldFrameRequestsThatAreTakenOnce) {
  SeenWindow window;
  window.runtime.post(command::AskFrame{{.content_size = Size{300, 200}}});
  window.runtime.post(command::AskFrame{{.center = true}});
  window.runtime.post(command::Minimize{});
  EXPECT_TRUE(window.runtime.output().frame_request_waiting);
  const std::optional<el::FrameRequest> taken = window.runtime.take_frame_request();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->content_size, (Size{300, 200}));
  EXPECT_TRUE(taken->center);
  EXPECT_FALSE(window.runtime.take_frame_request());
  EXPECT_FALSE(window.runtime.output().frame_request_waiting);
  EXPECT_TRUE(window.runtime.take_minimize());
  EXPECT_FALSE(window.runtime.take_minimize());
}

}  // namespace
}  // namespace weft::runtime::test
