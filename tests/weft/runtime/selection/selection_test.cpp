/*
 * Drives small windows with pointer, keys and handler requests, then checks what comes out: the
 * text the copy key writes, the changes listeners hear, and the boxes reported for links,
 * highlights and the caret. A typical case drags between two places, given by at() as a text's key
 * and a byte offset, and then calls copy(), which returns "<nothing>" when no write was requested.
 * The tests on Page share one layout, two texts in a row and a third below, and the page itself
 * keeps the listener's log. Tests build their own windows, so no selection carries over between
 * them.
 */
#include <gmock/gmock.h>

#include "selecting.h"
#include "weft/runtime/harness/parts.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/selection/caret.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tool_edge.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;
using testing::ElementsAre;
using testing::IsEmpty;

// Some tests fill the texts by position, as in {"a", "b", "c"}, so these three must stay in front.
struct Page {
  std::string first = "one two";
  std::string second = "three";
  std::string third = "four five";
  bool grouped = true;
  bool has_banner = false;
  std::vector<std::string> heard;
};

// Logs one entry per change: "new" when nothing was selected before, else "now", then the text or
// "none", and "…" during a drag.
void hear(Page& page, const el::SelectionChange& change) {
  page.heard.push_back((change.had_previous ? "now " : "new ") +
                       (change.selection ? change.selection->text : "none") +
                       (change.dragging ? "…" : ""));
}

El page_view(const Page& page) {
  El texts = el::column(el::row(selectable("a", page.first), selectable("b", page.second)).gap(9),
                        selectable("c", page.third))
                 .gap(10)
                 .items_start()
                 .on_selection_change(hear);
  if (page.grouped) texts.selection_group();
  El root = el::column().padding(20).w_full().h_full();
  // Has no key and comes first, so it makes the column of texts the second child without touching
  // a text.
  if (page.has_banner) root.child(el::row());
  return root.child(std::move(texts));
}

// Right of and below all the page's texts, but still inside the 400 by 300 window.
constexpr Point kEmptySpot{390, 290};

TEST(Selection, TextsSideBySideJoinWithATabAndThoseBelowWithALineFeed) {
  Selecting<Page> window(page_view, {"a", "b", "c"});
  window.drag(window.at("a", 0), window.at("c", 1));
  EXPECT_EQ(window.copy(), "a\tb\nc");
}

TEST(Selection, ADragEndsAtTheNearestPlaceInItsGroup) {
  Selecting<Page> window(page_view);
  // Halfway into the gap of ten above c. A drag from a that ends here stops at the end of b, and
  // one from c stops at the start of c.
  const Point between_lines{30, window.box("c").y - 5};
  const struct {
    Point from;
    Point to;
    std::string copied;
  } cases[] = {
      {window.at("a", 1), window.at("a", 5), "ne t"},
      {window.at("a", 5), window.at("a", 1), "ne t"},
      {window.at("c", 4), window.at("b", 2), "ree\nfour"},
      {window.at("b", 2), kEmptySpot, "ree\nfour five"},
      {window.at("b", 2), {300, 2}, "one two\tth"},
      {window.at("a", 4), between_lines, "two\tthree"},
      {window.at("c", 4), between_lines, "four"},
      {window.at("a", 1), window.at("a", 1), "<nothing>"},
  };
  // One window serves all cases, so the last one also shows that a press without movement drops
  // the selection made before it.
  for (const auto& each : cases) {
    window.drag(each.from, each.to);
    EXPECT_EQ(window.copy(), each.copied);
  }
}

TEST(Selection, WithoutAGroupItStaysInOneText) {
  Selecting<Page> window(page_view, {.grouped = false});
  window.select_all();
  EXPECT_FALSE(window.has_selection()) << "there is more than one text to choose from";
  // Ends over b but is held to the text it began in, so it takes "two" up to the end of a.
  window.drag(window.at("a", 4), window.at("b", 3));
  EXPECT_EQ(window.copy(), "two");
  window.select_all();
  EXPECT_EQ(window.copy(), "one two");

  window.click(kEmptySpot);
  EXPECT_FALSE(window.has_selection());
  // The text last selected in is still known after the selection is gone, unlike at the start,
  // where there was none to go by.
  window.select_all();
  EXPECT_EQ(window.copy(), "one two");
}

