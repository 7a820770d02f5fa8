// Virtual lists, and the routes that copy committed nodes instead of building them again.

#include <map>
#include <numeric>
#include <random>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "weft/el/el.h"
#include "weft/runtime/commit/committer.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/commit_budget.h"

namespace weft::runtime {
namespace {

using el::column;
using el::El;
using el::row;
using test::Harness;

// State behind most of the list tests. A fresh table has ids[i] == i, so a row's key is also its
// index until a test inserts, erases or repeats ids.
struct Table {
  Table() : Table(1000) {}
  explicit Table(int count) : ids(count) { std::iota(ids.begin(), ids.end(), 0); }

  std::vector<int> ids;
  bool virtualized = true;
  edit::TextEdit note;
  // Mutable because row builders receive the state as const yet have to count themselves. The
  // count runs up over the life of the window; nothing here resets it.
  mutable int rows_built = 0;
};

using RowView = El (*)(const Table&, int id);

El plain_row(const Table&, int) {
  return row().h(20);
}

/// Of three heights, which also depend on the window's width.
El wordy_row(const Table&, int id) {
  std::string words = "row";
  // An id gives 0, 12 or 24 extra words: id 4 has 4 % 3 * 12 = 12. The text wraps, so a narrower
  // window can make the longer rows taller while the shortest stay as they were.
  for (int word = 0; word < id % 3 * 12; ++word) words += " word";
  return column(el::text(words).wrap()).py(2);
}

El editable_row(const Table& table, int id) {
  // Just the row with id 1 holds the input, bound to Table::note. It is 20 high like the plain
  // rows, so offsets can still be worked out as index times 20.
  return id == 1 ? row(el::text_input(table.note, {}).key("note").w(80).on_edit(&Table::note)).h(20)
                 : plain_row(table, id);
}

El rows_of(const Table& table, RowView view) {
  // The source form of a list: the view hands over a count and callbacks, and no row is built
  // while the view runs. Keys come from the id and not the index, so a row keeps its identity when
  // others are inserted or erased before it. The 20 is the height assumed for rows not yet
  // measured.
  return column().key("rows").virtualize(20).growth().virtual_rows(
      {.count = table.ids.size(),
       .key = [](const Table& state, std::size_t row) { return std::to_string(state.ids[row]); },
       .build =
           [view](const Table& state, std::size_t row) {
             // Counts actual builds, which lets a test bound how many rows were mounted out of a
             // long list.
             ++state.rows_built;
             return view(state, state.ids[row]);
           }});
}

// The title wraps, so a change of width can also move the top of the viewport and alter its
// height. The list sits directly in the element that scrolls, as a virtual list must;
// MisuseIsNamed covers the opposite case.
El around(El list) {
  return column(el::text("A title that is long enough to wrap in a narrow window").wrap(),
                column(std::move(list)).key("view").scroll_y().grow());
}

View from_source(RowView view) {
  return [view](const Table& table) { return around(rows_of(table, view)); };
}

// The children form of the same list: the view itself builds an element for each id on every call.
// With virtualized off, the same key and rows yield an ordinary column, which lets a test turn a
// list into a plain element between commits.
View from_children(RowView view) {
  return [view](const Table& table) {
    El list = column().key("rows").children(
        table.ids, [&](int id) { return view(table, id).key(std::to_string(id)); });
    return around(table.virtualized ? list.virtualize(20).growth() : std::move(list));
  };
}

// Writes the offset straight into the scroll state, without an input event, then runs a frame to
// mount the rows there and settles what that frame left to do.
void scroll_to(test::Window& window, double offset) {
  window.plant_scroll("view").y.offset = offset;
  window.frame();
  window.settle();
}

// Rectangles inside a viewport are stored unscrolled, so the offset has to be taken off. With
// plain rows, row 50000 lies 1,000,000 below the top of the view, and at offset 1,000,000 the
// result is 0.
float top_in_view(test::Window& window, std::string_view name) {
  return window.rect(name).y - window.rect("view").y -
         static_cast<float>(window.scroll("view").y.offset);
}

// Keyed by path and not by node id, so that trees of different windows, or of one window before
// and after a rebuild, can be compared.
std::map<std::string, Rect> rects_of(const NodeTree& tree) {
  std::map<std::string, Rect> rects;
  for (const Node& node : tree.live_nodes()) rects.emplace(node.path.str(), node.rect);
  return rects;
}

/// As scrolled. Which rows are mounted far from the view may differ; where they are in it may not.
std::map<std::string, Rect> rects_in_view(test::Window& window) {
  std::map<std::string, Rect> seen;
  const Rect view = window.rect("view");
  const auto offset = static_cast<float>(window.scroll("view").y.offset);
  for (auto [path, rect] : rects_of(window.tree())) {
    // The match on "/rows/" also takes in nodes inside a row, such as its text, so they shift
    // together with it. The binding is a copy; the tree is not changed.
    if (path.contains("/rows/")) rect.y -= offset;
    // The list element itself is left out, since its height includes estimates for unmeasured rows
    // and so depends on which rows have been mounted. Nodes outside the list are kept wherever
    // they are.
    if (!path.ends_with("/rows") && (!path.contains("/rows/") || rect.intersects(view)))
      seen.emplace(path, rect);
  }
  return seen;
}

TEST(VirtualRows, OnlyRowsNearTheViewAreBuiltAndScrollingNeedsNoView) {
  Harness<Table> window(from_source(plain_row), Table(100'000));
  window.settle();
  // 100,000 rows of 20 give the full height although few of them are mounted.
  EXPECT_EQ(window.rect("rows").height, 2'000'000);
  const NodeId first = window.node("10").id;
  // Taking the count also clears it, so the check at the end covers just the two scrolls and the
  // resize.
  window.take_view_calls();

  scroll_to(window, 400);
  // Row 10 spans 200 to 220 and is out of view at offset 400, yet close enough to stay mounted.
  // The same id shows that its node was kept and not made anew.
  EXPECT_EQ(window.node("10").id, first);
  scroll_to(window, 1'000'000);
  EXPECT_EQ(top_in_view(window, "50000"), 0);
  EXPECT_FALSE(window.has("10"));
  EXPECT_LT(window.state.rows_built, 200);

  // A new width has to reach the mounted rows through layout alone, without calling the view.
  window.resize({300, 280});
  window.settle();
  EXPECT_EQ(window.rect("50000").width, 300);
  EXPECT_EQ(window.take_view_calls(), 0);
}

TEST(VirtualRows, ShortcutsGiveTheRectanglesOfAFullMeasure) {
  // A fixed seed keeps the sequence the same on every run, so a failing step number can be
  // reproduced.
  std::mt19937 random(7);
  const auto between = [&](int low, int high) {
    return static_cast<float>(std::uniform_int_distribution(low, high)(random));
  };
  Harness<Table> window(from_source(wordy_row));
  int without_view = 0;
  for (int step = 0; step < 200; ++step) {
    // Drops the calls counted during the previous step's recommit, which would otherwise be
    // charged to this step.
    window.take_view_calls();
    if (step % 3 == 0) {
      window.resize({between(250, 450), between(280, 320)});
    } else {
      // Steps not divisible by three scroll. Those ending in 1 jump anywhere up to 15,000, which
      // leaves the mounted rows behind; the others move by at most 300, so that old and new
      // windows of rows can overlap. The lower bound of 0 is kept here by hand.
      const double offset = window.scroll("view").y.offset;
      window.plant_scroll("view").y.offset =
          step % 10 == 1 ? between(0, 15'000) : std::max(offset + between(-300, 300), 0.0);
    }
    window.frame();
    window.settle();
    without_view += window.take_view_calls() == 0;

    const auto shortcut = rects_in_view(window);
    // Guards the comparison below, which would pass without showing anything if both maps were
    // nearly empty.
    ASSERT_GT(shortcut.size(), 8) << "step " << step;
    // Declaring the fonts changed makes earlier text measurements void, so the recommit has to
    // measure in full. The state, size and offset are the same, so any difference in view comes
    // from the shortcut.
    runtime_tests::InvalidationWriter::fonts_changed(window.runtime);
    window.plant<Committer>().recommit(window.plant<CommitBudget>().between_steps());
    ASSERT_EQ(rects_in_view(window), shortcut) << "step " << step;
  }
  // Makes sure the shortcuts were really taken. If most steps fell back to calling the view, the
  // comparisons above would hold but prove little.
  EXPECT_GT(without_view, 120);
}

TEST(VirtualRows, RowsThatComeAndGoAboveTheViewLeaveItStill) {
  for (const View& view : {from_source(wordy_row), from_children(wordy_row)}) {
    Harness<Table> window(view, Table(200));
    scroll_to(window, 2005);
    const ListState& list = window.part<ScrollModel>().lists.begin()->second;
    // Picks a row 100 below the top of the view, and copies its key because the updates below
    // change the list's rows.
    const std::string watched = list.rows.first_visible(window.scroll("view").y.offset + 100)->key;
    const float top = top_in_view(window, watched);

    // The new ids cannot clash with 0 to 199, and their remainders by 3 are 1, 2 and 0, so one row
    // of each height comes in.
    window.update(
        [](Table& table) { table.ids.insert(table.ids.begin() + 90, {1000, 1001, 1002}); });
    EXPECT_EQ(top_in_view(window, watched), top);
    // The rows left move up by the height of the 50 erased ones, so the offset has to shrink by
    // the same amount for the watched row to stay where it was.
    window.update([](Table& table) { table.ids.erase(table.ids.begin(), table.ids.begin() + 50); });
    EXPECT_EQ(top_in_view(window, watched), top);
  }
}

// Rows may show what a layout report has put in the state, such as the width of their view: the
// report raises their source's version, and a commit builds the mounted rows again without the
// view.
TEST(VirtualRows, RowsAreBuiltAgainWithoutTheViewOnceTheirSourceVersionMoves) {
  struct Sized {
    float view_width = 0;
    std::uint64_t version = 0;
  };
  Harness<Sized> window([](const Sized&) {
    El list = column().key("rows").virtualize(20).growth().virtual_rows(
        {.count = 1000,
         .key = [](const Sized&, std::size_t row) { return std::to_string(row); },
         .build = [](const Sized& later,
                     std::size_t) { return row().h(20).w(std::max(later.view_width / 2, 1.0f)); },
         .version = [](const Sized& later) { return later.version; }});
    El view = column(std::move(list)).key("view").scroll_y().grow();
    return column(view.on_layout([](Sized& later, Rect rect, el::Tx& tx) {
      // An unchanged width ends the exchange. Raising the version on every report would ask for
      // another rebuild after each layout, even with nothing new to show.
      if (later.view_width == rect.width) return tx.unchanged();
      later.view_width = rect.width;
      // The version has to move along with the width: it is what tells the commit that rows
      // already mounted are out of date.
      ++later.version;
      tx.rebuild_rows();
    }));
  });
  window.settle();
  EXPECT_EQ(window.rect("3").width, window.rect("view").width / 2);
  window.take_view_calls();

  for (const float width : {300.0f, 250.0f}) {
    window.resize({width, 300});
    window.settle();
    EXPECT_EQ(window.rect("3").width, width / 2);
    scroll_to(window, 4000);
    // Row 210 starts at 4200, so it is mounted by this scroll and not by the resize. It must be
    // built from the current width as well.
    EXPECT_EQ(window.rect("210").width, width / 2);
    scroll_to(window, 0);
    EXPECT_EQ(window.rect("3").width, width / 2);
  }
  EXPECT_EQ(window.take_view_calls(), 0);
}

// A source may version each row by itself: a commit without the view builds again only the
// mounted rows whose own version has moved.
TEST(VirtualRows, OnlyTheRowsWhoseOwnVersionMovedAreBuiltAgain) {
  struct Versioned {
    std::vector<std::uint64_t> versions = std::vector<std::uint64_t>(1000, 0);
    mutable int built = 0;
  };
  // Makes a button that raises the versions of the given rows by 5 and asks for the rows to be
  // rebuilt. With an empty list it asks for the rebuild while no version has moved.
  const auto touch = [](std::string key, std::vector<std::size_t> rows) {
    El button = row().key(std::move(key)).w(20).h(20);
    return button.on_press([rows](Versioned& later, el::Tx& tx) {
      for (const std::size_t index : rows) later.versions[index] += 5;
      tx.rebuild_rows();
    });
  };
  Harness<Versioned> window([&](const Versioned&) {
    El list = column().key("rows").virtualize(20).growth().virtual_rows(
        {.count = 1000,
         .key = [](const Versioned&, std::size_t index) { return std::to_string(index); },
         .build =
             [](const Versioned& later, std::size_t index) {
               ++later.built;
               // The width shows which version a row was built from: 10 at version 0, and 15 after
               // one press.
               return row().h(20).w(10 + static_cast<float>(later.versions[index]));
             },
         .row_version = [](const Versioned& later,
                           std::size_t index) { return later.versions[index]; }});
    El view = column(std::move(list)).key("view").scroll_y().grow();
    return column(touch("some", {3, 7, 900}), touch("none", {}), std::move(view));
  });
  window.settle();
  window.take_view_calls();

  window.state.built = 0;
  window.click("some");
  // Three versions moved, but row 900 is not mounted, so just rows 3 and 7 are built.
  EXPECT_EQ(window.state.built, 2);
  EXPECT_EQ(window.rect("3").width, 15);
  EXPECT_EQ(window.rect("7").width, 15);
  EXPECT_EQ(window.rect("4").width, 10);
  window.state.built = 0;
  window.click("none");
  EXPECT_EQ(window.state.built, 0);
  EXPECT_EQ(window.rect("3").width, 15);

  // Row 900 starts at 18,000, which is 50 below the top at this offset. Being mounted now, it is
  // built with the version raised earlier, while its neighbour 901 still has version 0.
  scroll_to(window, 17'950);
  EXPECT_EQ(window.rect("900").width, 15);
  EXPECT_EQ(window.rect("901").width, 10);
  EXPECT_EQ(window.take_view_calls(), 0);
}

TEST(VirtualRows, RowsShorterThanEstimatedStillFillTheFirstFrame) {
  Harness<Table> window(from_source([](const Table&, int) { return row().h(2); }));
  // Row 135 starts at 270 when rows are 2 high. Rows counted by the estimate of 20 would end far
  // above that, so more must be mounted within the first frame; no frame or settle is asked for
  // here.
  EXPECT_TRUE(window.has("135"));
}

// The rows that a remount mounts leave the view half empty, so the commit measures in full after
// all, from the committed tree as it was.
TEST(VirtualRows, AWindowThatARemountLeavesShortIsMeasuredInFull) {
  Harness<Table> window(
      from_source([](const Table&, int id) { return row().h(id < 500 ? 20 : 4); }), Table(3000));
  // The first 500 rows end at 10,000, so the view opens on the last 10 of row 499 and goes on with
  // rows of 4. A number of rows chosen for a height of 20 covers only a small part of it.
  scroll_to(window, 9'990);
  const auto shortcut = rects_in_view(window);
  float lowest = 0;
  for (const auto& [path, rect] : shortcut) lowest = std::max(lowest, rect.bottom());
  EXPECT_GE(lowest, window.rect("view").bottom());
  EXPECT_GT(shortcut.size(), 60);

  runtime_tests::InvalidationWriter::fonts_changed(window.runtime);
  window.plant<Committer>().recommit(window.plant<CommitBudget>().between_steps());
  EXPECT_EQ(rects_in_view(window), shortcut);
}

TEST(VirtualRows, AListThatSticksToItsBottomStartsThere) {
  Harness<Table> window([](const Table& table) {
    return column(rows_of(table, plain_row)).key("view").scroll_y().stick_to_bottom();
  });
  // Nothing has scrolled yet: the very first frame must already mount the end of the list and not
  // its start.
  EXPECT_TRUE(window.has("999") && !window.has("0"));
}

TEST(VirtualRows, AnInputThatScrolledOutStillTakesText) {
  for (const View& view : {from_source(editable_row), from_children(editable_row)}) {
    Harness<Table> window(view);
    window.focus("note");
    scroll_to(window, 10'000);
    // Without this check the typing below could reach a mounted input, and the test would no
    // longer cover the case it is for.
    ASSERT_FALSE(window.has("note"));
    window.type("ab");
    // A second call checks that typing continues from the text and caret the first one left, still
    // with no node for the input.
    window.type("c");

    scroll_to(window, 0);
    EXPECT_EQ(window.node("note").text->content, "abc");
    EXPECT_EQ(window.focused(), "note");
  }
}

TEST(VirtualRows, AnElementThatStopsBeingAListIsNoLongerTreatedAsOne) {
  Harness<Table> window(from_children(plain_row), Table(300));
  scroll_to(window, 3000);
  window.update([](Table& table) { table.virtualized = false; });
  window.settle();
  EXPECT_TRUE(window.has("0") && window.has("299"));
  // Checks the bookkeeping as well as the nodes: the scroll model must drop its entry for an
  // element that is now a plain column, or it would go on as a list there.
  EXPECT_TRUE(window.part<ScrollModel>().lists.empty());
}

TEST(VirtualRows, RepeatedKeysAreMadeUnique) {
  Table table;
  table.ids = {7, 7, 7};
  for (const View& view : {from_source(plain_row), from_children(plain_row)}) {
    Harness<Table> window(view, table);
    // The first 7 keeps its key and the third becomes "7#dup2". Two rows of 20 lie between their
    // tops, hence 40.
    EXPECT_EQ(window.rect("7#dup2").y, window.rect("7").y + 40);
  }
}

TEST(VirtualRows, MisuseIsNamed) {
  // Commits a window whose view passes a well-formed list to the given function, which then
  // misuses it or ignores it for a faulty one. Each message is matched so that a death for another
  // reason does not pass.
  const auto commit = [](auto build) {
    Harness<Table> window([=](const Table& table) { return build(rows_of(table, plain_row)); });
  };
  EXPECT_DEATH(commit([](El list) { return column(std::move(list)); }),
               "direct child of a scroll viewport");
  EXPECT_DEATH(commit([](El list) { return around(list.child(row())); }),
               "\"#0/view/rows\" builds its own rows");
  EXPECT_DEATH(commit([](El) { return around(column().virtualize(20)); }), "needs `.growth");
  EXPECT_DEATH(commit([](El) { return around(column(row()).virtualize(20).growth()); }),
               "require stable keys");
}

struct Panels {
  bool memoise = true;
  int before = 0;
  int version = 0;
  bool inert = false;
  bool moved = false;
  bool second_pass = false;
};

El panels(const Panels& state, Cx& cx) {
  // Either memoises the build or runs it directly, so both windows of a comparison describe the
  // same elements and differ just in whether the nodes may be copied.
  const auto cached = [&](std::string_view key, int version, auto build) {
    return state.memoise ? el::memo(key, version, build) : build();
  };
  El card = cached("card", state.version, [&] {
    return column(el::text(std::string(5 + state.version, 'x')).key("title"),
                  cached("inner", 0,
                         [] {
                           return row(el::text("some words that wrap").wrap().shrink(),
                                      row().size(9, 9));
                         }))
        .padding(3);
  });
  El root = row().key("app").inert(state.inert);
  // Siblings of 15 push the card sideways and leave it less width, so a reused card has to be laid
  // out again at another place and size.
  for (int index = 0; index < state.before; ++index) root.child(row(row().w(15)));
  root.child(state.moved ? row(card.key("card").grow()).key("side").grow() : card.grow());
  // The height depends on the laid-out width of the title, which is known only after a layout;
  // until then it is 0. This brings a further pass into the commit, in which reuse must hold too.
  if (state.second_pass) root.child(row().h(cx.layout_size("title").value_or(Size{}).width));
  return root;
}

TEST(MemoReuse, GivesTheNodesThatFlatteningWould) {
  Harness<Panels> reusing(panels), flattening(panels, {.memoise = false});
  std::mt19937 random(3);
  for (int step = 0; step < 300; ++step) {
    // The values are drawn once, before the loop over the windows, so both receive the same
    // change. Choices 5 and 6 change nothing, which covers commits with an unchanged state.
    const auto change = [choice = random() % 7,
                         value = static_cast<int>(random() % 3)](Panels& state) {
      if (choice == 0) state.before = value;
      if (choice == 1) state.version = value;
      if (choice == 2) state.inert = !state.inert;
      if (choice == 3) state.moved = !state.moved;
      if (choice == 4) state.second_pass = !state.second_pass;
    };
    for (auto* window : {&reusing, &flattening}) {
      if (step % 11 == 0) window->resize({100.0f + step, 300});
      window->update(change);
    }
    ASSERT_EQ(rects_of(reusing.tree()), rects_of(flattening.tree())) << "step " << step;
    // The rectangles say nothing about flags. Inertness comes down from the root, so copied nodes
    // must take the present value and not keep the one they were copied with.
    for (const Node& node : reusing.tree().live_nodes())
      ASSERT_EQ(node.flags.inert, reusing.state.inert);
  }
}

// Flattening applies the case to a copy of the text, so a shared text proves a copied node.
TEST(MemoReuse, CopiesUnchangedChildrenEvenToAnotherPlace) {
  Harness<Panels> window([](const Panels& state) {
    El card = el::memo("card", 0, [] { return row(el::text("a").key("title").uppercase()); });
    return row(card.key(state.moved ? "right" : "left").mt(state.before));
  });
  const auto text = window.node("title").text;
  window.update([](Panels& state) { state.before = 5; });
  // The margin is set on the card after its memo built it, so the card itself has changed, but its
  // child has not and is still copied, then moved down by 5.
  EXPECT_TRUE(window.node("title").text.same_object(text));
  EXPECT_EQ(window.rect("title").y, 5);
  window.update([](Panels& state) { state.moved = true; });
  EXPECT_TRUE(window.node("right/title").text.same_object(text));
}

struct Leaves {
  int version = 0;
  bool filled = false;
  bool inert = false;
  // Changes just the width of the parent, which forces a commit without altering anything the
  // parent passes down to the leaves.
  int other = 0;
};

// A memoised element without children of its own is copied whole while it is as its memo built it
// and its parent passes down what it did; a changed build, a change made to it afterwards or a new
// parent's part flattens it again.
TEST(MemoReuse, CopiesAnElementWholeOnlyWhileItIsAsBuilt) {
  Harness<Leaves> window([](const Leaves& state) {
    El kept = el::memo("kept", 0, [] { return el::text("kept").key("kept").uppercase(); });
    El versioned = el::memo("versioned", state.version, [&] {
      return el::text("v" + std::to_string(state.version)).key("versioned").uppercase();
    });
    El changed = el::memo("changed", 0, [] { return el::text("c").key("changed").uppercase(); });
    if (state.filled) changed.fill(Color{1, 0, 0, 1});
    El app = row(std::move(kept), std::move(versioned), std::move(changed)).key("app");
    return app.inert(state.inert).w(float(100 + state.other));
  });
  using Change = void (*)(Leaves&);
  struct Step {
    Change change;
    std::set<std::string> copied;
  };
  // The steps build on one another, since the state is never reset. In the fourth, "changed" still
  // carries the fill put on after its memo, so it is flattened again. In the last, the parent is
  // as inert as in the commit before, so the other two can be copied once more.
  const Step steps[] = {
      {[](Leaves& state) { ++state.other; }, {"kept", "versioned", "changed"}},
      {[](Leaves& state) { state.version = 1; }, {"kept", "changed"}},
      {[](Leaves& state) { state.filled = true; }, {"kept", "versioned"}},
      {[](Leaves& state) { ++state.other; }, {"kept", "versioned"}},
      {[](Leaves& state) { state.inert = true; }, {}},
      {[](Leaves& state) { ++state.other; }, {"kept", "versioned"}},
  };
  const std::vector<std::string> names = {"kept", "versioned", "changed"};
  for (std::size_t step = 0; step < std::size(steps); ++step) {
    SCOPED_TRACE(step);
    std::map<std::string, Cold<el::TextSpec>> before;
    // Holds on to the text objects from before the update, so that identity can be compared after
    // it.
    for (const std::string& name : names) before[name] = window.node(name).text;
    window.update(steps[step].change);
    for (const std::string& name : names) {
      EXPECT_EQ(window.node(name).text.same_object(before[name]), steps[step].copied.contains(name))
          << name;
      EXPECT_EQ(window.node(name).flags.inert, window.state.inert) << name;
    }
    // A copied leaf must also be a correct one: the text has to follow the version, in upper case,
    // and the fill below has to follow its flag.
    EXPECT_EQ(window.node("versioned").text->content, "V" + std::to_string(window.state.version));
    EXPECT_EQ(window.node("changed").visual.fill.a, window.state.filled ? 1 : 0);
  }
}

TEST(Measurement, ThatIsThrownAwayLeavesNoTrace) {
  Harness<Panels> window(panels, {}, {.viewport = {400, 300}, .sizes_to_content = true});
  const auto before = rects_of(window.tree());
  // The state is set directly and not through an update, so the measurement sees the new values
  // while no commit has shown them.
  window.state.version = 40;
  window.state.moved = true;
  EXPECT_EQ(window.plant<Committer>().measure_root_height(), window.rect("app").height);
  EXPECT_EQ(rects_of(window.tree()), before);

  // Goes back to the state first committed. Anything the measurement had left in the memos or
  // stored sizes could show up in this commit's rectangles.
  window.update([](Panels& state) { state = {}; });
  EXPECT_EQ(rects_of(window.tree()), before);
}

// Rows that a thrown-away measurement sees come in above the view would move it to hold the rows
// in view still; only the commit that shows them may.
TEST(Measurement, ThatIsThrownAwayLeavesTheScrollingAsItWas) {
  Harness<Table> window(from_source(wordy_row), Table(200));
  scroll_to(window, 2005);
  const ListState& list = window.part<ScrollModel>().lists.begin()->second;
  const std::string watched = list.rows.first_visible(window.scroll("view").y.offset + 100)->key;
  const float top = top_in_view(window, watched);
  const double offset = window.scroll("view").y.offset;

  // Put in at index 10, above the watched row, and again without a commit. The measurement meets
  // 203 rows while the list on screen has 200.
  window.state.ids.insert(window.state.ids.begin() + 10, {1000, 1001, 1002});
  window.plant<Committer>().measure_root_height();
  EXPECT_EQ(window.scroll("view").y.offset, offset);
  EXPECT_EQ(window.part<ScrollModel>().lists.begin()->second.rows.size(), 200);

  // An empty change is enough, as the state already holds the new rows. This commit shows them, so
  // now the offset grows by their height and the watched row stays in place.
  window.update([](Table&) {});
  EXPECT_GT(window.scroll("view").y.offset, offset);
  EXPECT_EQ(top_in_view(window, watched), top);
}

}  // namespace
}  // namespace weft::runtime
