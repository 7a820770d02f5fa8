/*
 * Checks how a window takes a step: its phases in order, the commits within it and their reasons,
 * and who may write the state that the phases share. Some tests drive `Step`, `Lifecycle` or
 * `Invalidation` alone, while others run a whole window and compare what an observer such as
 * `Diary` or `Namer` wrote down. The concepts and their `static_assert`s work at compile time,
 * where a write without its key must not compile. Frames are stepped by hand, so the expected
 * lists depend on exactly which calls stand between two checks.
 */
#include "weft/runtime/frame/step.h"

#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "weft/events/live.h"
#include "weft/runtime/frame/frame_step.h"
#include "weft/runtime/frame/window_events.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/harness/parts.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/frame_observer.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/input/host_replies.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/pointer/pointer_scroll.h"
#include "weft/runtime/pointer/wheel_router.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/tool_edge.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;
using testing::ElementsAre;
using testing::IsEmpty;

// `count` serves several tests at once: key hooks raise it, views turn it into a width, and one
// view drops its element when it is no longer 0.
struct App {
  int count = 0;
  bool poll_changes = false;
  std::vector<std::string> calls;
};

/// Writes down each commit's reasons, and each file drop.
struct Diary : FrameObserver {
  /// The application over `view`, whose poll says the state changed while `poll_changes` does and
  /// whose key hook takes every key.
  static Application hooked(View view) {
    Application application = Application::of(App{}, std::move(view));
    application.poll = [](App& app) { return app.poll_changes; };
    // The count is above 0 from the first key on, so each key is taken, and each one leaves
    // `counter`'s box a point too narrow until the next commit.
    application.on_key = [](App& app) { return ++app.count > 0; };
    return application;
  }
  static Diary& keep(Window& window) {
    // The local pointer ends with this call and the observed window keeps the diary, so use the
    // returned reference only while that window lives.
    auto diary = std::make_shared<Diary>();
    ToolEdge(window.runtime).observe(diary);
    return *diary;
  }
  void committing(CommitWhy why) override {
    // The line is added before its reasons are known, so a commit without a reason would still
    // show, as an empty line.
    std::string& line = lines.emplace_back();
    for (std::string_view name : why.names()) line.append(line.empty() ? "" : " ").append(name);
  }
  void action_begins(const Action& action) override {
    // Other actions are left out: the list is there to show between which commits a drop was
    // handled.
    if (std::holds_alternative<action::Files>(action)) lines.push_back("files");
  }
  // Taking the lines also empties the diary, so each check sees only what happened since the one
  // before.
  std::vector<std::string> take() { return std::exchange(lines, {}); }

  std::vector<std::string> lines;
};

El counter(const App& app) {
  return el::row(el::row().key("box").size(10.0f + app.count, 10)).w_full();
}

TEST(Commits, RunOnlyForAReasonAndBeforeEachKeyThatNeedsTheNewTree) {
  Harness<App> window(Diary::hooked(counter));
  Diary& diary = Diary::keep(window);
  // Nothing has changed since the window was built, so this frame must not commit.
  window.frame();
  EXPECT_THAT(diary.take(), IsEmpty());

  // The first key makes the tree stale and the second has to be routed through a new one, so a
  // commit runs between them (`input route`). What the second key changed is left to the frame's
  // own commit (`input`).
  window.type("ab");
  EXPECT_THAT(diary.take(), ElementsAre("input route", "input"));
  window.state.poll_changes = true;
  // Here the poll has already made the tree stale, so even a single key needs a commit before it.
  window.type("a");
  EXPECT_THAT(diary.take(), ElementsAre("poll route", "input"));
  window.state.poll_changes = false;

  window.settle();
  // Empties the count of view calls, so that the check after the resize sees only that frame's.
  window.take_view_calls();
  window.resize({500, 300});
  EXPECT_EQ(window.take_view_calls(), 0);
  window.runtime.post(weft::runtime::host_command::Settle{});
  window.frame();
  // An update that changes nothing still commits as `dirty`, since nothing compares the state
  // before and after.
  window.update([](App&) {});
  EXPECT_THAT(diary.take(), ElementsAre("relayout", "settle", "dirty"));
}

// The tooling samples them after each frame, without taking them from anyone else.
TEST(Commits, TheLedgerHoldsAFramesReasonsUntilTheNextFrameBegins) {
  Harness<App> window(Diary::hooked(counter));
  Diary::keep(window);
  window.frame();
  const CommitLedger& ledger = runtime::part<CommitLedger>(window.runtime);
  window.type("ab");
  // The two commits of this frame, `input route` and `input`, are merged into one set of reasons.
  EXPECT_THAT(ledger.commit_reasons().names(), ElementsAre("input", "route"));
  // Unlike the harness's own `update`, this steps no frame: the change waits, and the old reasons
  // must stay readable until then.
  window.runtime.update([](App&) {});
  EXPECT_THAT(ledger.commit_reasons().names(), ElementsAre("input", "route"))
      << "nothing commits between frames";
  window.frame();
  EXPECT_THAT(ledger.commit_reasons().names(), ElementsAre("dirty"));
  // A frame without a commit clears the reasons as well.
  window.frame();
  EXPECT_THAT(ledger.commit_reasons().names(), IsEmpty());
}

