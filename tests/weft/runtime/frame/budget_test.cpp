#include <gmock/gmock.h>

#include "weft/runtime/frame/commit_budget.h"
#include "weft/runtime/frame/frame_step.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/scroll/scroll_state.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;
using Use = CommitBudget::Use;

struct App {};

TEST(CommitBudget, RefusesWhatAStepHasSpentAndCountsTheRefusals) {
  CommitBudget budget;
  for (const auto& [use, limit] :
       {std::pair(Use::Focus, 1), std::pair(Use::Main, 1), std::pair(Use::Windows, 4),
        std::pair(Use::Caret, 1), std::pair(Use::Paint, 4)}) {
    budget.begin_step();
    for (int spent = 0; spent < limit; ++spent) EXPECT_TRUE(budget.take(use));
    EXPECT_FALSE(budget.left(use));
    EXPECT_FALSE(budget.take(use));
    EXPECT_EQ(budget.refused(use), 1u);
    budget.begin_step();
    EXPECT_TRUE(budget.left(use) && budget.refused(use) == 0);
  }

  // Each routed action may commit once.
  budget.begin_step();
  budget.begin_action();
  EXPECT_TRUE(budget.take(Use::Route));
  EXPECT_FALSE(budget.take(Use::Route));
  budget.begin_action();
  EXPECT_TRUE(budget.take(Use::Route));
}

TEST(CommitBudget, ListsThatNeverFillKeepTheWindowAwakeForTwelveFrames) {
  CommitBudget budget;
  int awake = 0;
  while (budget.keeps_filling(true)) ++awake;
  EXPECT_EQ(awake, 12);
  EXPECT_FALSE(budget.keeps_filling(true));
  EXPECT_FALSE(budget.keeps_filling(false));
  EXPECT_TRUE(budget.keeps_filling(true));
}

// A list mounts only so much of what a jump shows in each commit, by its guess of the rows'
// heights, so a jump far into one whose rows are smaller than guessed takes more commits than a
// frame step has.
TEST(CommitBudget, AStepWindowsAListFourTimesAndLeavesTheRestToTheFramesItAsksFor) {
  Harness<App> window(
      [](const App&) {
        el::RowSource rows{20'000, [](const App&, std::size_t row) { return std::to_string(row); },
                           [](const App&, std::size_t) -> El { return el::row().h(35); }};
        return el::column(el::column().growth().virtualize(100).virtual_rows(rows))
            .key("pane")
            .scroll_y();
      },
      {}, {.viewport = {200, 400}});
  window.settle();
  const CommitBudget& budget = window.part<CommitBudget>();
  const CommitLedger& ledger = window.part<CommitLedger>();

  const std::uint64_t applies = ledger.applies;
  window.runtime.update([](App&, Tx& tx) { tx.scroll({.key = "pane", .y = 35'000}); });
  EXPECT_TRUE(window.frame(0));
  EXPECT_EQ(budget.spent(Use::Windows), 4u);
  EXPECT_GE(budget.refused(Use::Windows), 1u);
  EXPECT_EQ(ledger.applies - applies, 1 + budget.spent(Use::Windows));
  EXPECT_TRUE(window.part<FrameStep>().anim_sources().has(AnimReason::VirtualFill));

  EXPECT_GT(window.settle(), 1);
  EXPECT_EQ(window.scroll("pane").y.offset, 35'000);
  EXPECT_FALSE(window.part<ScrollModel>().any_wants_window());
}

}  // namespace
}  // namespace weft::runtime::test