TEST(Selection, ClicksSelectWordsAndLinesAndShiftExtends) {
  Selecting<Page> window(page_view);
  window.click(window.at("a", 5));
  // The second press in the same place selects the word "two", and the drag then grows by whole
  // words: byte 1 of c takes all of "four".
  window.hold(window.at("a", 5));
  window.release(window.at("c", 1));
  EXPECT_EQ(window.copy(), "two\tthree\nfour");

  for (int click = 0; click < 3; ++click) window.click(window.at("c", 6));
  EXPECT_EQ(window.copy(), "four five");

  // Sets the fixed end at byte 1 of a. With Shift seen, the next click moves only the other end.
  window.click(window.at("a", 1));
  window.runtime.handle(weft::runtime::host_event::ModifiersSeen{kShift});
  window.click(window.at("b", 2));
  EXPECT_EQ(window.copy(), "ne two\tth");
}

// Copying gives the source: "> Quiet" is shown in capitals but copied as written, less its first
// two bytes, and the truncated text comes out in full. The secret, the plain label, the inert text
// and the text in a group of its own are left out.
TEST(Selection, CopiesTheSourceTextAndNothingThatIsNotItsOwn) {
  Selecting<int> window([](const int&) {
    return el::column(selectable("a", "> Quiet").uppercase().uncopied(0, 2),
                      el::text("token").selectable().secret(true), el::text("label"),
                      selectable("inert", "inert").inert(),
                      el::row(selectable("nested", "nested")).selection_group(),
                      selectable("long", "start of a text that is cut").w(60).truncate())
        .selection_group();
  });
  window.drag(window.at("a", 0), kEmptySpot);
  EXPECT_EQ(window.copy(), "Quiet\nstart of a text that is cut");
  // The piece counts as whole although two of its bytes are not copied.
  EXPECT_TRUE(window.part<SelectionModel>().snapshot()->pieces[0].whole);

  window.drag(window.at("long", 2), {300, window.box("long").center().y});
  EXPECT_EQ(window.copy(), "art of a text that is cut");
}