/// Writes down how interaction timing would name each handled action.
struct Namer : FrameObserver {
  bool times_interactions() const override { return true; }
  // An action is named before it is handled, so the text waits in `named` until `action_handled`
  // moves it into `lines`. An action handled without a name would leave an empty line.
  void action_named(const ActionNote& note) override {
    named = fmt::format("{} {} route={} modal={}", note.label, note.control.value_or("window"),
                        note.route.value_or("-"), note.modal.value_or("-"));
  }
  void action_handled(std::optional<double>, double, double seconds) override {
    EXPECT_GE(seconds, 0);
    lines.push_back(std::exchange(named, ""));
  }
  void frame_begins(bool waiting) override { waiting_frames += waiting; }
  void built(std::uint32_t, std::uint64_t nodes) override { last_nodes = nodes; }

  std::string named;
  std::vector<std::string> lines;
  int waiting_frames = 0;
  std::uint64_t last_nodes = 0;
};

TEST(Phases, RunOnceEachInOrderAndStagesOnlyInTheirOwn) {
  Step step;
  // Phases may be passed over: the step goes straight to Actions without entering Poll.
  step.enter(StepPhase::Actions);
  step.require_in(StepPhase::Actions);
  // Neither going back nor entering the same phase twice is allowed. A death test runs its
  // statement in a child process, so `step` itself is still in Actions afterwards.
  EXPECT_DEATH(step.enter(StepPhase::Poll), "in order");
  EXPECT_DEATH(step.enter(StepPhase::Actions), "in order");
  EXPECT_DEATH(step.require_in(StepPhase::Commit), "outside its phase");
}

TEST(Lifecycle, MovesOnInOrderAndOnlyByTheCommitWhileOneRuns) {
  Lifecycle lifecycle;
  lifecycle.begin_step();
  lifecycle.enter(StepPhase::Actions);
  {
    // The commit lasts as long as this object and begins in `Measuring`. Until the block ends,
    // only `commit` may move things on: entering a phase or opening a second commit dies.
    Lifecycle::Commit commit(lifecycle);
    EXPECT_EQ(lifecycle.commit(), CommitStage::Measuring);
    EXPECT_DEATH(lifecycle.enter(StepPhase::Scroll), "application code");
    EXPECT_DEATH(Lifecycle::Commit nested(lifecycle), "application code");
    commit.advance(CommitStage::Applying);
    EXPECT_DEATH(commit.advance(CommitStage::Measuring), "in order");
  }
  EXPECT_FALSE(lifecycle.committing());
  {
    // The same lock without a commit: while this guard lives, the phase cannot change.
    const Lifecycle::NoTransitions handler(lifecycle);
    EXPECT_DEATH(lifecycle.enter(StepPhase::Scroll), "application code");
  }
  // Going from Actions to Scroll passes over Commit, and after that Commit can no longer be
  // entered in this step.
  lifecycle.enter(StepPhase::Scroll);
  EXPECT_DEATH(lifecycle.enter(StepPhase::Commit), "in order");
  EXPECT_DEATH(lifecycle.begin_step(), "between steps");
  lifecycle.end_step();
  // Has no check of its own: it would end the test if a closed step still blocked the next.
  lifecycle.begin_step();
}

// Each value of the ledger has one writer, whose key nothing else can make.
template <class Ledger>
concept LedgerWritableWithoutKey =
    requires(Ledger& ledger) { ledger.count_paint_only(); } ||
    requires(Ledger& ledger) { ledger.count_apply(false); } ||
    requires(Ledger& ledger) { ledger.set_caret_reports(true); } ||
    requires(Ledger& ledger, CommitWhy why) { ledger.scheduling(why, false, false); };
// The type has to be a template parameter: only then does a write that does not compile make the
// concept false instead of stopping the build. A name that no longer exists also counts as not
// compiling, so whoever renames a write must rename it in the concept too.
static_assert(!LedgerWritableWithoutKey<CommitLedger>);
// `is_constructible_v` asks from outside any class, so a private constructor counts as none.
// Holding the `Lifecycle` is therefore not enough to make a key.
static_assert(!std::is_constructible_v<Passkey<MotionApplier>, const Lifecycle&> &&
              !std::is_constructible_v<Passkey<CommitScheduler>, const Lifecycle&> &&
              !std::is_constructible_v<CommitLedger::InputKey, const Lifecycle&>);

