#include <gmock/gmock.h>

#include "weft/el/tx.h"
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
  explicit SeenWindow(Settings settings = {})
      : Harness(
            [](const Seen& seen, Cx& cx) {
              seen.views.emplace_back(cx.dark, cx.titlebar_inset);
              return el::row();
            },
            {}, {.viewport = {400, 300}}, std::move(settings)) {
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

// The host's requests are folded as the view's are, and each is handed once.
TEST(HostCommands, FoldFrameRequestsThatAreHandedOnce) {
  SeenWindow window({.hand_requests = true});
  window.runtime.post(command::AskFrame{{.content_size = Size{300, 200}}});
  window.runtime.post(command::AskFrame{{.center = true}});
  window.runtime.post(command::Minimize{});
  EXPECT_TRUE(window.runtime.output().frame_request_waiting);
  EXPECT_TRUE(window.runtime.output().requests_waiting);
  window.frame();
  const std::optional<el::FrameRequest>& taken = window.runtime.output().requests.window.frame;
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->content_size, (Size{300, 200}));
  EXPECT_TRUE(taken->center);
  EXPECT_TRUE(window.runtime.output().requests.window.minimize);
  EXPECT_FALSE(window.runtime.output().frame_request_waiting);
  EXPECT_FALSE(window.runtime.output().requests_waiting);
  window.frame();
  EXPECT_FALSE(window.runtime.output().requests.window.frame);
  EXPECT_FALSE(window.runtime.output().requests.window.minimize);
}

// The title that a host makes its window with stands until the application names the window.
TEST(HostSettings, StartTheTitleUntilTheApplicationNamesTheWindow) {
  EXPECT_FALSE(SeenWindow().runtime.output().title);
  SeenWindow window({.title = "Started"});
  EXPECT_EQ(window.runtime.output().title, "Started");
  window.update([](Seen&, el::Tx& tx) { tx.set_title("Named"); });
  EXPECT_EQ(window.runtime.output().title, "Named");
}

// What a host sets of its runtime goes in as a setting when it makes it or a command later, and
// what the runtime asks of it comes out as one value: the edge has no setter and no pull of its
// own for any of them.
template <class R>
concept EdgeHasSettersOrPulls =
    requires(R& r) { r.use_real_clock(nullptr); } ||
    requires(R& r) { r.set_live_waker(nullptr); } || requires(R& r) { r.invalidate(); } ||
    requires(R& r) { r.hand_requests(); } || requires(R& r) { r.log_events(false); } ||
    requires(R& r) { r.route_modifiers(false); } || requires(R& r) { r.keep_spring_ids(false); } ||
    requires(R& r) { r.show_materials_natively(false); } ||
    requires(R& r) { r.tint_native_materials(false); } ||
    requires(R& r) { r.show_help_natively(); } || requires(R& r) { r.set_link_opener(nullptr); } ||
    requires(R& r) { r.set_app_menu(nullptr); } ||
    requires(R& r) { r.set_clipboard_flush(nullptr); } || requires(R& r) { r.take_title(); } ||
    requires(R& r) { r.take_window_request(); } || requires(R& r) { r.take_minimize(); } ||
    requires(R& r) { r.take_frame_request(); } || requires(R& r) { r.take_ime_reset(); } ||
    requires(R& r) { r.take_titlebar_gesture(); } || requires(R& r) { r.take_drag_out(); } ||
    requires(R& r) { r.take_popup(); } || requires(R& r) { r.take_file_dialog(); } ||
    requires(R& r) { r.take_clipboard(); } || requires(R& r) { r.popup_waiting(); } ||
    requires(R& r) { r.take_requests(); } || requires(R& r) { r.start_title("title"); };
static_assert(!EdgeHasSettersOrPulls<Runtime>);

struct Desk {
  std::vector<std::string> picks;
};

