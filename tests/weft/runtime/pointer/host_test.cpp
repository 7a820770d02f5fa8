/*
 * Checks what passes between a host and a window: dropped files, pop-up menus and file dialogs.
 * Drops go in as events and reach the handlers of the element under the point. Menus and dialogs
 * are asked for through a transaction, taken by the host from HostReplies, and answered there,
 * which runs the callback given with the request. Handlers write into the app's list of calls, and
 * reading that list through the window also empties it, so each check sees just what is new.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/input/host_replies.h"
#include "weft/runtime/pointer/file_drops.h"
#include "weft/runtime/pointer/pointer_window.h"
#include "weft/runtime/state/pointer_state.h"

namespace weft::runtime::test {
namespace {

// The handler keeps its own copy of the name, because it runs long after this call. A drop without
// a point is noted at a local x of 0.
auto note_paths(std::string name) {
  return [name](App& app, const std::vector<std::string>& paths, Tx& tx) {
    const Vec2 local = tx.input.drop_point.value_or(el::PointerEvent{}).local;
    app.calls.push_back(fmt::format("{} {} at {}", name, fmt::join(paths, " "), local.x));
  };
}

// "tables" covers x 100 to 200 and "strict" 200 to 300, with "cover" over the lower half of
// "strict". "cover" takes no files and is a sibling of "strict", so a drop on it goes to the root.
// With the flag set the children are gone, which lets a test remove a target in the middle of a
// drag.
El zones(const App& app) {
  El root = el::row().on_drop_files(note_paths("root"));
  if (app.flag) return root;
  return root
      .child(box("tables", {100, 0, 100, 100})
                 .on_drop_files(note_paths("tables"))
                 .accepts_extensions({"csv"})
                 .on_drop_hover(note_flag("hover"))
                 .on_drop_move([](App& state, const el::PointerEvent& event) {
                   state.calls.push_back(fmt::format("move {}", event.local.x));
                 }))
      .child(box("strict", {200, 0, 100, 100})
                 .on_drop_files(note_paths("strict"))
                 .accepts_extensions({"csv"})
                 .on_drop_rejected(note_paths("rejected"))
                 .on_rejected_hover(note_flag("refuse")))
      .child(box("cover", {200, 50, 100, 50}).on_press(note("")));
}

TEST(FileDrops, GoToTheInnermostElementThatWantsThem) {
  const struct {
    FileDrops::Paths paths;
    std::optional<Point> point;
    std::vector<std::string> calls;
  } cases[] = {
      {{"a.csv", "b.png"}, Point{110, 10}, {"tables a.csv at 10"}},
      {{"b.png"}, Point{110, 10}, {"root b.png at 110"}},
      {{"a.csv", "b.png"}, Point{210, 10}, {"strict a.csv at 10", "rejected b.png at 10"}},
      {{"a.csv"}, Point{210, 60}, {"root a.csv at 210"}},
      {{"a.csv"}, std::nullopt, {"root a.csv at 0"}},
      {{"a.csv"}, Point{400, 10}, {}},
      {{}, Point{110, 10}, {}},
  };
  PointerWindow window(zones);
  for (const auto& each : cases) {
    window.runtime.handle(on::FilesDropped{each.paths, each.point});
    window.frame();
    EXPECT_EQ(window.calls(), each.calls);
  }
}

TEST(FileDrops, TellEachTargetOnceThatTheyCameAndOnceThatTheyWent) {
  PointerWindow window(zones);
  window.runtime.handle(on::FilesEntered{{"a.csv"}, Point{110, 10}});
  window.frame();
  EXPECT_TRUE(window.runtime.handle(on::FilesMoved{Point{120, 10}}));
  // One move is already waiting for the frame, so this one replaces it. Entering reports 10, and
  // then 30 is reported without the 20 between.
  EXPECT_FALSE(window.runtime.handle(on::FilesMoved{Point{130, 10}}));
  window.frame();
  // Removes the hovered element before the files leave; it must still be told that they went.
  window.set_flag(true);
  window.runtime.handle(on::FilesLeft{});
  window.frame();
  EXPECT_THAT(window.calls(), ElementsAre("+hover", "move 10", "move 30", "-hover"));

  window.set_flag(false);
  window.runtime.handle(on::FilesEntered{{"b.png"}, Point{210, 10}});
  // Cancelling the pointer ends the file hover too, and both calls arrive although no frame ran
  // between them.
  window.runtime.handle(on::PointerCancelled{});
  window.frame();
  EXPECT_THAT(window.calls(), ElementsAre("+refuse", "-refuse"));
}

// Offers a disabled item, "off", and one inside a submenu, "deep", so that a test can answer with
// either. An answer without an id is a dismissal.
void ask_for_menu(Tx& tx, popup_menu::PopupAnchor anchor,
                  std::optional<std::string> selected = {}) {
  popup_menu::PopupMenu more;
  more.item({.id = "deep", .title = "Deep"});
  popup_menu::PopupMenu menu{.selected = std::move(selected)};
  menu.item({.id = "off", .title = "Off", .enabled = false}).separator().submenu("More", more);
  tx.popup_menu(menu, std::move(anchor), [](App& app, const std::optional<std::string>& id) {
    app.calls.push_back(id.value_or("dismissed"));
  });
}

TEST(PopupMenus, OpenOneAtATimeAndAnswerEachOnce) {
  PointerWindow window(zones);
  // The part's own answers, errors included, which a host reads only through the frame's output.
  HostReplies& replies = window.plant<HostReplies>();
  EXPECT_EQ(replies.resolve_popup({}).error(), "no pop-up menu is open");
  window.update([](App&, Tx& tx) {
    // No element has this key, so the request is dismissed at once, and the two after it wait
    // their turn.
    ask_for_menu(tx, "missing");
    ask_for_menu(tx, "tables", "deep");
    ask_for_menu(tx, "tables", "off");
  });
  window.down({210, 60});

  const auto below = replies.take_popup();
  EXPECT_THAT(window.calls(), ElementsAre("dismissed"));
  // "deep" is not an item of the menu's top level, so the menu opens below its anchor, at 0 + 100.
  // The next menu selects "off", which is, and opens at the anchor's top instead.
  EXPECT_EQ(below.value().location, (Point{100, 100}));
  EXPECT_EQ(below->min_width, 100);
  // The press on "cover" ends when the menu is handed to the host.
  EXPECT_FALSE(window.part<PointerState>().engaged());
  EXPECT_FALSE(replies.take_popup());
  EXPECT_TRUE(replies.popup_open());

  // A wrong answer leaves the menu open, which is why "deep" can still answer it below.
  EXPECT_EQ(replies.resolve_popup("x").error(), R"(the pop-up menu has no item "x")");
  EXPECT_EQ(replies.resolve_popup("off").error(), R"(pop-up menu item "off" is disabled)");
  EXPECT_TRUE(replies.resolve_popup("deep"));
  EXPECT_EQ(replies.take_popup().value().location, (Point{100, 0}));
  replies.cancel_popups();
  EXPECT_THAT(window.calls(), ElementsAre("deep", "dismissed"));
  EXPECT_FALSE(replies.popup_open());
}

/// While the state's flag is set, every answer brings another request.
void ask_for_file(Tx& tx) {
  tx.file_dialog(
      file_dialog::FileDialogKind::Open,
      file_dialog::FileDialogOptions{"Choose"}.filter("Data", {"db"}),
      [](App& app, const file_dialog::FileDialogResult& result, Tx& next) {
        // A result holds a path, nothing when cancelled, or an error.
        app.calls.push_back(result ? result->value_or("cancelled") : result.error().message);
        if (app.flag) ask_for_file(next);
      });
}

TEST(FileDialogs, AnswerEveryRequestOnce) {
  PointerWindow window(zones);
  // The part's own answers, errors included, which a host reads only through the frame's output.
  HostReplies& replies = window.plant<HostReplies>();
  const auto ask = [&] { window.update([](App&, Tx& tx) { ask_for_file(tx); }); };
  EXPECT_EQ(replies.resolve_file_dialog("a").error(), "no file dialog is open");

  ask();
  const auto dialog = replies.take_file_dialog();
  EXPECT_EQ(dialog.value().options.title, "Choose");
  EXPECT_FALSE(replies.take_file_dialog());
  // The first dialog is still open, so this request is refused at once and its answer comes before
  // "a.db".
  ask();
  EXPECT_TRUE(replies.resolve_file_dialog("a.db"));
  // Uses the id of a dialog that has been answered, so "again.db" must not appear among the calls.
  replies.answer_file_dialog(dialog->id, "again.db");
  ask();
  replies.refuse_file_dialog("hidden");
  ask();
  replies.cancel_file_dialogs();
  EXPECT_THAT(window.calls(),
              ElementsAre("a file dialog is already open", "a.db", "hidden", "cancelled"));

  window.state.flag = true;
  ask();
  replies.cancel_file_dialogs();
  window.frame();
  // Each answer now asks again, which would never end by itself; the chain is cut after 64
  // answers, and no dialog is left open.
  EXPECT_EQ(window.calls().size(), 64U);
  EXPECT_FALSE(replies.take_file_dialog());
}

// Answers that wait together are run in turn, and those left behind keep their place after the
// actions that came before them.
TEST(FileDialogs, WaitingAnswersKeepTheirPlaceAmongOtherActions) {
  PointerWindow window(zones);
  const ActionQueue& actions = window.part<ActionQueue>();
  std::vector<std::string> queues;
  int answers = 0;
  // Each of the first answers asks for two dialogs: one opens, and the other is refused at once.
  std::function<void(Tx&)> ask_twice;
  const auto answered = [&](App&, const file_dialog::FileDialogResult&, Tx& next) {
    std::string kinds;
    for (const Queued& entry : actions.entries()) {
      kinds += std::holds_alternative<action::FileDialog>(entry.action) ? 'd' : 'x';
    }
    queues.push_back(kinds);
    if (++answers < 3) ask_twice(next);
  };
  ask_twice = [&](Tx& tx) {
    tx.file_dialog(file_dialog::FileDialogKind::Open, {}, answered);
    tx.file_dialog(file_dialog::FileDialogKind::Open, {}, answered);
  };
  window.update(
      [&](App&, Tx& tx) { tx.file_dialog(file_dialog::FileDialogKind::Open, {}, answered); });
  // Any other action: a clipboard's answer that nothing waits for.
  window.runtime.handle(on::ClipboardRead{});

  window.runtime.handle(on::DialogsCancelled{});
  // One answer, then two for each of the first two: 1 + 2 + 2 = 5. An answer has left the queue
  // when it runs, so the first sees just "x". The second sees its sibling, "xd", and asks for two
  // more, which makes "xdd" for the third. The rest drain without asking, and the other action
  // stays in front throughout.
  EXPECT_EQ(answers, 5);
  EXPECT_EQ(queues, (std::vector<std::string>{"x", "xd", "xdd", "xd", "x"}));
}

}  // namespace
}  // namespace weft::runtime::test
