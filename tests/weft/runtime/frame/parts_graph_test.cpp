// The architecture notes show who reads and who changes each of the runtime's parts, as the
// assembly wires them. `scripts/test --rewrite -R parts_graph` writes the table afresh.

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <cxxabi.h>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "support/environment.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/part_edges.h"

namespace weft::runtime::test {
namespace {

struct Empty {};

// The names in `phases()` must be spelled the way this returns them, or `table` does not find
// them. A type in `weft::display` keeps `display::`, and `weft_motion::Scene` keeps its whole
// name, as neither prefix fits it.
std::string name_of(std::type_index type) {
  int status = 0;
  // `__cxa_demangle` allocates its result with `malloc`, so `std::free` has to release it. On
  // failure it returns null and a nonzero status, and the raw name is taken instead.
  const std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 ? plain.get() : type.name();
  // The longer prefix has to be tried first: with `weft::` in front, a runtime type would come
  // back as `runtime::NodeTree`.
  for (const std::string_view own : {"weft::runtime::", "weft::"}) {
    if (name.starts_with(own)) return name.substr(own.size());
  }
  return name;
}

// The set is sorted, so the same edges give the same text in whatever order they were found; the
// exact comparison with the notes relies on that. An empty set becomes a dash, so no cell is
// blank.
std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "—" : text;
}

// As `parts` is sorted too, the rows follow the alphabet by byte and not the order in which the
// list is written: `WindowEnv` comes before `display::DisplayList`.
struct Phase {
  std::string_view title;
  std::set<std::string_view> parts;
};

/// Where in a frame each part that others hold does its work: the records that every phase
/// shares, what the host hands in between frames, then the step's phases in order (`StepPhase`).
const std::vector<Phase>& phases() {
  // Built once, at the first call. The views point at string literals, so they stay good for the
  // whole run.
  static const std::vector<Phase> list = {
      {"Records that every phase shares",
       {"ActionQueue",
        "ActionSink",
        "Application",
        "ClockFollowers",
        "CommitBudget",
        "CommitLedger",
        "EventSink",
        "HelpState",
        "HostOutbox",
        "InputScrolls",
        "Invalidation",
        "InvalidationMarks",
        "KeyboardState",
        "LayerOrder",
        "Lifecycle",
        "LiveValues",
        "MotionState",
        "NodeTree",
        "PaintOptions",
        "PaintRecords",
        "PointerState",
        "StageLook",
        "Timeline",
        "WindowEnv",
        "display::DisplayList",
        "display::ImageAtlas",
        "display::ResidentLayers",
        "text::TextSystem",
        "weft_motion::Scene"}},
      {"Between frames: what the host hands in",
       {"FileDrops",    "FocusKeys",       "FrameDriver",   "HitTest",       "HoverLooks",
        "HoverReports", "HoverTracker",    "KeyDispatch",   "KeyRouter",     "KeyUpRouter",
        "Keyboard",     "ModifierKeys",    "PointerCursor", "PointerRouter", "PointerScroll",
        "PressEffects", "SecondaryClicks", "StagedInput",   "TextInputs",    "WheelRouter",
        "WindowEvents", "WindowKeys"}},
      {"Time and poll", {"FrameStep", "LiveLatch", "NodeClocks"}},
      {"Actions",
       {"ActionDispatcher", "ActionLoop", "FocusClearer", "FocusController", "HostReplies",
        "Inspector", "StageCommandRunner", "StageHost", "Transactions"}},
      {"Commit",
       {"CommitScheduler", "Committer", "Flights", "FoldHolds", "LayoutReads", "MotionApplier",
        "TextFlights"}},
      {"Scroll",
       {"LayoutMotion", "MotionTracks", "Recommit", "RevealTargets", "Revealer", "ScrollHolds",
        "ScrollModel", "ScrollRequests", "ScrollStepper"}},
      {"Caret and selection",
       {"Caret", "InputClicks", "SelectableTexts", "SelectionModel", "TextLinks"}},
      {"Paint",
       {"BoxPainter", "ContentPainter", "HelpTips", "LayerCache", "LayerStack", "MotionStep",
        "NodePlacer", "PaintReports", "Painter", "RegionRecorder", "RowPlacer", "TextPainter"}},
  };
  return list;
}

// A holder with several edges of one kind to the same part is named once, since these are sets.
struct Holders {
  std::set<std::string> change, read;
};

/// By phase, one row a part that others hold: those that may change it, then those that only
/// read it. A part that no phase names is left over, for the test to refuse.
std::string table(std::map<std::string, Holders>& parts) {
  std::string text;
  for (const Phase& phase : phases()) {
    text += fmt::format("{}**{}.**\n\n| Part | Changed by | Read by |\n| --- | --- | --- |\n",
                        text.empty() ? "" : "\n", phase.title);
    for (const std::string_view name : phase.parts) {
      const auto found = parts.find(std::string(name));
      // A listed part that nobody holds simply gets no row. Only the reverse, a held part that no
      // phase lists, is reported.
      if (found == parts.end()) continue;
      const Holders& holders = found->second;
      text +=
          fmt::format("| `{}` | {} | {} |\n", name, joined(holders.change), joined(holders.read));
      // What stays in the caller's map is what the test reports as left over. `holders` refers
      // into this entry, so the row has to be formatted before the entry goes.
      parts.erase(found);
    }
  }
  return text;
}

// Both markers are searched for byte by byte, newline included, so a change here needs the same
// change in the notes.
constexpr std::string_view kBegin = "<!-- The parts' graph, written by parts_graph_test. -->\n";
constexpr std::string_view kEnd = "<!-- The end of the parts' graph. -->\n";

TEST(PartsGraph, TheArchitectureNotesShowTheGraphThatTheAssemblyWires) {
  // Nothing below uses the window again: it is here so that an assembly has run before
  // `part_edges()` is read.
  Harness<Empty> runtime([](const Empty&) { return el::row(); });
  std::map<std::string, Holders> parts;
  // Turns the edges around: each leads from a part to one that it needs, while the map is keyed by
  // the part needed.
  for (const PartEdge& edge : part_edges()) {
    Holders& holders = parts[name_of(edge.need)];
    (edge.changes ? holders.change : holders.read).insert(name_of(edge.part));
  }
  const std::string graph = table(parts);
  // Stops the test before a rewrite could put headings without rows into the notes, which is what
  // an empty list of edges would give.
  ASSERT_THAT(graph, testing::HasSubstr("| `FrameStep` |"));
  for (const auto& [part, holders] : parts) ADD_FAILURE() << part << " is in no phase of the table";

  const std::string notes = ::test::read_source_file("docs/architecture.md");
  const auto begin = notes.find(kBegin);
  const auto end = notes.find(kEnd);
  ASSERT_NE(begin, std::string::npos) << "docs/architecture.md has no parts' graph";
  ASSERT_NE(end, std::string::npos);
  const std::string shown = notes.substr(begin + kBegin.size(), end - begin - kBegin.size());
  // The variable counts as set with any value, even an empty one. Returning early skips the
  // comparison, which would still see the old text.
  if (shown != graph && std::getenv("WEFT_WRITE_PARTS_GRAPH")) {
    // Opening the stream empties the file, so what surrounds the table is written back from
    // `notes`, read in full before.
    std::ofstream(::test::source_path("docs/architecture.md"))
        << notes.substr(0, begin + kBegin.size()) << graph << notes.substr(end);
    return;
  }
  EXPECT_EQ(shown, graph) << "`scripts/test --rewrite -R parts_graph` writes it afresh";
}

}  // namespace
}  // namespace weft::runtime::test