// So has each kind of change to what the host knows about the window.
template <class Env>
concept EnvWritableWithoutKey =
    requires(Env& env) { env.change(&WindowSetup::dark, true); } ||
    requires(Env& env) { env.resize(Size{}); } || requires(Env& env) { env.focus(true); } ||
    requires(Env& env) { env.set_blend_srgb(true); } ||
    requires(Env& env) { env.set_content_height(1.0f); } || requires(Env& env) { env.edit(); } ||
    requires(Env& env) { env.values().scale = 2; };
// The last form in the concept tries to assign through `values()`: a getter that handed out a
// changeable reference would let writes pass by the keys.
static_assert(!EnvWritableWithoutKey<WindowEnv>);
static_assert(!std::is_constructible_v<Passkey<Runtime>, const Lifecycle&> &&
              !std::is_constructible_v<Passkey<WindowEvents>, const Lifecycle&> &&
              !std::is_constructible_v<Passkey<Transactions>, const Lifecycle&>);

// So has each kind of raise of what is out of date, and each clearing of it.
template <class Stale>
concept StaleWritableWithoutKey =
    requires(Stale& stale) { stale.mark_dirty(); } ||
    requires(Stale& stale) { stale.fonts_changed(); } ||
    requires(Stale& stale) { stale.ask_relatch(); } ||
    requires(Stale& stale) { stale.outdate_view(); } ||
    requires(Stale& stale) { stale.ask_relayout(); } ||
    requires(Stale& stale) { stale.mark_resize(true); } ||
    requires(Stale& stale) { stale.ask_settle(); } ||
    requires(Stale& stale) { stale.image_reshaped(NodeId(1)); } ||
    requires(Stale& stale) { stale.set_read_moved(true); } ||
    requires(Stale& stale) { stale.refresh_caches(); } ||
    requires(Stale& stale) { stale.set_relatch_live(true); } ||
    requires(Stale& stale) { stale.take_relatch_live(); } ||
    requires(Stale& stale) { stale.take_caches_stale(); } ||
    requires(Stale& stale) { stale.committed(); } ||
    requires(Stale& stale) { stale.changed_images()[0] = NodeId(1); } ||
    requires(Stale& stale, Invalidation::ViewKey key) { stale.fonts_changed(key); } ||
    requires(Stale& stale, Passkey<WindowEvents> key) { stale.committed(key); };
// The last two forms do pass a key, but the wrong one: a view key must not announce new fonts, nor
// may the key of `WindowEvents` clear what a commit clears.
static_assert(!StaleWritableWithoutKey<Invalidation>);
static_assert(!std::is_constructible_v<Invalidation::ViewKey, const Lifecycle&> &&
              !std::is_constructible_v<Invalidation::FontsKey, const Lifecycle&> &&
              !std::is_constructible_v<Invalidation::RelatchKey, const Lifecycle&> &&
              !std::is_constructible_v<Passkey<FocusController>, const Lifecycle&> &&
              !std::is_constructible_v<Passkey<StageHost>, const Lifecycle&> &&
              !std::is_constructible_v<Passkey<LiveLatch>, const Lifecycle&> &&
              !std::is_constructible_v<Passkey<Committer>, const Lifecycle&>);
// A key that several writers share is made from one of their own keys, and from no other's.
static_assert(std::is_constructible_v<Invalidation::RelatchKey, Passkey<Keyboard>> &&
              !std::is_constructible_v<Invalidation::RelatchKey, Passkey<Transactions>> &&
              !std::is_constructible_v<Invalidation::FontsKey, Invalidation::ViewKey>);

// A commit clears what was out of date when it applies, so a view marked stale while one runs
// would be forgotten: the apply marks it outdated instead, which the next commit takes.
TEST(Lifecycle, TheViewIsMarkedStaleOnlyOutsideACommit) {
  Lifecycle lifecycle;
  Invalidation stale;
  // A fresh key is made from the lifecycle for each write. That ties the write to the running
  // commit, since `Invalidation` is built without knowing any lifecycle.
  stale.mark_dirty(runtime_tests::InvalidationWriter::view_key(lifecycle));
  EXPECT_TRUE(stale.dirty());
  Lifecycle::Commit commit(lifecycle);
  EXPECT_DEATH(stale.mark_dirty(runtime_tests::InvalidationWriter::view_key(lifecycle)),
               "marks it outdated");
  // The refusal must hold in the second stage too, not only while measuring.
  commit.advance(CommitStage::Applying);
  EXPECT_DEATH(stale.mark_dirty(runtime_tests::InvalidationWriter::view_key(lifecycle)),
               "outside a commit");
}

