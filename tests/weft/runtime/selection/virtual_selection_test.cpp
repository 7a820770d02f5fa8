/*
 * Checks that a text selection holds over a list of which just the rows near the viewport are
 * mounted. The state is a Log; log_view turns it into a scrolling column, and log_row counts its
 * own calls in rows_built, so a test can zero that counter and bound the work of a step. LogWindow
 * drives a window on this state by scrolling, dragging and copying, and the copies are compared
 * with what rows_text spells out.
 */
#include <numeric>

#include <gmock/gmock.h>

#include "selecting.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/selection/selection_text.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;

// Ids double as row keys, so a test that inserts a row uses an id not yet in the list, such as 900
// among 0 to 499.
struct Log {
  explicit Log(int count) : ids(static_cast<std::size_t>(count)) {
    std::iota(ids.begin(), ids.end(), 0);
  }

  std::vector<int> ids;
  std::optional<int> edited;
  std::string filler;
  /// Rows before this one have no text.
  int first_with_text = 0;
  // True hands the list a count, a key and a builder for rows on demand; false builds each row
  // into the column up front.
  bool from_source = true;
  bool groups_rows = false;
  bool has_second_list = false;
  mutable int rows_built = 0;
};

El log_row(const Log& log, std::size_t index) {
  ++log.rows_built;
  // at() throws on an index past the end, so a row built for a list that has since shrunk fails
  // loudly.
  const int id = log.ids.at(index);
  El row = el::row().key(std::to_string(id)).h(20).gap(9);
  if (id < log.first_with_text) return row;
  if (log.groups_rows) row.selection_group();
  // A text's own group is for what lies inside it, mounted or not.
  return row.child(selectable("id", "r" + std::to_string(id)).uppercase().selection_group())
      .child(
          selectable("text", log.edited == id ? "edited" : "x" + log.filler).w(50).truncate_fade());
}

El viewport(const Log& log, std::string key) {
  El rows = el::column().key("rows").growth().virtualize(20);
  if (log.from_source) {
    rows.virtual_rows({.count = log.ids.size(),
                       .key = [](const Log& state,
                                 std::size_t index) { return std::to_string(state.ids[index]); },
                       .build = log_row});
  } else {
    for (std::size_t index = 0; index < log.ids.size(); ++index) rows.child(log_row(log, index));
  }
  return el::column(std::move(rows)).key(std::move(key)).h(100).scroll_y();
}

El log_view(const Log& log) {
  El root = el::column(viewport(log, "view")).key("log").selection_group();
  if (log.has_second_list) root.child(selectable("middle", "middle")).child(viewport(log, "other"));
  return root;
}

// The ids are lower case here although log_row shows them in upper case: a copy gives the source
// text, not its styling. Rows 3 to 4 give "r3\tx\nr4\tx".
std::string rows_text(int first, int last) {
  std::string text;
  for (int row = first; row <= last; ++row) {
    text += (row > first ? "\nr" : "r") + std::to_string(row) + "\tx";
  }
  return text;
}

struct LogWindow : Selecting<Log> {
  explicit LogWindow(Log log) : Selecting(log_view, std::move(log)) { settle(); }

  // Rows are 20 high and the viewport 100, so row 58 means an offset of 1160 with rows 58 to 62 in
  // view.
  void scroll_to_row(int row) {
    plant_scroll("view").jump_y(20.0 * row, false);
    frame();
    settle();
  }
  // Row 3 scrolls out of view while the pointer is held. The viewport stays at row 58 afterwards,
  // so rows 59 and 61 are mounted for the tests that edit them.
  void select_rows_3_to_60() {
    hold(at("3/id", 0));
    scroll_to_row(58);
    release(at("60/text", 1));
  }
};

TEST(VirtualSelection, SurvivesScrollingAndCopiesWhole) {
  for (bool from_source : {true, false}) {
    Log log(500);
    log.from_source = from_source;
    LogWindow window(log);
    window.select_rows_3_to_60();
    // These stops show the end of the selection, neither end, its middle, and its start.
    for (int row : {58, 400, 30, 0}) {
      window.scroll_to_row(row);
      window.update([](Log&) {});
      EXPECT_EQ(window.copy(), rows_text(3, 60)) << "at row " << row;
    }
    // Row 0 was the last stop, so row 3 is mounted again and the range must name its present node.
    EXPECT_EQ(window.part<SelectionModel>().ranges().front().node, window.index("3/id"));
  }
}

// A row added in front shifts both ends by one index and the selection still holds, while a change
// between the ends would alter the selected text and drops it.
TEST(VirtualSelection, IsDroppedWhenTheRowsBetweenItsEndsChange) {
  const struct {
    const char* what;
    void (*change)(Log&);
    bool survives;
  } cases[] = {
      {"a row added before", [](Log& log) { log.ids.insert(log.ids.begin(), 900); }, true},
      {"a row added behind", [](Log& log) { log.ids.push_back(900); }, true},
      {"an edit behind", [](Log& log) { log.edited = 61; }, true},
      {"a row added between", [](Log& log) { log.ids.insert(log.ids.begin() + 30, 900); }, false},
      {"an edit of a mounted row", [](Log& log) { log.edited = 59; }, false},
      {"the loss of its unmounted end", [](Log& log) { std::erase(log.ids, 3); }, false},
  };
  for (const auto& each : cases) {
    LogWindow window(Log(500));
    window.select_rows_3_to_60();
    window.update(each.change);
    EXPECT_EQ(window.has_selection(), each.survives) << each.what;
  }
}