// A host written against its settings, `post`, `handle`, the frame and its output alone carries
// out links, clipboard writes, menus and titles, each once, in the frame that asked for them.
TEST(HostEdge, AHostOfCommandsAndOneRequestValueServesItsWindow) {
  Harness<Desk> window(
      [](const Desk&) {
        return el::row(el::row().key("go").size(40, 40).on_press([](Desk&, el::Tx& tx) {
          tx.open_url("https://example.org/a");
          tx.copy("copied");
          tx.set_title("Picked");
          tx.popup_menu(popup_menu::PopupMenu()
                            .item({.id = "one", .title = "One"})
                            .item({.id = "two", .title = "Two"}),
                        "go", [](Desk& desk, const std::optional<std::string>& id) {
                          desk.picks.push_back(id.value_or("<none>"));
                        });
        }));
      },
      {}, {.viewport = {400, 300}}, {.hand_requests = true, .log_events = false});
  Runtime& runtime = window.runtime;
  std::vector<std::string> opened;
  std::vector<std::string> board;
  int flushes = 0;
  runtime.post(
      command::SetLinkOpener{[&](const open_url::Link& link) { opened.push_back(link.url); }});
  runtime.post(command::SetClipboardFlush{[&](const ClipboardAsks& asks) {
    ++flushes;
    if (asks.write) board.emplace_back(asks.write->content.text.view());
  }});

  // The entries of each menu shown.
  std::vector<std::size_t> menus;
  std::optional<std::string> title;
  // What the host does after each frame: whatever the frame asked.
  const auto serve = [&] {
    HostRequests taken = runtime.output().requests;
    if (taken.title) title = taken.title;
    if (taken.popup) {
      menus.push_back(taken.popup->menu.entries.size());
      runtime.handle(host_event::PopupClosed{"two"});
    }
    return taken;
  };
  // One turn of the host: a frame, then whatever it asked.
  const auto turn = [&] {
    runtime.frame(kFrame);
    return serve();
  };

  window.click("go");
  const HostRequests first = serve();
  EXPECT_THAT(opened, testing::ElementsAre("https://example.org/a"));
  EXPECT_THAT(board, testing::ElementsAre("copied"));
  EXPECT_GE(flushes, 1);
  // The flush took the write; the value holds none of it again.
  EXPECT_FALSE(first.clipboard.write);
  EXPECT_THAT(menus, testing::ElementsAre(2));
  EXPECT_EQ(title, "Picked");
  turn();
  EXPECT_THAT(window.state.picks, testing::ElementsAre("two"));
  const HostRequests after = turn();
  EXPECT_FALSE(after.title || after.popup || after.window.any());
  EXPECT_THAT(opened, testing::SizeIs(1));
  EXPECT_THAT(menus, testing::SizeIs(1));

  // Taken back, the opener hears of no further link.
  runtime.post(command::SetLinkOpener{});
  window.click("go");
  serve();
  EXPECT_THAT(opened, testing::SizeIs(1));
}

// What a callback asks of the window after a frame stays out of that frame's requests, which the
// host has read already, and comes in the next frame's, once; meanwhile the output says it waits.
TEST(HostEdge, WhatACallbackAsksAfterAFrameComesInTheNextOutputOnce) {
  Harness<Desk> window([](const Desk&) { return el::row(); }, {}, {.viewport = {400, 300}},
                       {.hand_requests = true});
  Runtime& runtime = window.runtime;
  window.frame();
  EXPECT_FALSE(runtime.output().requests_waiting);
  runtime.update([](Desk&, el::Tx& tx) {
    tx.set_title("Later");
    tx.close_window();
    tx.minimize();
  });
  const HostRequests& requests = runtime.output().requests;
  EXPECT_FALSE(requests.title || requests.window.request || requests.window.minimize);
  EXPECT_TRUE(runtime.output().requests_waiting);

  window.frame();
  EXPECT_EQ(requests.title, "Later");
  EXPECT_EQ(requests.window.request, el::WindowRequest::Close);
  EXPECT_TRUE(requests.window.minimize);
  EXPECT_FALSE(runtime.output().requests_waiting);
  window.frame();
  EXPECT_FALSE(requests.title || requests.window.request || requests.window.minimize);
}

}  // namespace
}  // namespace weft::runtime::test