// The selection runs from byte 4 of a to byte 4 of c. "four fire" first differs from "four five"
// at byte 7, behind that end, while "fair five" differs at byte 1, before it.
TEST(Selection, OutlastsOnlyChangesThatLeaveItsTextAlone) {
  const struct {
    const char* what;
    void (*change)(Page&);
    bool survives;
  } cases[] = {
      {"an edit behind its end", [](Page& page) { page.third = "four fire"; }, true},
      {"a new sibling of an unkeyed ancestor", [](Page& page) { page.has_banner = true; }, true},
      {"an edit before its end", [](Page& page) { page.third = "fair five"; }, false},
      {"an edit in its first text", [](Page& page) { page.first = "one toe"; }, false},
      {"an edit between its ends", [](Page& page) { page.second = "tree"; }, false},
      {"the end of its group", [](Page& page) { page.grouped = false; }, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    Selecting<Page> window(page_view);
    window.drag(window.at("a", 4), window.at("c", 4));
    // Forgets what the drag reported, so the count below is of the change alone: none if the
    // selection survives, one for its end.
    window.state.heard.clear();
    window.update(each.change);
    window.settle();
    EXPECT_EQ(window.copy(), each.survives ? "two\tthree\nfour" : "<nothing>");
    EXPECT_EQ(window.state.heard.size(), each.survives ? 0 : 1);
  }
}

// The press alone selects nothing and is not heard. release() first moves to byte 5 and then lets
// go, which gives two entries with the same text, one with "…" and one without.
TEST(Selection, ListenersHearEachChangeAndTheEndOfTheDrag) {
  Selecting<Page> window(page_view);
  window.hold(window.at("a", 0));
  window.move_to(window.at("a", 3));
  window.release(window.at("a", 5));
  window.frame();
  window.click(kEmptySpot);
  EXPECT_THAT(window.state.heard, ElementsAre("new one…", "now one t…", "now one t", "now none"));
}

TEST(Selection, HandlersRequestAndReadIt) {
  Selecting<Page> window(page_view, {.first = "aéb"});
  // Reads the selection in a second update, once the first has carried out the request.
  const auto selected_after = [&](const el::TxHandler& request) {
    window.update(request);
    std::string seen = "<nothing>";
    window.update([&](Page&, Tx& tx) {
      if (tx.selection()) seen = tx.selection()->text;
    });
    return seen;
  };
  // "é" takes bytes 1 and 2, so a start of 2 falls inside it and moves back to 1, and the end of
  // 99 is cut to the text's 4 bytes.
  EXPECT_EQ(selected_after([](Page&, Tx& tx) { tx.select_range("a", 2, 99); }), "éb");
  EXPECT_EQ(selected_after([](Page&, Tx& tx) { tx.select_element("missing"); }), "éb");
  EXPECT_EQ(selected_after([](Page&, Tx& tx) { tx.select_element("c"); }), "four five");
  EXPECT_EQ(selected_after([](Page&, Tx& tx) { tx.clear_selection(); }), "<nothing>");

  window.state.heard.clear();
  EXPECT_EQ(selected_after([](Page&, Tx& tx) {
              tx.select_element("b");
              // Must follow select_element, which makes the request this marks. The selection
              // still changes, but listeners are not told.
              tx.requests.select_request->quiet = true;
            }),
            "three");
  EXPECT_THAT(window.state.heard, IsEmpty());
}

TEST(Selection, TheInnermostCopyHandlerAroundAllOfItMayReplaceTheText) {
  const auto list_pieces = [](const el::TextSelection& selection) -> std::optional<std::string> {
    // Returning no value declines, and the plain text is copied, as the last drag shows with "y".
    if (selection.text == "y") return std::nullopt;
    std::string listed;
    for (const el::SelectedText& piece : selection.pieces)
      listed += piece.key + "=" + piece.text + ";";
    return listed;
  };
  Selecting<int> window([&](const int&) {
    El first = el::row(selectable("a", "x")).key("row").on_copy([](const el::TextSelection&) {
      return std::optional<std::string>("inner");
    });
    return el::column(std::move(first), selectable("b", "y"), selectable("c", "z"))
        .selection_group()
        .on_copy(list_pieces);
  });
  window.drag(window.at("a", 0), window.at("b", 1));
  EXPECT_EQ(window.copy(), "row/a=x;b=y;c=;");
  // Ends before b's first character, so all the selected text lies in the row and the row's
  // handler answers, not the column's.
  window.drag(window.at("a", 0), window.at("b", 0));
  EXPECT_EQ(window.copy(), "inner");
  window.drag(window.at("b", 0), window.at("c", 0));
  EXPECT_EQ(window.copy(), "y");
}

TEST(Selection, TheMenuOffersTheSelectionOrElseTheWordAsItWasThen) {
  Selecting<Page> window(page_view);
  const auto copy_by_menu = [&](Point point) {
    window.runtime.handle(
        weft::runtime::host_event::ButtonPressed{{el::Button::Kind::Secondary}, point});
    window.runtime.handle(
        weft::runtime::host_event::ButtonReleased{{el::Button::Kind::Secondary}, point});
    EXPECT_EQ(window.part<HostOutbox>().popups().size(), 1);
    // Flips the case of c's first letter while the menu is open. The first call leaves "Four
    // five"; the second is offered "Four" and turns it back to "four" before the pick, yet must
    // still copy "Four".
    window.update([](Page& page) { page.third[0] ^= 0x20; });
    EXPECT_TRUE(weft::runtime::ToolEdge(window.runtime).pick_popup("copy"));
    window.frame();
    return window.take_clipboard();
  };
  window.drag(window.at("a", 4), window.at("b", 2));
  // This click lies inside the selection, so the menu offers all of it. The next lies outside and
  // gets the word under it.
  EXPECT_EQ(copy_by_menu(window.at("a", 5)), "two\tth");
  EXPECT_EQ(copy_by_menu(window.at("c", 1)), "Four");
}

TEST(Links, AreHoveredPressedAndActivatedOnlyOnTheirOwnGlyphs) {
  using Calls = std::vector<std::string>;
  Selecting<Calls> window([](const Calls&) {
    return el::column(
        selectable("t", "see this or that")
            .w(300)
            .align(el::Align::Center)
            .links({{4, 8, "first"}, {12, 16, "second"}})
            .focusable()
            .on_link([](Calls& calls, const std::string& to) { calls.push_back(to); }));
  });
  const auto states = [&] { return window.part<TextLinks>().states(window.index("t")); };
  // Byte 13 is in "that", the second link, hence index 1.
  window.move_to(window.at("t", 13));
  EXPECT_EQ(states().hovered, 1u);
  EXPECT_FALSE(states().pressed);
  window.hold(window.at("t", 13));
  EXPECT_EQ(states().pressed, 1u);
  // The press began on the other link, and the click after it hits "or", which is in neither, so
  // nothing is activated.
  window.release(window.at("t", 5));
  window.click(window.at("t", 9));
  EXPECT_THAT(window.state, IsEmpty());

  window.click(window.at("t", 5));
  window.key(Key::Tab, kShift);
  window.key(Key::Enter);
  EXPECT_THAT(window.state, ElementsAre("first", "second"));
}

TEST(Highlights, AKeyNamesTheBoxAroundAllOfItsRanges) {
  Selecting<int> window([](const int&) {
    const auto marked = [](std::string key) -> El {
      return el::text("a hit")
          .key(std::move(key))
          .highlights({{.start = 2, .end = 5, .key = "hit"}});
    };
    return el::column(el::row(marked("x")).key("top"), el::row(marked("y")).key("bottom"));
  });
  const auto& links = window.part<TextLinks>();
  // Both texts carry the key, so the box reaches from the first to the second and is reported with
  // the first one's node. Its left edge is past 0 because "hit" starts behind "a ".
  const auto both = links.highlight_target(window.tree(), "hit");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->node, window.index("x"));
  EXPECT_GT(both->rect.x, 0);
  EXPECT_NEAR(both->rect.bottom(), window.rect("y").bottom(), 1);
  // The third argument limits the search to the element of that key, which leaves only y.
  EXPECT_EQ(links.highlight_target(window.tree(), "hit", "bottom")->node, window.index("y"));
  EXPECT_FALSE(links.highlight_target(window.tree(), "miss"));
}

