/*
 * Checks which navigation step a key press gives in the playground's list, stage or side column,
 * and how a variant is found from typed text. The first test is a table: each case is made into a
 * view, passed to `nav` with its event and region, and compared with the whole expected `Nav`. The
 * small builders before it keep those expected values short. Nothing here needs a window or a
 * runtime.
 */
#include "weft/playground/navigation.h"

#include <gtest/gtest.h>

namespace weft::playground {
namespace {

using Kind = Nav::Kind;

// a (header 0), a/x (story 0), a/y (story 1), b (header), b/z (story 2)
const std::vector<Row> kRows = {Row::header("a", 0, 0), Row::story(0, 1), Row::story(1, 1),
                                Row::header("b", 2, 0), Row::story(2, 1)};

KeyEvent key(Key key, Modifiers modifiers = {}) {
  return {std::move(key), modifiers};
}

// The index counts stories, not rows: `select(1)` means a/y, which is at position 2 of `kRows`.
Nav select(std::size_t index) {
  return Nav::asks({.kind = Request::Kind::Select, .index = index});
}
Nav header(std::string path) {
  return Nav::asks({.kind = Request::Kind::Header, .name = std::move(path)});
}
// As the cases show, mode 0 unfolds, 1 folds and 2 toggles.
Nav fold(std::string path, std::size_t mode) {
  return Nav::asks({.kind = Request::Kind::Fold, .name = std::move(path), .index = mode});
}
// Leaves the other fields at their defaults, so a result that also carried a request or a step
// would not compare equal.
Nav just(Kind kind) {
  return {kind};
}

// Filled by position, so a case that sets a late field such as `region` must spell out those
// before it. If `header` is set, the cursor is on that header and `current` doesn't count as its
// place: from header "b" with story 0 current, `j` goes to story 2.
struct Case {
  const char* what;
  std::optional<std::string> header;
  std::size_t current;
  KeyEvent event;
  Nav expected;
  bool filtering = false;
  // Folding a header here doesn't take its stories out of `rows`; a case that needs them gone
  // passes its own rows.
  std::vector<std::string> folded = {};
  Region region = Region::List;
  std::vector<Row> rows = kRows;
};

TEST(Navigation, KeysOfTheListAndTheSideColumn) {
  // Lower case, while the case "trigger" types "T" and still expects 't'. `r` is in the list too,
  // yet in the list region it asks for a replay and not for a trigger.
  const std::vector<char32_t> triggers = {U'r', U't'};
  // Command with Up or Down jumps to the first or last story, from 2 to 0 and from 0 to 2. Shift
  // turns Right on a story into a key that is consumed without effect, and Tab into the way to the
  // story.
  const Modifiers command{.cmd = true}, shift{.shift = true};
  // No story rows at all: Down is then consumed without moving, even though another header
  // follows.
  const std::vector<Row> only_headers = {Row::header("a", 0, 0), Row::header("b", 2, 0)};
  // Down from the last story wraps to header "a", and Up from story 0 goes to that header too.
  // While filtering, Up from story 0 goes to the filter field, and a folded header acts as if
  // open. `Consumed` and `Unhandled` differ on purpose: Left on a folded top header is swallowed,
  // but with command held it is left for others.
  const Case cases[] = {
      {"down from a story", {}, 0, key(Key::Down), select(1)},
      {"down wraps", {}, 2, key(Key::Down), header("a")},
      {"up wraps without a filter", {}, 0, key(Key::Up), header("a")},
      {"up from the first story with a filter", {}, 0, key(Key::Up), just(Kind::FocusFilter), true},
      {"up below the first story with a filter", {}, 1, key(Key::Up), select(0), true},
      {"command up", {}, 2, key(Key::Up, command), select(0)},
      {"command down", {}, 0, key(Key::Down, command), select(2)},
      {"j skips headers", {}, 1, key(Key::typed("j")), select(2)},
      {"k wraps", {}, 0, key(Key::typed("k")), select(2)},
      {"j from a header", "b", 0, key(Key::typed("j")), select(2)},
      {"enter on a header toggles", "a", 0, key(Key::Enter), fold("a", 2)},
      {"enter on a story", {}, 0, key(Key::Enter), just(Kind::Consumed)},
      {"left on a story", {}, 1, key(Key::Left), header("a")},
      {"left on an open header folds", "a", 0, key(Key::Left), fold("a", 1)},
      {"left on a folded top header", "a", 0, key(Key::Left), just(Kind::Consumed), false, {"a"}},
      {"command left there", "a", 0, key(Key::Left, command), just(Kind::Unhandled), false, {"a"}},
      {"right on a story", {}, 0, key(Key::Right), just(Kind::EnterSide)},
      {"shift right on a story", {}, 0, key(Key::Right, shift), just(Kind::Consumed)},
      {"right on a folded header", "b", 0, key(Key::Right), fold("b", 0), false, {"b"}},
      {"right on an open header", "a", 0, key(Key::Right), select(0)},
      {"right before a top header",
       "a",
       0,
       key(Key::Right),
       just(Kind::Consumed),
       false,
       {},
       Region::List,
       {Row::header("a", 0, 0), Row::header("b", 2, 0), Row::story(2, 1)}},
      {"folded header while filtering acts open", "b", 0, key(Key::Right), select(2), true, {"b"}},
      {"slash", {}, 0, key(Key::typed("/")), just(Kind::FocusFilter)},
      {"tab", {}, 0, key(Key::Tab), just(Kind::EnterSide)},
      {"shift tab", {}, 0, key(Key::Tab, shift), just(Kind::EnterStory)},
      {"trigger",
       {},
       0,
       key(Key::typed("T")),
       Nav::asks({.kind = Request::Kind::Trigger, .index = 't'})},
      {"replay", {}, 0, key(Key::typed("r")), Nav::asks({.kind = Request::Kind::Replay})},
      {"a letter that is no trigger", {}, 0, key(Key::typed("q")), just(Kind::Unhandled)},
      {"super is the held control", {}, 0, key(Key::Down, {.ctrl = true}), just(Kind::Unhandled)},
      {"alt", {}, 0, key(Key::Down, {.alt = true}), just(Kind::Unhandled)},
      {"only headers",
       "a",
       0,
       key(Key::Down),
       just(Kind::Consumed),
       false,
       {"a", "b"},
       Region::List,
       only_headers},
      {"stage keys are the story's",
       {},
       0,
       key(Key::Down),
       just(Kind::Unhandled),
       false,
       {},
       Region::Stage},
      {"side up",
       {},
       0,
       key(Key::Up),
       {.kind = Kind::CycleSide, .step = -1},
       false,
       {},
       Region::Side},
      {"side down",
       {},
       0,
       key(Key::Down),
       {.kind = Kind::CycleSide, .step = 1},
       false,
       {},
       Region::Side},
      {"side command down",
       {},
       0,
       key(Key::Down, command),
       just(Kind::Unhandled),
       false,
       {},
       Region::Side},
      {"side escape", {}, 0, key(Key::Escape), just(Kind::BackToList), false, {}, Region::Side},
      {"side left", {}, 0, key(Key::Left), just(Kind::BackToList), false, {}, Region::Side},
      {"side digit",
       {},
       0,
       key(Key::typed("2")),
       Nav::asks({.kind = Request::Kind::Variant, .index = 1}),
       false,
       {},
       Region::Side},
      {"side digit past the variants",
       {},
       0,
       key(Key::typed("4")),
       just(Kind::Unhandled),
       false,
       {},
       Region::Side},
      {"side trigger",
       {},
       0,
       key(Key::typed("t")),
       Nav::asks({.kind = Request::Kind::Trigger, .index = 't'}),
       false,
       {},
       Region::Side},
  };
  for (const Case& each : cases) {
    // With three variants, digit 2 in the side column asks for index 1, while digit 4 is past the
    // end and stays unhandled.
    const NavView view{.open = true,
                       .rows = each.rows,
                       .header = each.header,
                       .current = each.current,
                       .filtering = each.filtering,
                       .folded = each.folded,
                       .triggers = triggers,
                       .variants = 3};
    // Prints the name of the case, since a failure in the loop would otherwise not tell which one
    // it was.
    EXPECT_EQ(nav(view, each.event, each.region), each.expected) << each.what;
  }
  const std::optional<std::string> none;
  // While the playground is closed the keys belong to the application, so even Down, which moves
  // the selection when open, is left alone.
  EXPECT_EQ(nav({.open = false, .rows = kRows, .header = none}, key(Key::Down), Region::List),
            just(Kind::Unhandled));
}

TEST(Navigation, VariantsByNumberThenNameThenCase) {
  const std::vector<std::string> names = {"Plain", "Compact", "Long"};
  // Numbers typed by a person start at 1, so "2" is index 1; a leading plus is accepted.
  EXPECT_EQ(find_variant(names, "2"), 1);
  EXPECT_EQ(find_variant(names, "+3"), 2);
  // Zero has no index and 9 is past the end. As neither is a name either, nothing is found.
  EXPECT_EQ(find_variant(names, "0"), std::nullopt);
  EXPECT_EQ(find_variant(names, "9"), std::nullopt);
  // No name is spelled "long", so the search goes on to ignore case and finds "Long".
  EXPECT_EQ(find_variant(names, "long"), 2);
  const std::vector<std::string> numbered = {"4", "a"};
  // 4 is out of range for two names, but that doesn't end the search: the text is then tried as a
  // name and matches the first one.
  EXPECT_EQ(find_variant(numbered, "4"), 0);
  EXPECT_EQ(no_variant(names, "9", "dialog"),
            R"(no variant "9" of "dialog"; it has: Plain, Compact, Long)");
  // An empty list has its own wording, which leaves out the variant asked for.
  EXPECT_EQ(no_variant({}, "1", "buttons"), R"("buttons" has no variants)");
}

}  // namespace
}  // namespace weft::playground