// And each kind of request that the runtime makes of its host: with its key a write compiles,
// without it none does, and reads cannot write.
template <class Outbox>
concept OutboxWritableWithKeys = requires(
    Outbox& outbox, Passkey<Runtime> edge, Passkey<Transactions> latch, HostOutbox::PopupKey popup,
    HostOutbox::PasteKey paste, HostOutbox::LinkKey link, HostOutbox::WindowKey window,
    Passkey<HostReplies> replies, Passkey<PointerRouter> pointer, Passkey<FocusController> focus,
    Passkey<TextPainter> painter, Passkey<MotionApplier> apply,
    std::vector<open_url::Link>& links) {
  // All of these must compile together, so one write that changes its name or its key makes the
  // whole concept false.
  outbox.start_title("title", edge);
  outbox.take_frame_request(edge);
  outbox.set_title("title", latch);
  outbox.ask_popup(popup_menu::Request{}, popup);
  outbox.ask_paste(KeyPath(), paste);
  outbox.open_links(links, link);
  outbox.ask_frame(el::FrameRequest{}, window);
  outbox.finish_popup(replies);
  outbox.start_drag_out(DragOutStart{}, pointer);
  outbox.reset_input_method(focus);
  outbox.place_input_method(std::nullopt, painter);
  outbox.ask_content_size(el::FrameRequest{}, apply);
};
template <class Outbox>
concept OutboxWritableWithoutKey =
    requires(Outbox& outbox) { outbox.start_title("title"); } ||
    requires(Outbox& outbox) { outbox.take_frame_request(); } ||
    requires(Outbox& outbox) { outbox.set_title("title"); } ||
    requires(Outbox& outbox) { outbox.ask_popup(popup_menu::Request{}); } ||
    requires(Outbox& outbox) { outbox.ask_paste(KeyPath()); } ||
    requires(Outbox& outbox) { outbox.ask_frame(el::FrameRequest{}); } ||
    requires(Outbox& outbox) { outbox.finish_popup(); } ||
    requires(Outbox& outbox) { outbox.start_drag_out(DragOutStart{}); } ||
    requires(Outbox& outbox) { outbox.reset_input_method(); } ||
    requires(Outbox& outbox) { outbox.place_input_method(std::nullopt); } ||
    requires(Outbox& outbox) { outbox.ask_content_size(el::FrameRequest{}); } ||
    requires(Outbox& outbox) { outbox.popups().clear(); } ||
    requires(Outbox& outbox) { outbox.clipboard().write.reset(); } ||
    requires(Outbox& outbox) { outbox.file_dialogs().pending.reset(); };
// Each half supports the other: a write that was renamed would pass the second unnoticed, but
// fails the first. The last three forms of the second try to empty what the getters return, so
// those must be read only.
static_assert(OutboxWritableWithKeys<HostOutbox> && !OutboxWritableWithoutKey<HostOutbox>);
static_assert(!std::is_constructible_v<HostOutbox::PopupKey, const Lifecycle&> &&
              !std::is_constructible_v<HostOutbox::PasteKey, const Lifecycle&> &&
              !std::is_constructible_v<HostOutbox::LinkKey, const Lifecycle&> &&
              !std::is_constructible_v<HostOutbox::WindowKey, const Lifecycle&> &&
              !std::is_constructible_v<Passkey<HostReplies>, const Lifecycle&> &&
              !std::is_constructible_v<Passkey<PointerRouter>, const Lifecycle&> &&
              !std::is_constructible_v<Passkey<TextPainter>, const Lifecycle&>);

// A view that reaches its host would change what the commit that runs it hands the host.
TEST(HostOutbox, NothingIsAskedOfTheHostWhileACommitRuns) {
  // Empty while the harness is built, so that the view's first runs pass; it is filled in
  // afterwards, as it needs the finished window.
  std::function<void()> reach_host;
  Harness<App> window([&](const App&) {
    if (reach_host) reach_host();
    return el::row().key("box").size(10, 10);
  });
  // What a host posts is carried out at its runtime's next entry point, which a view may not be.
  reach_host = [&] {
    window.runtime.post(host_command::AskFrame{{.center = true}});
    std::ignore = window.runtime.output();
  };
  // Without this the next frame would have no reason to commit, and the view that reaches for its
  // host would not run.
  window.runtime.post(host_command::Invalidate{});
  EXPECT_DEATH(window.frame(), "frame is asked for outside a commit");
}

// What the tooling reads through introspection it cannot change through it: each write that it
// once made there compiles on a part that a test takes to change, and on none that it reads.
struct Reading {
  // `decltype(auto)` hands on the exact reference, `const` included. Plain `auto` would return a
  // copy without the `const`, and the concepts would then judge the copy.
  template <class Part>
  static decltype(auto) of(Runtime& runtime) {
    return runtime::part<Part>(runtime);
  }
};
struct ReadingInside {
  template <class Part>
  static decltype(auto) of(Runtime& runtime) {
    return Introspection::part<Part>(runtime);
  }
};
struct Changing {
  template <class Part>
  static decltype(auto) of(Runtime& runtime) {
    return plant<Part>(runtime);
  }
};
// The word `template` is needed because `Access` is a parameter: without it, the `<` after `of`
// would be read as a comparison.
template <class Access>
concept WritesParts =
    requires(Runtime& runtime) { Access::template of<EventLog>(runtime).warnings.emplace(); } &&
    requires(Runtime& runtime) { Access::template of<EventLog>(runtime).lines.clear(); } &&
    requires(Runtime& runtime) { Access::template of<HostReplies>(runtime).cancel_popups(); } &&
    requires(Runtime& runtime) { Access::template of<WheelRouter>(runtime).wheel_lost(); } &&
    requires(Runtime& runtime, PhysicalInput input) {
      Access::template of<Keyboard>(runtime).observe_mods(input);
    } && requires(Runtime& runtime) {
      Access::template of<ActionQueue>(runtime).push(action::Focus{});
    } && requires(Runtime& runtime) {
      Access::template of<PointerScroll>(runtime).fling_xy(Point(), Vec2());
    } && requires(Runtime& runtime) {
      Access::template of<Application>(runtime).observer.reset();
    } && requires(Runtime& runtime) {
      Access::template of<weft_motion::Scene>(runtime).store().retarget_probe().emplace();
    };
