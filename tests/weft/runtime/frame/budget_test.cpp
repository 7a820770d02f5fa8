#include <gmock/gmock.h>

#include "weft/runtime/commit/committer.h"
#include "weft/runtime/frame/frame_step.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/scroll/layout_motion.h"
#include "weft/runtime/scroll/motion_tracks.h"
#include "weft/runtime/scroll/recommit.h"
#include "weft/runtime/scroll/reveal_targets.h"
#include "weft/runtime/scroll/revealer.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;
using Use = CommitBudget::Use;

struct App {};

El far_rows(const App&) {
  el::RowSource rows{100'000, [](const App&, std::size_t row) { return "r" + std::to_string(row); },
                     [](const App&, std::size_t) -> El { return el::row().h(35); }};
  return el::column(el::column().key("rows").growth().virtualize(35).virtual_rows(rows))
      .key("pane")
      .scroll_y();
}

/// Stands in for the committer where scrolling commits: each commit it is asked for measures the
/// first row of every list a thousand points taller and leaves the list wanting other rows, so
/// that a row found by its place is somewhere else each time.
struct RestlessCommits final : Recommit {
  explicit RestlessCommits(ScrollModel& scroll) : scroll(scroll) {}

  void recommit(CommitBudget::Ticket, bool) override {
    ++commits;
    for (auto& [path, list] : scroll.lists) {
      const std::string first = list.rows.keys().front();
      list.rows.set_height(first, list.rows.height(first) + 1000);
      list.rows.place(0, 1);
    }
  }

  ScrollModel& scroll;
  int commits = 0;
};

