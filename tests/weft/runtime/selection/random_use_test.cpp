// Random input and state changes over a view with most of what the runtime can do. It is there for
// the sanitizers, and for the invariants that hold after any frame.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "selecting.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/motion/motion_state.h"
#include "weft/runtime/pointer/host_replies.h"
#include "weft/runtime/pointer/wheel_router.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;

constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1};

// The view is built from this alone. `expanded` holds the id of the open row, not its index, or -1
// when none is open. Row 0 starts out open, because ids begin at 0.
struct Board {
  std::vector<int> ids;
  int next_id = 0;
  int expanded = 0;
  std::string note = "a note";
  edit::TextEdit draft;
  bool banner = false;
  bool dialog = false;
  bool reduced = false;
  bool sticks = false;
};

El board_row(const Board& board, std::size_t index) {
  const int id = board.ids.at(index);
  const std::string name = std::to_string(id);
  El header =
      el::row(selectable("id", "row " + name), selectable("note", board.note).word_fade(0.1f))
          .key("header")
          .gap(6)
          .fill(kGrey)
          .hover(kGrey)
          .sticky()
          .on_press([id](Board& state, Tx& tx) {
            // A press on the open row closes it. No id equals -1, since they start at 0 and only
            // count up.
            state.expanded = state.expanded == id ? -1 : id;
            tx.keep(std::to_string(id) + "/header");
          });
  El row = el::column(std::move(header)).row_growth({});
  if (board.expanded != id) return row;
  // Only the open row gets these children. Bytes 4 to 7 are "the", and following that link opens
  // the dialog.
  row.child(selectable("body", "see the link\nand more")
                .h(140)
                .links({{4, 7, "somewhere"}})
                .on_link([](Board& state) { state.dialog = true; }));
  return row.child(el::row().key("mark").size(9, 9).fill(kGrey).flight_key("mark"));
}

El board_view(const Board& board, Cx& cx) {
  cx.reduced_motion = board.reduced;
  // Rows are keyed by id and not by index, so a row stays itself when an insert, an erase or a
  // swap moves it. That needs ids without duplicates, which next_id provides.
  El rows = el::column().key("rows").growth().virtualize(20).virtual_rows(
      {.count = board.ids.size(),
       .key = [](const Board& state,
                 std::size_t index) { return std::to_string(state.ids.at(index)); },
       .build = board_row});
  El root = el::column().w_full().h_full().selection_group().on_selection_change([](Board&) {});
  if (board.banner) root.child(el::row().h(15).fill(kGrey).rotate(0.1f).hit());
  root.child(el::row(selectable("title", "title " + board.note)));
  root.child(
      el::column(std::move(rows)).key("view").h(200).scroll_y().stick_to_bottom(board.sticks));
  root.child(el::text_input(board.draft, {}).key("draft").w(200).on_edit(&Board::draft));
  if (!board.dialog) return root;
  return root.child(el::column(selectable("question", "really?").focusable())
                        .key("dialog")
                        .fill(kGrey)
                        .anchored("title", el::Side::Below, el::Align::Start, 4)
                        .modal([](Board& state) { state.dialog = false; }));
}

class RandomUser {
 public:
  explicit RandomUser(unsigned seed) : random_(seed), window_(board_view) {
    window_.update([](Board& board) {
      board.ids.resize(120);
      std::iota(board.ids.begin(), board.ids.end(), 0);
      board.next_id = 120;
    });
  }

  // Frames are drawn as steps of their own, so several inputs and state changes can meet in one
  // frame.
  void act() {
    PointerRouter& pointer = window_.runtime.pointer();
    switch (below(14)) {
      case 0:
      case 1:
      // The point is kept, so later presses, clicks and wheel notches land where the pointer last
      // moved. Downs and ups are drawn separately, which gives presses without a release and the
      // reverse.
      case 2: return pointer.pointer_move(point_ = {coordinate(160), coordinate(290)});
      case 3: return pointer.pointer_down(point_);
      case 4: return pointer.pointer_up(point_);
      case 5: return secondary_click();
      case 6: return wheel();
      case 7: return key();
      case 8: return below(4) == 0 ? pointer.cancel_pointer() : window_.click(point_);
      case 9:
      case 10: return window_.runtime.update([this](Board& board, Tx& tx) { change(board, tx); });
      case 11: return below(8) == 0 ? window_.resize({300 + coordinate(100), 300}) : frame();
      default: return frame();
    }
  }

  // The random steps may end with a button down, so the pointer is cancelled before anything can
  // settle. The counts are compared only at rest, when every node must be live and each row in the
  // list's window has one growth.
  void finish() {
    window_.runtime.pointer().cancel_pointer();
    frame();
    window_.settle();
    const NodeTree& tree = window_.tree();
    const MotionState& motion = window_.part<MotionState>();
    EXPECT_EQ(tree.size(), tree.live_count());
    EXPECT_EQ(motion.grows.size(),
              window_.part<ScrollModel>().lists.begin()->second.rows.window().size());
    EXPECT_LE(motion.reveal_states.size(), motion.grows.size());
  }