// The same writes as above, joined by "or": keep both lists alike, so that each write refused to a
// reader is also shown to compile for a writer.
template <class Access>
concept WritesAnyPart =
    requires(Runtime& runtime) { Access::template of<EventLog>(runtime).warnings.emplace(); } ||
    requires(Runtime& runtime) { Access::template of<EventLog>(runtime).lines.clear(); } ||
    requires(Runtime& runtime) { Access::template of<HostReplies>(runtime).cancel_popups(); } ||
    requires(Runtime& runtime) { Access::template of<WheelRouter>(runtime).wheel_lost(); } ||
    requires(Runtime& runtime, PhysicalInput input) {
      Access::template of<Keyboard>(runtime).observe_mods(input);
    } || requires(Runtime& runtime) {
      Access::template of<ActionQueue>(runtime).push(action::Focus{});
    } || requires(Runtime& runtime) {
      Access::template of<PointerScroll>(runtime).fling_xy(Point(), Vec2());
    } || requires(Runtime& runtime) {
      Access::template of<Application>(runtime).observer.reset();
    } || requires(Runtime& runtime) {
      Access::template of<weft_motion::Scene>(runtime).store().retarget_probe().emplace();
    };
static_assert(WritesParts<Changing>);
// `!WritesParts` would be too weak here, as it holds once a single write fails. Negating the "or"
// form demands that every one of them fails.
static_assert(!WritesAnyPart<Reading> && !WritesAnyPart<ReadingInside>);
// `std::declval` names a runtime without building one, so this checks only the type: a reference
// to a constant tree.
static_assert(
    std::is_same_v<decltype(runtime::part<NodeTree>(std::declval<Runtime&>())), const NodeTree&>);

// A handler that makes its window take a frame step would run one within the step that called it.
TEST(Lifecycle, AHandlerCannotStepItsOwnWindow) {
  // The handler refers to this function and not to a copy, so it can be filled in once the window
  // exists and is looked up when the press comes.
  std::function<void()> step_again;
  Harness<App> window([&](const App&) {
    return el::row().key("button").size(40, 20).on_press([&](App&) { step_again(); });
  });
  step_again = [&] { window.frame(); };
  EXPECT_DEATH(window.press("button"), "application code");
}

TEST(InteractionNotes, NameTheElementAndTheRegionAroundIt) {
  // In 400 by 300 points, a route must cover 60000 square points.
  Application application = Application::of(App{}, [](const App&) {
    // `small` covers 2,500 points, so its route is `pane` around it, with 400 × 200 = 80,000.
    // `large` covers 300 × 250 = 75,000 and is its own route.
    El small = el::row().key("small").size(50, 50).on_press([](App&) {});
    El large = el::row().key("large").size(300, 250).on_press([](App&) {});
    return el::column(el::row(std::move(small)).key("pane").size(400, 200), std::move(large))
        .items_start();
  });
  // The first key is not taken, so it is not timed.
  application.on_key = [](App& app) { return app.count++ > 0; };
  Harness<App> window(std::move(application));
  auto namer = std::make_shared<Namer>();
  ToolEdge(window.runtime).observe(namer);
  window.settle();
  window.click("small");
  window.click("large");
  // `a` finds the count at 0 and is not taken, `b` finds it at 1 and is, so two keys leave one
  // line. It belongs to no element, hence `window` and no route.
  window.type("ab");
  EXPECT_THAT(namer->lines, ElementsAre("on_press #0/pane/small route=#0/pane modal=-",
                                        "on_press #0/large route=#0/large modal=-",
                                        "key window route=- modal=-"));
  EXPECT_GE(namer->waiting_frames, 3);
  EXPECT_EQ(namer->last_nodes, weft::runtime::part<weft::runtime::NodeTree>(window.runtime).size());
}