TEST(CommitBudget, RefusesWhatAStepHasSpentAndCountsTheRefusals) {
  CommitBudget budget;
  for (const auto& [use, limit] :
       {std::pair(Use::Focus, 1), std::pair(Use::Main, 1), std::pair(Use::Windows, 4),
        std::pair(Use::Caret, 1), std::pair(Use::Paint, 4), std::pair(Use::Reveal, 9),
        std::pair(Use::Hold, 4)}) {
    budget.begin_step();
    for (int spent = 0; spent < limit; ++spent) EXPECT_TRUE(budget.take(use));
    EXPECT_FALSE(budget.left(use));
    EXPECT_FALSE(budget.take(use));
    EXPECT_EQ(budget.refused(use), 1u);
    budget.begin_step();
    EXPECT_TRUE(budget.left(use) && budget.refused(use) == 0);
  }

  // Each routed action may commit once, and each reveal and each application of keeps has its
  // passes; the refusals add up over the step.
  for (const auto& [use, limit] :
       {std::pair(Use::Route, 1), std::pair(Use::Reveal, 9), std::pair(Use::Hold, 4)}) {
    budget.begin_step();
    for (int request = 1; request <= 2; ++request) {
      budget.begin_request(use);
      for (int spent = 0; spent < limit; ++spent) EXPECT_TRUE(budget.take(use));
      EXPECT_FALSE(budget.take(use));
      EXPECT_EQ(budget.spent(use), static_cast<std::uint32_t>(limit));
      EXPECT_EQ(budget.refused(use), static_cast<std::uint32_t>(request));
    }
  }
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

  const std::uint64_t applies = ledger.applies();
  window.runtime.update([](App&, Tx& tx) { tx.scroll({.key = "pane", .y = 35'000}); });
  EXPECT_TRUE(window.frame(0));
  EXPECT_EQ(budget.spent(Use::Windows), 4u);
  EXPECT_GE(budget.refused(Use::Windows), 1u);
  EXPECT_EQ(ledger.applies() - applies, 1 + budget.spent(Use::Windows));
  EXPECT_TRUE(window.part<FrameStep>().anim_sources().has(AnimReason::VirtualFill));

  EXPECT_GT(window.settle(), 1);
  EXPECT_EQ(window.scroll("pane").y.offset, 35'000);
  EXPECT_FALSE(window.part<ScrollModel>().any_wants_window());
}

// A row that is not mounted is approached by its estimated place, mounted, measured and approached
// again, as long as the reveal has passes.
TEST(CommitBudget, ARevealThatNeverSettlesStopsAfterNinePasses) {
  Harness<App> window(far_rows, {}, {.viewport = {200, 400}});
  window.settle();
  auto& scroll = window.plant<ScrollModel>();
  RestlessCommits restless(scroll);
  CommitBudget budget;
  Revealer revealer({window.part<CommitLedger>(), window.tree(), window.part<MotionState>(), scroll,
                     window.plant<RevealTargets>(), window.plant<ScrollHolds>(), restless, budget});

  budget.begin_step();
  revealer.reveal({"r50000"}, true);
  EXPECT_EQ(restless.commits, 9);
  EXPECT_EQ(budget.spent(Use::Reveal), 9u);
  EXPECT_EQ(budget.refused(Use::Reveal), 1u);

  revealer.reveal({"r60000"}, true);
  EXPECT_EQ(restless.commits, 18);
  EXPECT_EQ(budget.refused(Use::Reveal), 2u);

  // A glide mounts the rows where it starts with a commit of its own, once for each reveal.
  for (int reveal = 1; reveal <= 2; ++reveal) {
    revealer.reveal({.key = "r" + std::to_string(reveal * 1000), .smooth = true}, false);
    EXPECT_EQ(restless.commits, 18 + 10 * reveal);
    EXPECT_EQ(budget.spent(Use::Glide), 1u);
  }
}

// Only the budget makes the leave to commit, and a commit takes it.
template <class Committing>
concept CommitsWithoutLeave = requires(Committing& committer, el::Tx& tx) { committer.commit(tx); };
template <class Committing>
concept RecommitsWithoutLeave = requires(Committing& committer) { committer.recommit(); };
static_assert(!CommitsWithoutLeave<Committer> && !RecommitsWithoutLeave<Committer> &&
              !RecommitsWithoutLeave<Recommit>);
static_assert(!std::is_default_constructible_v<CommitBudget::Ticket> &&
              !std::is_copy_constructible_v<CommitBudget::Ticket>);

TEST(CommitBudget, GivesLeaveToCommitBetweenStepsOnly) {
  CommitBudget budget;
  budget.between_steps();
  budget.begin_step();
  EXPECT_DEATH(budget.between_steps(), "within its budget");
  EXPECT_DEATH(budget.ticket(Use::Paint), "commits nothing");
  EXPECT_TRUE(budget.ticket(Use::Main));
  EXPECT_FALSE(budget.ticket(Use::Main));
  budget.end_step();
  budget.between_steps();
}

// A kept element that a commit unmounted is scrolled back to by its row, whose row is mounted and
// measured, as long as the keeps have passes.
TEST(CommitBudget, KeepsThatNeverSettleStopAfterFourPasses) {
  Harness<App> window(far_rows, {}, {.viewport = {200, 400}});
  window.settle();
  auto& scroll = window.plant<ScrollModel>();
  RestlessCommits restless(scroll);
  CommitBudget budget;
  ScrollHolds holds({window.tree(), window.plant<PaintRecords>(), window.plant<MotionState>(),
                     scroll, window.plant<MotionTracks>(), window.plant<LayoutMotion>(),
                     window.plant<RevealTargets>(), restless, budget});
  const NodeTree& tree = window.tree();
  const KeyPath& list = tree[*tree.find_named("pane/rows")].path;
  holds.keeps.push_back({.element = list.child("r50000").child("gone"),
                         .viewport = tree[*tree.find_named("pane")].path,
                         .row = Keep::Row{list, "r50000"}});

  budget.begin_step();
  holds.apply_keeps();
  EXPECT_EQ(restless.commits, 4);
  EXPECT_EQ(budget.spent(Use::Hold), 4u);
  EXPECT_EQ(budget.refused(Use::Hold), 1u);
}

}  // namespace
}  // namespace weft::runtime::test
