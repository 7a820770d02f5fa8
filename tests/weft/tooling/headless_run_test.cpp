// The public form of script events, as a headless run publishes them to application code.

#include "weft/tooling/script/headless_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "weft/tooling/args.h"
#include "weft/tooling/script/script.h"

namespace weft::tooling::headless_run {
namespace {

using testing::ElementsAreArray;
using Kind = public_event::Pointer::Kind;

/// The published events of a script of one entry: a pointer event by its kind, anything else by
/// its case's index, "#" and the index.
std::vector<std::string> published(std::string_view entry) {
  // The parser expects a JSON array, so the single entry is wrapped in brackets.
  const auto script = parse_script("[" + std::string(entry) + "]", 2);
  if (!script) {
    // The error is recorded here, and the empty list then fails the caller's comparison, which
    // prints the entry.
    ADD_FAILURE() << script.error();
    return {};
  }
  std::vector<std::string> kinds;
  for (const TimedEvent& timed : public_events(script->events)) {
    const auto* pointer = std::get_if<public_event::Pointer>(&timed.event);
    // Both numbers follow declaration order, so a new enumerator or variant case placed before
    // others changes the strings expected below.
    kinds.push_back(pointer ? std::to_string(int(pointer->kind))
                            : "#" + std::to_string(timed.event.index()));
  }
  return kinds;
}

TEST(PublicEvents, KeepEachKindOfEventApart) {
  // One entry may become several events: a physical key gives two of case 6, and a middle click
  // gives a pointer move (2) before its press and release (15, 16). Defaults matter as well: a
  // wheel is kind 1 unless "precise" is false, and a fling with "vx" is kind 10 instead of 8.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {R"({"type": "mark", "name": "a"})", {"#0"}},
      {R"({"type": "key", "name": "a", "repeat": true})", {"#1"}},
      {R"({"type": "key-up", "name": "a"})", {"#2"}},
      {R"({"paste": "words"})", {"#3"}},
      {R"({"type": "paste", "text": "rich", "html": "<b>rich</b>"})", {"#4"}},
      {R"({"shortcut": "cmd+k"})", {"#5"}},
      {R"({"physical": "f5"})", {"#6", "#6"}},
      {R"({"type": "secondary-click", "x": 1, "y": 2})", {"5", "6"}},
      {R"({"type": "click", "button": "middle", "x": 1, "y": 2})", {"2", "15", "16"}},
      {R"({"type": "wheel", "dy": 3, "precise": false})", {"0"}},
      {R"({"type": "wheel", "dy": 3})", {"1"}},
      {R"({"type": "fling", "v": 3})", {"8"}},
      {R"({"type": "fling", "vx": 1, "v": 3})", {"10"}},
      {R"({"type": "magnify", "delta": 0.5})", {"12"}},
      {R"({"type": "rotate", "degrees": 5})", {"13"}},
      {R"({"type": "smart-magnify"})", {"14"}},
      {R"({"focus": false})", {"#8"}},
      {R"({"reopen": true})", {"#9"}},
      {R"({"menu": "export"})", {"#11"}},
      {R"({"type": "menu-pick", "id": "b"})", {"#12"}},
      {R"({"type": "file-dialog-cancel"})", {"#13"}},
      {R"({"drag_files": {"at": [1, 1], "paths": ["/a"]}})", {"#14"}},
      {R"({"drag_files": "leave"})", {"#16"}},
  };
  for (const auto& [entry, kinds] : cases)
    EXPECT_THAT(published(entry), ElementsAreArray(kinds)) << entry;

  // A scroll moves the pointer, then steps: down only, or sideways too.
  const auto down = published(R"({"type": "scroll", "dy": 40})");
  // Only the ends are compared, so the number of steps in between is free to change.
  EXPECT_EQ(down.front(), "2");
  EXPECT_EQ(down.back(), "7");
  EXPECT_EQ(published(R"({"type": "scroll", "dx": 5, "dy": 40})").back(), "9");
}

TEST(PublicEvents, CarryTheirValuesAndTargets) {
  // The fling is one event, so the key press is at index 1. Later positions depend on how many
  // events the entries expand to, which is why the click is read from the back.
  const auto script = parse_script(
      R"([{"t": 0.5, "type": "fling", "vx": 1, "v": 3, "x": 7, "y": 8},
          {"t": 0.6, "type": "key", "name": "a", "code": "a", "repeat": true},
          {"t": 0.7, "type": "click", "button": "back", "key": "box"}])",
      2);
  ASSERT_TRUE(script) << script.error();
  const std::vector<TimedEvent> events = public_events(script->events);
  const auto& fling = std::get<public_event::Pointer>(events[0].event);
  EXPECT_EQ(events[0].t, 0.5);
  EXPECT_EQ(fling.kind, Kind::FlingXY);
  // The sideways value comes first: vx 1, then v 3.
  EXPECT_EQ(fling.values, (std::array{1.0f, 3.0f}));
  EXPECT_EQ(std::get<Point>(fling.target), (Point{7, 8}));
  const auto& key = std::get<public_event::KeyPress>(events[1].event);
  EXPECT_TRUE(key.repeat) << "the physical record's repeat";
  const auto& back = std::get<public_event::Pointer>(events.back().event);
  // A click ends with the release, so the last event is the button going up.
  EXPECT_EQ(back.kind, Kind::ButtonUp);
  EXPECT_EQ(back.button.kind, el::Button::Back);
}

TEST(ExtraArgs, AreWhatTheFirstParseLeftToTheApplication) {
  // The parse takes "--snap" together with its value "a.png". What it doesn't know stays in order,
  // including "tables" after "--screen".
  const std::vector<std::string> first{"--demo", "--snap", "a.png", "--screen", "tables", "-x"};
  ASSERT_TRUE(Args::parse(first));
  // A later parse in the same process must not replace what the first one left over.
  ASSERT_TRUE(Args::parse(std::vector<std::string>{"--other"}));
  EXPECT_THAT(extra_args(), testing::ElementsAre("--demo", "--screen", "tables", "-x"));
}

TEST(AppId, IsSetOnceAndUnsetUntilThen) {
  // The id belongs to the whole process, so this holds only while nothing that ran earlier in it
  // has set one.
  EXPECT_EQ(app_id(), std::nullopt);
  set_app_id("first");
  set_app_id("second");
  EXPECT_EQ(app_id(), "first");
}

}  // namespace
}  // namespace weft::tooling::headless_run