TEST(VirtualSelection, IsDroppedWhenARowComesBackChanged) {
  LogWindow window(Log(500));
  window.select_rows_3_to_60();
  window.scroll_to_row(30);
  window.scroll_to_row(400);
  // Row 31 was mounted with its old text and is away now, so the edit shows only once the row is
  // built again.
  window.update([](Log& log) { log.edited = 31; });
  ASSERT_TRUE(window.has_selection());
  window.scroll_to_row(30);
  EXPECT_FALSE(window.has_selection());
}

TEST(VirtualSelection, SelectAllCoversEveryListOfTheGroup) {
  Log log(200);
  log.has_second_list = true;
  // Rows 0 and 1 have no text and must not leave blank lines in the copy, which starts at r2 in
  // both lists.
  log.first_with_text = 2;
  LogWindow window(log);
  window.scroll_to_row(100);
  window.select_all();
  EXPECT_EQ(window.copy(), rows_text(2, 199) + "\nmiddle\n" + rows_text(2, 199));
}

TEST(VirtualSelection, AGroupInsideARowKeepsItsSelectionWhileTheRowIsAway) {
  Log log(500);
  log.groups_rows = true;
  LogWindow window(log);
  window.drag(window.at("2/id", 1), window.at("2/text", 1));
  window.scroll_to_row(400);
  EXPECT_EQ(window.copy(), "2\tx");
  // The selection lies in the group of row 2, so selecting all widens "2" to "r2" but does not
  // spread to other rows.
  window.select_all();
  EXPECT_EQ(window.copy(), "r2\tx");
}

TEST(VirtualSelection, RequestsReachUnmountedRowsByTheirKeys) {
  LogWindow window(Log(5000));
  window.state.rows_built = 0;
  window.update([](Log&, Tx& tx) { tx.select_range("4000/id", 1, 3); });
  // So few builds show that the row is reached by its key, not by building the 4000 rows before
  // it.
  EXPECT_LT(window.state.rows_built, 100);
  EXPECT_EQ(window.copy(), "40");
  window.update([](Log&, Tx& tx) { tx.select_element("4500"); });
  EXPECT_EQ(window.copy(), "r4500\tx");
  window.update([](Log&, Tx& tx) { tx.select_element("view"); });
  EXPECT_EQ(window.copy(), rows_text(0, 4999));
}

TEST(VirtualSelection, WorkOnUnmountedRowsIsBounded) {
  LogWindow window(Log(30'000));
  window.select_all();
  // The tree has three nodes above the rows and three per row, so (size - 3) / 3 is the number of
  // mounted rows. Gathering adds 10,000 unmounted ones: with 8 mounted, the last row copied is
  // 10007.
  EXPECT_EQ(window.copy(), rows_text(0, 9999 + static_cast<int>(window.tree().size() - 3) / 3));

  window.state.rows_built = 0;
  for (int row = 100; row < 110; ++row) window.scroll_to_row(row);
  EXPECT_LT(window.state.rows_built, 500) << "scrolling gathers nothing again";

  Log blank(30'000);
  blank.first_with_text = 29'000;
  LogWindow searched(blank);
  searched.update([](Log&, Tx& tx) { tx.select_element("log"); });
  // The first text is 29,000 rows down, so the bound shows that the search stops before it has
  // built all the blank rows.
  EXPECT_LT(searched.state.rows_built, 21'000);

  Log wide(3000);
  for (int letter = 0; letter < 1000; ++letter) wide.filler += "é";
  LogWindow capped(wide);
  capped.select_all();
  const std::string text = capped.copy();
  // "é" takes two bytes, so a cap that falls inside one leaves the text a byte short instead of
  // ending in half a letter.
  EXPECT_GE(text.size(), kMaxGatheredText - 1);
  EXPECT_LE(text.size(), kMaxGatheredText);
  EXPECT_TRUE(text.ends_with("é"));
}

TEST(VirtualSelection, IsGatheredOnlyForAHandlerThatReadsIt) {
  LogWindow window(Log(30'000));
  window.select_all();
  window.state.rows_built = 0;
  for (int change = 0; change < 3; ++change) window.update([](Log&, Tx&) {});
  EXPECT_LT(window.state.rows_built, 500) << "the views ran, and no handler read the selection";

  const auto gathered = window.part<SelectionModel>().snapshot();
  ASSERT_TRUE(gathered);
  EXPECT_TRUE(gathered->text.starts_with("r0\tx\nr1\tx")) << gathered->text.substr(0, 40);
  window.update([](Log&, Tx&) {});
  std::optional<el::TextSelection> seen;
  window.update([&](Log&, Tx& tx) {
    if (tx.selection()) seen = *tx.selection();
  });
  EXPECT_EQ(seen, *gathered);
  // The counter was last zeroed before the three idle changes, so these builds come from gathering
  // the text.
  EXPECT_GT(window.state.rows_built, 10'000);

  window.update([](Log&, Tx& tx) { tx.clear_selection(); });
  window.update(
      [&](Log&, Tx& tx) { seen = tx.selection() ? *tx.selection() : el::TextSelection(); });
  EXPECT_EQ(seen, el::TextSelection());
}

TEST(VirtualSelection, RowsAreNeverBuiltFromAStateThatHasMovedOn) {
  LogWindow window(Log(500));
  window.hold(window.at("3/id", 0));
  window.scroll_to_row(300);
  window.runtime.update([](Log& log) { log.ids.resize(10); });
  // Row 302 can still be pointed at although the list now has ten ids, so the drag meets a tree
  // older than the state. Building the rows between its ends would make log_row throw.
  window.runtime.handle(weft::runtime::host_event::PointerMoved{window.at("302/text", 1)});
  window.update([](Log&) {});
  EXPECT_FALSE(window.has_selection());
}

}  // namespace
}  // namespace weft::runtime::test