TEST(Commits, AnElementThatKeepsMovingItselfIsFollowedForFourFrames) {
  Harness<App> window([](const App& app) {
    // A loop on purpose: each layout raises the count, which makes the box a point wider, which
    // calls for another layout.
    El box = el::row().size(10.0f + app.count, 10).on_layout([](App& state) { ++state.count; });
    return el::row(std::move(box)).no_motion();
  });
  Diary& diary = Diary::keep(window);
  window.run_for(0.5);
  // Half a second holds far more than four frames, so the list shows the limit and not the end of
  // the run. After that the window must sleep instead of waking for the loop.
  EXPECT_THAT(diary.take(), ElementsAre("layout", "layout", "layout", "layout"));
  EXPECT_EQ(window.runtime.resting_wake(), RestingWake::Sleep);
}

TEST(Commits, AViewFollowsWhatItReadsWhenScrollingMovesIt) {
  Harness<App> window([](const App&, Cx& cx) {
    // Before the first layout there is nothing to read, so `top` falls back to 0. Once settled it
    // is 200, the height of the row above.
    const float top = cx.layout_in_window("mark").value_or(Rect{}).y;
    return el::column(el::row().h(200), el::row().key("mark").size(top, 900))
        .key("pane")
        .scroll_y();
  });
  window.settle();
  Diary& diary = Diary::keep(window);
  // Scrolling by 50 moves the mark to 150 in the window. The view read that place, so the same
  // frame commits for `read` and the width follows to 150.
  window.plant_scroll("pane").jump_y(50, false);
  window.frame();
  EXPECT_THAT(diary.take(), ElementsAre("read"));
  EXPECT_EQ(window.rect("mark").width, 150);
}

TEST(Commits, ADropWaitsOneStepForAStalePicture) {
  Harness<App> window(Diary::hooked(counter));
  Diary& diary = Diary::keep(window);
  // The poll reports a change in each frame, so the picture is stale every time the drop could be
  // handled.
  window.state.poll_changes = true;
  window.runtime.handle(weft::runtime::host_event::FilesDropped{{"/a"}, Point{1, 1}});
  window.frame();
  EXPECT_THAT(diary.take(), ElementsAre("poll"));
  // The drop is held back only once: the second step is just as stale, but now commits first and
  // then hands the files over.
  window.frame();
  EXPECT_THAT(diary.take(), ElementsAre("poll route", "files"));
}

TEST(Commits, AnImageThatChangesShapeIsLaidOutAgain) {
  Pixels pixels;
  // Two by one pixels at four bytes each make the 8 bytes. At 100 points wide the image is 50
  // tall; as one by two pixels it becomes 200.
  pixels.set(2, 1, std::vector<std::uint8_t>(8));
  Harness<App> window(
      [&](const App&) { return el::row(el::image(pixels).key("image").w(100)).items_start(); });
  window.settle();
  pixels.set(1, 2, std::vector<std::uint8_t>(8));
  // Setting the pixels is enough to wake the window, without an update to its state.
  EXPECT_EQ(window.runtime.resting_wake(), RestingWake::Draw);
  window.frame();
  EXPECT_EQ(window.rect("image").height, 200);

  window.settle();
  window.take_view_calls();
  // One more frame shows that the new shape is kept without running the view again.
  window.frame();
  EXPECT_EQ(window.take_view_calls(), 0);
  EXPECT_EQ(window.rect("image").height, 200);
}

TEST(PaintOrder, StickyOverlaidAndRaisedElementsComeLater) {
  // Builds a new window for each case, so no order carries over from one to the next.
  const auto order_of = [](bool sticky, bool raised) {
    Harness<App> window([=](const App&) {
      const auto box = [](std::string key) -> El {
        return el::row().key(std::move(key)).size(9, 9);
      };
      return box("root")
          .child(box("head").when(sticky, [](El& head) { head.sticky(); }))
          .child(box("tip").anchored("head", el::Side::Below, el::Align::Start, 0))
          .child(box("card").raise(raised).child(box("pin").raise(raised)).child(box("face")))
          .child(box("row"));
    });
    std::string order;
    // Each key is followed by a space, which is why the expected strings end in one.
    for (NodeIndex index : window.part<LayerOrder>().of(window.tree()))
      order.append(*window.tree()[index].key()) += ' ';
    return order;
  };
  // With nothing sticky or raised the order is empty, though the tree is not.
  EXPECT_EQ(order_of(false, false), "");
  // The sticky `head` moves behind its siblings, and `tip`, which is anchored to it, comes after
  // it.
  EXPECT_EQ(order_of(true, false), "root card pin face row head tip ");
  // `raise` works among siblings: `card` goes behind `row`, and within it `pin` goes behind
  // `face`.
  EXPECT_EQ(order_of(false, true), "root head tip row card face pin ");
}

