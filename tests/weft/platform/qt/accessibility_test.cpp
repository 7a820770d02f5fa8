// A window's elements as assistive technology reads them from the desktop's accessibility bus,
// through a client of that bus in another process, on the X server and session bus that the
// tests share.

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/environment.h"
#include "weft/platform/platform.h"
#include "weft/platform/qt/desktop.h"

// The client is spawned with this process's own environment, so it finds the same session bus and
// display.
extern char** environ;

namespace weft::platform::qt {
namespace {

using ::test::desktop;
using ::test::turn_until;

/// The client's run: its exit status and the elements it printed.
struct Reading {
  // It stays -1 when the client hangs or a signal ends it, so a test for 0 fails in both cases.
  int status = -1;
  std::vector<nlohmann::json> elements;

  // Answers the first element of that name in the order printed, or null. The pointer leads into
  // `elements`, so it holds only while this reading lives and the list stays as it is. Each
  // element must have a "name", since reading a const object adds no key.
  const nlohmann::json* named(const std::string& name) const {
    for (const nlohmann::json& element : elements) {
      if (element["name"] == name) return &element;
    }
    return nullptr;
  }
};

/// Runs the client on this process while the loop turns, since the bus asks this process what
/// the client wants to know.
Reading read_bus(const std::vector<std::string>& extra,
                 const std::function<void(const Event&)>& seen) {
  // A folder of its own, which no test run beside this one writes to.
  const test::TempDir folder;
  // A file takes the whole output without this process reading along, as a pipe would need once it
  // is full, so the loop is free to turn until the client ends.
  const std::string out = folder / "atspi.out";
  std::vector<std::string> words{"/usr/bin/python3",
                                 test::source_path("tests/weft/platform/qt/atspi_client.py"),
                                 std::to_string(::getpid())};
  words.insert(words.end(), extra.begin(), extra.end());
  // The pointers lead into the strings of `words`, which must not grow or change from here until
  // the spawn. The null at the end is how the spawned program's argument list is closed.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Only descriptor 1 is redirected, and only in the client; its errors still go where this test's
  // go.
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Reading reading;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  bool ended = false;
  // `ended` is kept once true because `turn_until` asks again after its loop. By then the client
  // has been reaped, and a second `waitpid` would fail and turn the success into a timeout.
  turn_until([&] { return ended = ended || ::waitpid(pid, &status, WNOHANG) == pid; }, 30, seen);
  EXPECT_TRUE(ended) << "the client hangs";
  if (!ended) return reading;
  reading.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream lines(out);
  // The client prints one JSON value to a line; a line that doesn't parse throws and so fails the
  // test.
  for (std::string line; std::getline(lines, line);) {
    reading.elements.push_back(nlohmann::json::parse(line));
  }
  return reading;
}

// `parent` is an index into `nodes`, so the root must stay first for the 0 of the others to hold.
// Frames are relative to the window. The paths are the same in each tree, so the count keeps its
// path when its name goes from "0" to "1".
access::Tree tree_with(const std::string& count, bool add_focused, bool with_remove) {
  access::Tree tree;
  tree.nodes.push_back({.path = "/root", .role = "group", .frame = {0, 0, 300, 200}});
  tree.nodes.push_back({.path = "/root/add",
                        .parent = 0,
                        .role = "button",
                        .name = "Add one",
                        .description = "Adds one to the tally",
                        .frame = {10, 20, 80, 24},
                        .focusable = true,
                        .focused = add_focused,
                        .pressable = true});
  tree.nodes.push_back({.path = "/root/count",
                        .parent = 0,
                        .role = "text",
                        .name = count,
                        .frame = {100, 20, 40, 16}});
  if (with_remove) {
    tree.nodes.push_back({.path = "/root/remove",
                          .parent = 0,
                          .role = "button",
                          .name = "Remove",
                          .frame = {10, 60, 80, 24},
                          .disabled = true});
  }
  // `expanded` is given, though false, and the test expects both "expandable" and "collapsed" to
  // come of it.
  tree.nodes.push_back({.path = "/root/notes",
                        .parent = 0,
                        .role = "heading",
                        .name = "Notes",
                        .frame = {10, 100, 200, 20},
                        .expanded = false,
                        .level = 2});
  return tree;
}

// Compares whole strings, so "focus" would not match "focusable". An empty list answers false.
bool has(const nlohmann::json& element, const char* field, const char* value) {
  const auto& list = element[field];
  return std::find(list.begin(), list.end(), value) != list.end();
}

TEST(Accessibility, AssistiveTechnologyReadsTheWindowsElementsAndPressesThem) {
  auto made = desktop().create_window({.title = "Tally", .size = {300, 200}});
  ASSERT_TRUE(made) << made.error();
  const std::unique_ptr<Window> window = std::move(*made);
  window->show(true);
  EXPECT_FALSE(window->wants_access_tree()) << "nobody listens yet";

  // The client turns the bus on, as a screen reader does, and the window hears of it.
  std::vector<access::Action> pressed;
  // Lets the first tree be set once only. The same handler serves the second reading, where
  // another `AccessWanted` would otherwise put the "0" tree back over the "1" tree.
  bool told = false;
  const auto seen = [&](const Event& event) {
    // The connection is shared by the whole program, so events of other windows may pass through
    // here.
    if (event.window != window->id()) return;
    if (std::holds_alternative<event::AccessWanted>(event.what) && !told &&
        window->wants_access_tree()) {
      told = true;
      window->set_access_tree(tree_with("0", false, true));
    }
    if (const auto* asked = std::get_if<event::AccessAction>(&event.what)) {
      EXPECT_EQ(asked->path, "/root/add");
      pressed.push_back(asked->action);
    }
  };
  // The tree is handed over while the client runs: its arrival raises the event, `seen` sets the
  // tree, and the client then finds the elements and presses the named one.
  const Reading first = read_bus({"press", "Add one"}, seen);
  ASSERT_EQ(first.status, 0);
  EXPECT_TRUE(told);
  ASSERT_FALSE(first.elements.empty());
  EXPECT_EQ(first.elements.front()["role"], "frame");
  EXPECT_EQ(first.elements.front()["name"], "Tally");

  const nlohmann::json* add = first.named("Add one");
  ASSERT_TRUE(add);
  EXPECT_EQ((*add)["role"], "push button");
  // The window is at depth 0, "/root" at 1 and its children at 2.
  EXPECT_EQ((*add)["depth"], 2) << "under the root element, under the window";
  EXPECT_EQ((*add)["description"], "Adds one to the tally");
  EXPECT_TRUE(has(*add, "actions", "Press"));
  EXPECT_TRUE(has(*add, "actions", "SetFocus"));
  EXPECT_TRUE(has(*add, "states", "focusable"));
  EXPECT_TRUE(has(*add, "states", "enabled"));
  EXPECT_FALSE(has(*add, "states", "focused"));
  // On the screen, where the window shows it.
  const Rect frame = window->frame();
  // The node's frame is moved by the window's place: with the window at 50,40 the button is
  // expected at 60,60, give or take one. Its size is not moved and must match exactly.
  const auto extents = (*add)["extents"];
  EXPECT_NEAR(extents[0].get<double>(), frame.x + 10, 1);
  EXPECT_NEAR(extents[1].get<double>(), frame.y + 20, 1);
  EXPECT_EQ(extents[2], 80);
  EXPECT_EQ(extents[3], 24);

  const nlohmann::json* remove = first.named("Remove");
  ASSERT_TRUE(remove);
  EXPECT_FALSE(has(*remove, "states", "enabled"));
  EXPECT_TRUE((*remove)["actions"].empty()) << "a disabled button takes no press";
  const nlohmann::json* notes = first.named("Notes");
  ASSERT_TRUE(notes);
  EXPECT_EQ((*notes)["role"], "heading");
  EXPECT_TRUE(has(*notes, "states", "expandable"));
  EXPECT_TRUE(has(*notes, "states", "collapsed"));
  const nlohmann::json* count = first.named("0");
  ASSERT_TRUE(count);
  EXPECT_EQ((*count)["role"], "label");

  // The press may still be queued when the client has ended, so the loop turns a little longer.
  // The comparison after it also fails on a second press or another action.
  EXPECT_TRUE(turn_until([&] { return !pressed.empty(); }, 2, seen));
  EXPECT_EQ(pressed, std::vector<access::Action>{access::Action::Press});

  // A later tree: what changed is read anew, what went is gone.
  window->set_access_tree(tree_with("1", true, false));
  // Without arguments the client is asked for no press and only reads.
  const Reading second = read_bus({}, seen);
  ASSERT_EQ(second.status, 0);
  EXPECT_TRUE(second.named("1"));
  EXPECT_FALSE(second.named("0"));
  EXPECT_FALSE(second.named("Remove"));
  ASSERT_TRUE(second.named("Add one"));
  EXPECT_TRUE(has(*second.named("Add one"), "states", "focused"));
  // The button offered SetFocus while unfocused; now that it has the focus the action is gone.
  EXPECT_FALSE(has(*second.named("Add one"), "actions", "SetFocus"));
}

}  // namespace
}  // namespace weft::platform::qt