TEST(Caret, IsReportedWhereItIsDrawnAndAFocusedInputEndsTheSelection) {
  struct Form {
    edit::TextEdit text;
  };
  // The marker is placed by the caret the view reads, so its x can be compared with the area
  // reported to the host. It has no motion, or it might be measured on its way there.
  Selecting<Form> window([](const Form& form, Cx& cx) {
    const auto caret = cx.caret();
    return el::column(
        selectable("t", "text"),
        el::text_input(form.text, {}).key("field").ml(30).w(80).single_line().on_edit(&Form::text),
        el::row().key("marker").absolute(caret ? caret->rect.x : 0, 100).no_motion());
  });
  window.select_all();
  window.focus("field");
  EXPECT_FALSE(window.has_selection());

  // The second text outgrows the 80 wide field, so the caret's drawn place no longer follows from
  // the text's width alone.
  for (const char* typed : {"ab", "a text that is much wider than its field"}) {
    window.type(typed);
    const Rect drawn = *window.part<HostOutbox>().ime_area();
    EXPECT_NEAR(window.rect("marker").x, drawn.x, 0.01);
    EXPECT_NEAR(window.part<Caret>().record->rect.y, drawn.y, 0.51);
    EXPECT_FALSE(window.plant<Caret>().moved(window.tree()));
  }
}

// A live text that keeps its box is shown beside the committed tree: its node keeps the view's
// text, while paint, selection and tooling read the live one, down to its layout. One that needs
// another box becomes the node's own in the commit that lays it out.
TEST(Selection, ALiveTextIsPaintedSelectedAndInspectedAsShownWhileItsNodeKeepsTheViews) {
  // The same digits in another order, which measure the same.
  const live::LiveText words("0000055555");
  // Holds `words` by reference, so `words` is declared first and outlives the window.
  Selecting<Page> window([&](const Page&) {
    return el::column(el::row(el::live_text(words).key("live").selectable())).padding(20);
  });
  words.set("0555550000");
  window.frame();
  EXPECT_EQ(window.node("live").text->content, "0000055555");
  EXPECT_EQ(window.shown_text("live"), "0555550000");
  EXPECT_EQ(window.part<PaintRecords>().glyph_count, 10U);

  // The live text starts with "05555" and the node's with "00000", so the copy shows which one was
  // read.
  window.drag(window.at("live", 0), window.at("live", 5));
  EXPECT_EQ(window.copy(), "05555");
  const std::vector<ElementInfo> elements = window.part<ElementList>().elements();
  const auto live =
      std::ranges::find(elements, std::optional<std::string>("live"), &ElementInfo::key);
  ASSERT_NE(live, elements.end());
  EXPECT_EQ(live->text, "0555550000");
  EXPECT_EQ(live->selected, "05555");

  // Taken before the set, since the eleventh digit needs a wider box and the next frame replaces
  // this one.
  const float width = window.rect("live").width;
  words.set("05555500000");
  window.frame();
  EXPECT_EQ(window.node("live").text->content, "05555500000");
  EXPECT_EQ(window.shown_text("live"), "05555500000");
  EXPECT_GT(window.rect("live").width, width);
}

}  // namespace
}  // namespace weft::runtime::test