// The texts measure the same, so that the node keeps its box; one that needs another takes it in a
// commit (below).
TEST(LiveValues, WakeOnceAndReachTheirNodesWithoutACommit) {
  const live::LiveText text("0000055555");
  const live::Live<Color> fill(color::kBlack);
  int wakes = 0;
  Harness<App> window(
      [&](const App& app) {
        return app.count ? el::row() : el::row(el::live_text(text).key("text").live_fill(fill));
      },
      {}, {.viewport = {400, 300}}, {.live_waker = [&] { ++wakes; }});
  window.frame();
  window.take_view_calls();

  // Both values are set from another thread, as live values may be. The `join` comes before
  // `wakes` is read, so a plain `int` will do.
  std::thread([&] { text.set("0555550000"), fill.set(color::kWhite); }).join();
  // Two changes before a frame wake the window once, not twice.
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(window.runtime.resting_wake(), RestingWake::Draw);
  window.frame();
  EXPECT_EQ(window.shown_text("text"), "0555550000");
  EXPECT_EQ(window.fill("text"), color::kWhite);
  EXPECT_EQ(window.take_view_calls(), 0);

  window.runtime.post(weft::runtime::host_command::SetVisible{false});
  window.frame();
  // Set while the window is hidden: the waker stays quiet, so the count is still 1 below, and the
  // new text shows once the window is visible again.
  text.set("0550555000");
  window.frame();
  EXPECT_EQ(wakes, 1);
  window.runtime.post(weft::runtime::host_command::SetVisible{true});
  window.frame();
  EXPECT_EQ(window.shown_text("text"), "0550555000");

  // A count other than 0 removes the element. With nothing bound to the text any more, setting it
  // must not wake the window.
  window.update([](App& app) { ++app.count; });
  window.settle();
  wakes = 0;
  text.set("gone");
  EXPECT_EQ(wakes, 0);
}

// A live text that the poll sets is shown in the same frame, and one that measures otherwise moves
// what lies beside it frame by frame as a view that gave the text would, without the view: a
// layout of the copied nodes gives it its new box.
TEST(LiveValues, ALiveTextTakesItsBoxWithoutTheViewAsTheViewWouldGiveIt) {
  struct Ages {
    std::string age = "12s ago";
  };
  const live::LiveText told("12s ago");
  const auto card = [](El age) {
    // `name` may shrink to nothing and takes what is left of the 180 points, so a wider age both
    // narrows it and moves its neighbours.
    El name = el::text("a name that is too long for the row").key("name").grow().min_w(0);
    return el::column(el::row(std::move(name).truncate(), el::spacer(), std::move(age).key("age"),
                              el::row().key("after").size(8, 8))
                          .w(180)
                          .gap(4));
  };
  // Two windows with the same card: `viewed` gets its text from the view and sets the standard,
  // `live` gets it from a live text.
  Harness<Ages> viewed([&](const Ages& ages) { return card(el::text(ages.age)); });
  Application live_application =
      Application::of(Ages{}, [&](const Ages&) { return card(el::live_text(told)); });
  live_application.poll = [&](Ages& ages) {
    // The poll sets the text but reports no change to the state, so the view has no reason to run.
    told.set(ages.age);
    return false;
  };
  Harness<Ages> live(std::move(live_application));
  viewed.settle();
  live.settle();
  live.take_view_calls();

  const auto& applies = [&] { return live.part<CommitLedger>().applies(); };
  // Same digits, another order: the width holds.
  for (const auto& [age, resizes] : {std::pair{"21s ago", false},
                                     {"1m ago", true},
                                     {"just now", true},
                                     {"10m ago", true},
                                     {"01m ago", false}}) {
    SCOPED_TRACE(age);
    const float width = viewed.rect("age").width;
    const std::uint64_t commits = applies();
    viewed.update([&](Ages& ages) { ages.age = age; });
    // Checks the table itself: if the fonts measured a pair differently, the count of applies
    // below would prove nothing.
    EXPECT_EQ(viewed.rect("age").width != width, resizes);
    live.state.age = age;
    for (int frame = 0; frame < 20; ++frame) {
      // The `update` above has already stepped `viewed` once, so it sits out frame 0 to stay level
      // with `live`.
      if (frame > 0) viewed.frame();
      live.frame();
      EXPECT_EQ(live.shown_text("age"), age);
      for (const char* name : {"name", "age", "after"}) {
        // Compared in every frame and not just at the end, so that the motion has to match too.
        // The first difference ends the test.
        ASSERT_EQ(live.box(name), viewed.box(name)) << name << " in frame " << frame;
      }
    }
    // A text that measures otherwise costs exactly one apply, and one that measures the same costs
    // none.
    EXPECT_EQ(applies() - commits, resizes ? 1u : 0u);
  }
  EXPECT_EQ(live.take_view_calls(), 0);
}

