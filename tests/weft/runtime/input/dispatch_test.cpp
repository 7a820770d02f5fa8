/*
 * Checks how queued actions reach the handlers of the elements they name, and what the
 * transactions of handlers and updates leave for the host. Tests push actions straight into the
 * window's queue or open a transaction through `update`, mostly run a frame, and then read
 * `App::calls`, the outbox or the log. The queue's ordering and the log's limit are tested on
 * those parts directly, with no frame between the steps.
 */
#include <gmock/gmock.h>

#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/input_time.h"
#include "weft/runtime/introspect.h"
#include "weft/text/text_system.h"

namespace weft::runtime::test {
namespace {

using clipboard::ClipboardContent;
using el::El;
using el::Tx;
using testing::ElementsAre;
using testing::IsEmpty;

struct App {
  std::vector<std::string> calls;
};

auto noting(std::string name) {
  // Handlers append as they run, so the order of `calls` is the order of dispatch. The name is
  // captured by value, since the handler outlives this call.
  return [name](App& app) {
    app.calls.push_back(name);
    return true;
  };
}

El blank(const App&) {
  return el::row();
}

TEST(Dispatch, EachActionReachesItsOwnHandlerAndNeverAnAncestors) {
  const auto listening = [](El element) -> El {
    return element.on_press(noting("press"))
        .on_double_press(noting("double"))
        .on_secondary_press(noting("secondary"))
        .on_pointer_move(noting("move"))
        .on_hover(noting("hover"))
        .on_hover_change(noting("hover change"))
        .on_drag(noting("drag"))
        .on_drag_start(noting("drag start"))
        .on_drag_end(noting("drag end"))
        .on_selection_change(noting("selection"))
        .on_scroll_end(noting("end"))
        .on_scroll_remaining(0, noting("remaining"))
        .on_visible_rows(noting("rows"))
        .on_layout(noting("layout"))
        .on_screen_rect(noting("screen"))
        .on_drawn(noting("drawn"))
        .modal(noting("dismiss"));
  };
  // Only "app" listens. Its child has no handlers, so an action that climbed from the child would
  // show up in `calls`.
  Harness<App> window(
      [&](const App&) { return listening(el::row(el::row().key("child")).key("app")); });
  // Lets the first frames run out whatever actions they make themselves; `calls_for` then clears
  // what those noted.
  window.settle();
  const auto calls_for = [&](const KeyPath& path) {
    window.state.calls.clear();
    // Every kind of action that reaches an element's handler, straight into the dispatcher's
    // queue: most of them only a router makes, after its own tests of where the pointer is.
    for (Action each : std::vector<Action>{
             action::Press{path}, action::DoublePress{path}, action::SecondaryPress{path},
             action::PointerMove{path}, action::Hover{path}, action::HoverChange{path},
             action::Drag{path}, action::DragStart{path}, action::DragEnd{path},
             action::SelectionChange{path}, action::ScrollEnd{path}, action::ScrollRemaining{path},
             action::VisibleRows{path}, action::LayoutRect{path}, action::ScreenRect{path},
             action::Drawn{path}, action::Dismiss{path}}) {
      weft::runtime::test::plant<weft::runtime::ActionQueue>(window.runtime).push(std::move(each));
    }
    // One frame empties the whole queue, in the order of the pushes.
    window.frame();
    return window.state.calls;
  };
  EXPECT_THAT(calls_for(KeyPath("app")),
              ElementsAre("press", "double", "secondary", "move", "hover", "hover change", "drag",
                          "drag start", "drag end", "selection", "end", "remaining", "rows",
                          "layout", "screen", "drawn", "dismiss"));
  // The first path names an element without handlers, the second no element at all. Both actions
  // are dropped, though the parent handles every kind pushed.
  EXPECT_THAT(calls_for(KeyPath("app/child")), IsEmpty());
  EXPECT_THAT(calls_for(KeyPath("app/gone")), IsEmpty());
}

TEST(Dispatch, APaintOnlyChangeSkipsTheCommitButNotItsRequests) {
  const auto unchanged = [](App&, Tx& tx) {
    tx.unchanged();
    tx.set_title("Seen");
  };
  Harness<App> window(
      [&](const App&) { return el::row().key("app").on_press(unchanged).modal(unchanged); });
  // Discards the count of the first frame, so that the next answer covers the press alone.
  window.take_view_calls();
  window.press("app");
  EXPECT_EQ(window.take_view_calls(), 0);
  EXPECT_EQ(window.part<CommitLedger>().paint_only_changes(), 1u);
  EXPECT_EQ(weft::runtime::part<weft::runtime::HostOutbox>(window.runtime).title(), "Seen");

  // The same handler runs for a dismissal, but here `unchanged` doesn't spare the commit: the view
  // is called once.
  weft::runtime::test::plant<weft::runtime::ActionQueue>(window.runtime)
      .push(action::Dismiss{KeyPath("app")});
  window.frame();
  EXPECT_EQ(window.take_view_calls(), 1);
}

TEST(Dispatch, ADragCarriesItsValueAndEachEventItsInputTime) {
  std::vector<std::pair<float, double>> seen;
  Harness<App> window([&](const App&) {
    return el::row().key("app").on_drag(
        [&](App&, el::Drag& drag, Tx& tx) { seen.emplace_back(drag.carry++, *tx.input.time); });
  });
  double time = 0;
  for (el::Phase phase : {el::Phase::Down, el::Phase::Move, el::Phase::Up, el::Phase::Down}) {
    // The scope ends with each turn of the loop, before the frame runs the handlers. Each action
    // must therefore take its input time when it is pushed.
    const input::time::Scope arrived(++time);
    weft::runtime::test::plant<weft::runtime::ActionQueue>(window.runtime)
        .push(action::Drag{KeyPath("app"), {.phase = phase}});
  }
  window.frame();
  using Seen = std::pair<float, double>;
  // `carry` lives from one Down to the next: the handler reads 0, 1 and 2 through the first drag,
  // and the second Down starts again at 0. The times 1 to 4 show that each event kept its own.
  EXPECT_THAT(seen, ElementsAre(Seen(0, 1), Seen(1, 2), Seen(2, 3), Seen(0, 4)));
  // A Move leaves no line in the log.
  EXPECT_THAT(window.take_log(), ElementsAre("drag app Down", "drag app Up", "drag app Down"));
}

TEST(ActionQueue, AnOpenDragOutEndsBeforeTheNextStarts) {
  ActionQueue queue;
  queue.push(action::DragStart{KeyPath("a")});
  queue.push(action::Press{KeyPath("press")});
  queue.push(action::DragStart{KeyPath("b")});
  std::vector<DragOutEnd> ends{{KeyPath("x")}, {KeyPath("y")}};
  // The two ends are shared out over the two open drags: x goes in just before the start of b,
  // closing a, and y goes to the back, closing b.
  queue.add_drag_ends(ends);
  queue.push_replacing(action::Drawn{KeyPath("p")});
  queue.push_replacing(action::Drawn{KeyPath("q")});
  // Replaces the waiting action for p and joins at the back, so q now comes before p.
  queue.push_replacing(action::Drawn{KeyPath("p")});

  std::vector<std::string> order;
  for (const Queued& entry : queue.entries()) order.push_back(target_of(entry.action).str());
  EXPECT_THAT(order, ElementsAre("a", "press", "x", "b", "y", "q", "p"));
}

TEST(Transactions, AnUpdateNeedsAFrameOnlyForWhatAFrameCarriesOut) {
  Harness<App> window(blank);
  const auto needs_frame = [&](std::function<void(Tx&)> ask) {
    // The change answers false, so that only the requests made in `ask` can call for a frame.
    const bool answer = window.runtime.update_if([&](App&, Tx& tx) {
      ask(tx);
      return false;
    });
    // Carries out what was asked, so that it can't count towards the next answer.
    window.frame();
    return answer;
  };
  const text::Families families = window.part<text::TextSystem>().families();
  EXPECT_FALSE(
      needs_frame([](Tx& tx) { tx.set_title("Title"), tx.copy("text"), tx.wake_after(9); }));
  // These are the families already in use, so choosing them changes nothing.
  EXPECT_FALSE(needs_frame([&](Tx& tx) { tx.choose_families(families.sans, families.mono); }));
  EXPECT_FALSE(needs_frame([](Tx& tx) { tx.blur(), tx.set_blend_srgb(false); }));
  EXPECT_TRUE(needs_frame([](Tx& tx) { tx.set_blend_srgb(true); }));
  EXPECT_TRUE(needs_frame([](Tx& tx) { tx.reveal("row"); }));
  EXPECT_TRUE(needs_frame([](Tx& tx) { tx.center_window(); }));
  // The title from the first call is still marked as changed, though several frames have run
  // since.
  EXPECT_TRUE(weft::runtime::part<weft::runtime::HostOutbox>(window.runtime).title_changed());
}

TEST(Transactions, CloseRequestsFoldInTheOutbox) {
  Harness<App> window(blank);
  const HostOutbox& outbox = weft::runtime::part<weft::runtime::HostOutbox>(window.runtime);
  window.update([](App&, Tx& tx) {
    tx.quit(), tx.resize_window({500, 400}, true), tx.open_url("https://a.test");
  });
  window.update([](App&, Tx& tx) { tx.close_window(), tx.center_window(); });
  // Quit outranks the later request to close the window, while the resize and the centering merge
  // into one frame request.
  EXPECT_EQ(outbox.window_request(), el::WindowRequest::Quit);
  EXPECT_EQ(outbox.frame_request()->content_size, (Size{500, 400}));
  EXPECT_TRUE(outbox.frame_request()->center && outbox.frame_request()->transition);
  EXPECT_THAT(outbox.recorded_links(), ElementsAre("https://a.test"));

  // `instant` overrides the transition that the resize asks for in the same transaction.
  window.update([](App&, Tx& tx) { tx.instant(), tx.resize_window({300, 200}, true); });
  EXPECT_FALSE(outbox.frame_request()->transition);
}

TEST(Transactions, ClearingTheClipboardDropsOnlyAWaitingSecret) {
  Harness<App> window(blank);
  // A reference into the outbox, so the checks below see each update without fetching it again.
  const ClipboardRequests& clipboard =
      weft::runtime::part<weft::runtime::HostOutbox>(window.runtime).clipboard();
  window.update([](App&, Tx& tx) { tx.copy_secret("token", 30); });
  window.update([](App&, Tx& tx) { tx.clear_clipboard(); });
  // The waiting secret is withdrawn and the host is asked to clear instead.
  EXPECT_TRUE(clipboard.clear && !clipboard.write);

  window.update([](App&, Tx& tx) {
    tx.copy_rich(ClipboardContent("id").with_html(R"(<span data-pill="id">id</span>)"));
  });
  EXPECT_TRUE(clipboard.copied_pills);
  window.update([](App&, Tx& tx) { tx.clear_clipboard(); });
  // An ordinary copy survives the clearing and is still to be written; only its pills are
  // forgotten.
  EXPECT_TRUE(clipboard.write && !clipboard.copied_pills);
}

TEST(Transactions, EachClipboardReadIsAnsweredOnce) {
  Harness<App> window(blank);
  window.update([](App&, Tx& tx) {
    tx.read_clipboard(noting("first")), tx.read_clipboard(noting("second"));
  });
  EXPECT_THAT(weft::runtime::part<weft::runtime::HostOutbox>(window.runtime).clipboard().read_ids,
              ElementsAre(1, 2));
  // Ids count from 1 in the order of the asks. The second reply to 2 finds its handler spent and 7
  // was never given out, so two handlers run, in the order of the replies.
  for (std::uint64_t id : {2, 2, 7, 1})
    window.runtime.handle(weft::runtime::host_event::ClipboardRead{{}, id});
  window.frame();
  EXPECT_THAT(window.state.calls, ElementsAre("second", "first"));
}

TEST(Transactions, ASecondFileDialogIsRefused) {
  Harness<App> window(blank);
  // Goes to the runtime directly, as `window.update` would run a frame and empty the queue before
  // the refusal could be seen there.
  window.runtime.update([](App&, Tx& tx) {
    tx.file_dialog(file_dialog::FileDialogKind::Save, {}, noting("first"));
    tx.file_dialog(file_dialog::FileDialogKind::Open, {}, noting("second"));
  });
  EXPECT_EQ(
      weft::runtime::part<weft::runtime::HostOutbox>(window.runtime).file_dialogs().pending->kind,
      file_dialog::FileDialogKind::Save);
  EXPECT_TRUE(weft::runtime::part<weft::runtime::ActionQueue>(window.runtime)
                  .any<action::FileDialog>([](const action::FileDialog& reply) {
                    // The first dialog has id 1 and stays pending. The second gets its refusal as
                    // an ordinary reply, through the queue.
                    return reply.id == 2 &&
                           reply.result.error().message == "a file dialog is already open";
                  }));
}

TEST(EventLog, DropsItsOlderHalfWhenFull) {
  Harness<App> window(blank);
  EventLog& log = window.plant<EventLog>();
  log.trace({"nobody traces"});
  for (int line = 1; line <= 513; ++line) log.input({std::to_string(line)});
  EXPECT_EQ(log.lines.size(), 257u);
  EXPECT_EQ(log.lines.front(), "257");
}

}  // namespace
}  // namespace weft::runtime::test