 private:
  std::size_t below(std::size_t limit) { return random_() % limit; }
  // Whole numbers from -5 to limit - 6: a limit of 160 gives -5 to 154, so some points fall just
  // outside the window.
  float coordinate(std::size_t limit) { return static_cast<float>(below(limit)) - 5; }

  // About one frame in ten takes a long step of 0.3. A failed ASSERT leaves only this function, so
  // the test's loops look at HasFailure() to stop.
  void frame() {
    window_.frame(below(10) == 0 ? 0.3 : kFrame);
    const NodeTree& tree = window_.tree();
    for (const Node& node : tree.nodes()) {
      const auto* presented = window_.part<weft_motion::Scene>().presented(node.id);
      ASSERT_TRUE(presented) << node.path.view();
      // The sum is finite only if both parts are: a NaN or an infinity carries over, and opposite
      // infinities add up to NaN.
      ASSERT_TRUE(std::isfinite(presented->origin.x + presented->origin.y)) << node.path.view();
    }
    for (const SelectionRange& range : window_.part<SelectionModel>().ranges()) {
      ASSERT_TRUE(tree[range.node].is_selectable());
      ASSERT_LE(range.end, tree[range.node].text->content.size());
    }
  }

  void secondary_click() {
    window_.runtime.pointer().button_down({el::Button::Kind::Secondary}, point_);
    window_.runtime.pointer().button_up({el::Button::Kind::Secondary}, point_);
    if (window_.part<HostReplies>().take_popup()) window_.part<HostReplies>().cancel_popups();
  }

  void wheel() {
    el::Wheel notch;
    notch.point = point_;
    notch.delta = {0, coordinate(1200) - 600};
    window_.part<WheelRouter>().wheel_event(notch);
  }

  void key() {
    const KeyEvent keys[] = {{Key::command('a'), kCmd},
                             {Key::command('c'), kCmd},
                             {Key::typed("é")},
                             {Key::Tab},
                             {Key::Tab, kShift},
                             {Key::Enter},
                             {Key::Escape},
                             {Key::Escape},
                             {Key::PageDown}};
    window_.runtime.keyboard().queue_key(keys[below(std::size(keys))]);
  }

  // An insert or erase invalidates `place`, so each case uses it once and `name` is copied
  // beforehand. The list must not be empty here, as below() divides by its size.
  void change(Board& board, Tx& tx) {
    const auto place = board.ids.begin() + static_cast<std::ptrdiff_t>(below(board.ids.size()));
    const std::string name = std::to_string(*place);
    switch (below(14)) {
      case 0: board.ids.insert(place, board.next_id++); break;
      case 1: board.ids.insert(board.ids.end(), {board.next_id++, board.next_id++}); break;
      // Drops at most two ids from the end. With 120 ids the third last is index 117, so a place
      // of 50 erases 118 and 119, a place of 118 only 119, and a place of 119 nothing.
      case 2: board.ids.erase(std::max(place, board.ids.end() - 3) + 1, board.ids.end()); break;
      case 3: std::iter_swap(place, board.ids.begin()); break;
      // Grows from 6 bytes to 11, 16 and 21, then falls back to one character of two bytes, which
      // can leave a selection in it too long.
      case 4: board.note = board.note.size() > 20 ? "ü" : board.note + " more"; break;
      case 5: board.banner = !board.banner; break;
      case 6: board.dialog = below(3) == 0; break;
      case 7: board.reduced = below(4) == 0; break;
      case 8: board.sticks = !board.sticks; break;
      case 9: tx.select_element(name); break;
      // Start and end are drawn apart, so the range may be empty, reversed or past the end of the
      // note.
      case 10: tx.select_range(name + "/note", below(4), below(30)); break;
      case 11: tx.reveal(el::ScrollReveal{.key = name, .smooth = below(2) == 0}); break;
      case 12: tx.instant(); [[fallthrough]];
      default: board.expanded = *place; break;
    }
  }

  // Every draw comes from this one generator, so a failing seed repeats its draws in the same
  // build.
  std::mt19937 random_;
  Selecting<Board> window_;
  Point point_;
};

// Each seed gets a fresh window. Both loops stop at the first failure, so the trace names the seed
// that broke.
TEST(RandomUse, KeepsTheRuntimeConsistentAndLetsItComeToRest) {
  for (unsigned seed = 1; seed <= 8 && !HasFailure(); ++seed) {
    SCOPED_TRACE(seed);
    RandomUser user(seed);
    for (int step = 0; step < 1000 && !HasFailure(); ++step) user.act();
    user.finish();
  }
}

}  // namespace
}  // namespace weft::runtime::test