// What the latch read goes on through commits that keep the binding, so that a spring animates
// every change but the first.
TEST(LiveValues, ASpringAnimatesEachChangeButTheFirstAcrossCommits) {
  const live::Live<float> opacity(0.5f);
  Harness<App> window([&](const App&) {
    return el::row(el::row().key("it").size(9, 9).live_opacity(opacity, {{0.3f, 0}}));
  });
  const weft_motion::Scene& scene = window.part<weft_motion::Scene>();
  const NodeId id = window.node("it").id;
  const auto animating = [&] {
    return scene.store().is_animating(id, weft_motion::PropId::Opacity);
  };
  // The first value is shown at once: there is nothing for the spring to start from.
  EXPECT_FALSE(animating());
  EXPECT_EQ(scene.presented(id)->opacity, 0.5f);

  // A commit that keeps the binding. If it made the latch forget what it had read, the change to 1
  // would count as the first again and jump.
  window.update([](App& app) { ++app.count; });
  opacity.set(1);
  window.frame();
  EXPECT_TRUE(animating());
  window.settle();
  EXPECT_EQ(scene.presented(id)->opacity, 1);
}

TEST(LiveValues, ARampKeepsFramesComingUntilItEndsOrMotionIsFrozen) {
  for (float speed : {1.0f, 0.0f}) {
    const live::Live<float> opacity(0, 1, 0.5);
    Harness<App> window([&](const App&, Cx& cx) {
      // Speed 0 stands for frozen motion: the ramp must not keep the window awake then.
      cx.speed = speed;
      return el::row().size(9, 9).live_opacity(opacity);
    });
    EXPECT_EQ(window.part<FrameStep>().anim_sources().has(AnimReason::Live), speed > 0);
    // About 30 frames at full speed and next to none when frozen, give or take 2.
    EXPECT_NEAR(window.settle(), 30 * speed, 2);
  }
}

TEST(WindowEvents, FocusChangesReachTheHookAndTheRootOnce) {
  const auto noting = [](std::string name) {
    // Copies the name, as the parameter is gone by the time the handler runs.
    return [name](App& app, bool focused) { app.calls.push_back(name + (focused ? "+" : "-")); };
  };
  Application application =
      Application::of(App{}, [&](const App&) { return el::row().on_window_focus(noting("root")); });
  application.on_window_focus = noting("hook");
  Window window(std::move(application), {.viewport = {100, 100}});
  // Each state is sent twice, and the repeat must reach nobody. On a change the hook is told
  // before the root.
  for (bool focused : {true, true, false, false}) {
    window.runtime.handle(weft::runtime::host_event::Focused{focused});
    window.frame();
  }
  EXPECT_THAT(window.runtime.state<App>().calls, ElementsAre("hook+", "root+", "hook-", "root-"));
}

TEST(WindowEvents, AContentSizedWindowFollowsItsRootUntilTheUserResizesIt) {
  Harness<App> window([](const App&) { return el::column(el::row().h(100.3f)); }, {},
                      {.viewport = {200, 50}, .scale = 2, .sizes_to_content = true});
  using weft::runtime::host_event::Resize;
  using weft::runtime::host_event::Resized;
  // At scale 2 the content is 200.6 pixels tall; rounded up to 201 whole pixels, that makes 100.5
  // points.
  EXPECT_EQ(window.runtime.content_height(), 100.5f);
  EXPECT_FALSE(window.runtime.handle(Resized{{200, 100.5f}, 2, Resize::Chosen}));

  window.runtime.post(weft::runtime::host_command::SetFrameSteady{true});
  // Half a point from the content's height leaves the window up to date, while 140 below makes it
  // stale.
  window.runtime.handle(Resized{{200, 101}, 2});
  EXPECT_FALSE(window.runtime.stale());
  window.runtime.handle(Resized{{200, 140}, 2});
  EXPECT_TRUE(window.runtime.stale());
}

TEST(Titlebar, DragsAtOnceAndPairsPressesThatAreCloseInTimeAndPlace) {
  using enum Titlebar::Gesture;
  Titlebar bar;
  const auto press = [&](double time, float x) {
    bar.press_region(time, {x, 5}, 0.5);
    return bar.take_gesture();
  };
  // A braced list is evaluated from left to right, which matters as each press is judged by the
  // last. The second is 0.3 s and 3 points away and makes a pair; the third starts afresh, as that
  // pair is used up. The fourth is 5 points off and the fifth 0.6 s late, past the limit of 0.5.
  EXPECT_THAT(
      (std::vector{press(0, 0), press(0.3, 3), press(0.4, 3), press(0.5, 8), press(1.1, 8)}),
      ElementsAre(Drag, DoubleClick, Drag, Drag, Drag));

  bar.band_height = 28;
  for (float y : {40.0f, 10.0f}) {
    // `y` also serves as the time, so the two presses are 0.1 s apart. An empty place never drags,
    // and a pair counts only within the band: at 10, but not at 40.
    bar.press_empty(y, {50, y}, 0.5);
    EXPECT_EQ(bar.take_gesture(), None);
    bar.press_empty(y + 0.1, {50, y}, 0.5);
    EXPECT_EQ(bar.take_gesture(), y < 28 ? DoubleClick : None);
  }
}

}  // namespace
}  // namespace weft::runtime::test
