/*
 * Checks how interactions are named, timed, judged and summed up, and which keyed subtrees a
 * commit rebuilt. The tracker tests use Fixture, which serves as both clock and sampler, so time
 * moves only when a test moves it. A frame goes through frame_begins, noted and built; its
 * interaction is then closed by finish, by the next frame_begins, or, once handed to
 * await_present, by a presentation time. Closed interactions also count towards the roll-ups that
 * roll passes to the sending callback.
 */
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "weft/tooling/interaction/names.h"
#include "weft/tooling/interaction/rebuilt.h"
#include "weft/tooling/interaction/rollup.h"
#include "weft/tooling/interaction/tracker.h"

namespace weft::tooling::interaction {
namespace {

using ::testing::ElementsAre;

std::string normalized(std::string_view path, std::size_t keep) {
  std::string out;
  names::normalize(path, keep, out);
  return out;
}

TEST(InteractionNames, KeepStableShapesOfKeyPaths) {
  // Digit runs become "*", but a long mix such as k9x27mq4zt collapses to a single "*". Segments
  // that are empty or start with "#" are dropped, and one containing white space becomes "~", the
  // no-break space included. The two bytes of "é" give one "_". Of too many segments the last
  // `keep` remain, and the 40-letter segment is cut to 32.
  const std::tuple<std::string_view, std::size_t, std::string_view> cases[] = {
      {"sidebar/row-42/label", 4, "sidebar/row-*/label"},
      {"list/#3/item 7", 4, "list/~"},
      {"user/k9x27mq4zt/avatar", 4, "user/*/avatar"},
      {"a1b2", 4, "a*b*"},
      {"éclair", 4, "_clair"},
      {"a/b/c/d", 3, "b/c/d"},
      {"//#x/#y/", 3, ""},
      {"tab\tname/x:y.z_w", 4, "~/x:y.z_w"},
      {"a12b", 4, "a*b"},
      {std::string_view("abcdefghijklmnopqrstuvwxyzabcdefghijklmn"), 4,
       "abcdefghijklmnopqrstuvwxyzabcdef"},
      {"x\u00a0y", 4, "~"},
  };
  for (const auto& [path, keep, shape] : cases) EXPECT_EQ(normalized(path, keep), shape) << path;
}

TEST(InteractionNames, RoutesFallBackToRootAndMarkModals) {
  names::Names names;
  EXPECT_EQ(names.route(std::nullopt, std::nullopt).view(), "root");
  EXPECT_EQ(names.route("#a//#b", std::nullopt).view(), "root");
  // The route keeps the last three segments of its path, the modal only its last one.
  EXPECT_EQ(names.route("app/main/pane/list", "dialogs/confirm-3").view(),
            "main/pane/list+modal:confirm-*");
  // "#hidden" normalizes to nothing, so "*" stands in and the modal still shows.
  EXPECT_EQ(names.route(std::nullopt, "#hidden").view(), "root+modal:*");
  // Interning hands out the one shared text.
  const Name first = names.control("a/b/row-1");
  const Name second = names.control("a/b/row-2");
  // Both paths take the shape "a/b/row-*", so rows that differ only by number share one entry.
  EXPECT_EQ(first.text, second.text);
  EXPECT_EQ(first.hash, second.hash);
  EXPECT_NE(names.fixed("window").hash, first.hash);
}

TEST(InteractionRollup, BucketsPercentilesAndCounts) {
  // Buckets start at 0.1 ms and grow by a factor of 1.15: 0.114 is still below 0.115, 0.116 is
  // past it. 20 ms lies between 1.15^37 (176) and 1.15^38 (203) tenths of a millisecond, hence 37.
  // NaN and negative times go to bucket 0.
  const std::pair<double, std::size_t> buckets[] = {{0.05, 0}, {0.1, 0},  {0.114, 0}, {0.116, 1},
                                                    {20, 37},  {700, 63}, {NAN, 0},   {-1, 0}};
  for (const auto& [ms, bucket] : buckets) EXPECT_EQ(rollup::bucket_of(ms), bucket) << ms;

  names::Names names;
  const Name route = names.fixed("root"), control = names.fixed("button");
  rollup::Rollup rollup;
  // Calls with the same route, control and action add up in one roll. The two flags mark a slow
  // interaction and one that waited for the scheduler.
  rollup.add(route, control, "on_press", false, false, 20);
  rollup.add(route, control, "on_press", true, false, 30);
  // The NaN still counts as an interaction but must not spoil the maximum, which stays 30.
  rollup.add(route, control, "on_press", false, true, NAN);
  rollup.add(route, control, "on_hover", false, false, 1);
  auto rolls = rollup.drain();
  EXPECT_TRUE(rollup.empty());
  ASSERT_EQ(rolls.size(), 2u);
  // The order of drained rolls is not relied on.
  const auto& press = rolls[0].action == "on_press" ? rolls[0] : rolls[1];
  EXPECT_EQ(press.count, 3u);
  EXPECT_EQ(press.slow, 1u);
  EXPECT_EQ(press.scheduler_wait, 1u);
  EXPECT_EQ(press.max_ms, 30);

  // The only sample is in bucket 37, so every percentile gives that bucket's lower edge, about
  // 17.6 ms.
  rollup::Roll one{.max_ms = 20, .count = 1};
  one.buckets[37] = 1;
  EXPECT_NEAR(rollup::percentile(one, 0.5), 0.1 * std::pow(1.15, 37), 1e-9);
  EXPECT_NEAR(rollup::percentile(one, 0.98), 17.6, 0.05);
  // The result is capped by the maximum: 17.6 comes out as 10.
  one.max_ms = 10;
  EXPECT_EQ(rollup::percentile(one, 0.5), 10);
  // With no samples there is no bucket to find, and the maximum is returned.
  const rollup::Roll none{.max_ms = 4};
  EXPECT_EQ(rollup::percentile(none, 0.5), 4);
  EXPECT_EQ(rollup::percentile(none, 0.98), 4);
}

TEST(InteractionTracker, ThresholdSetting) {
  // Unset, zero, negative and non-numeric settings fall back to one frame at 60 Hz, about 16.67
  // ms. Spaces around a number are ignored, and a tiny positive value is taken as it is.
  const std::pair<std::optional<std::string_view>, double> cases[] = {
      {std::nullopt, 1000.0 / 60}, {"0", 1000.0 / 60}, {"-5", 1000.0 / 60},
      {"fast", 1000.0 / 60},       {" 25 ", 25},       {"0.001", 0.001}};
  for (const auto& [setting, ms] : cases) EXPECT_EQ(slow_threshold_of(setting), ms);
}

TEST(InteractionTracker, ClassifiesCauses) {
  const auto stacks = [](std::uint32_t samples, std::uint32_t waiting,
                         std::optional<double> share = std::nullopt) {
    return std::optional(Stacks{.share = share, .samples = samples, .waiting = waiting});
  };
  struct Case {
    std::optional<Stacks> stacks;
    std::optional<double> ratio;
    bool overloaded;
    Cause cause;
  };
  // Samples that mostly wait (2 of 3) mean blocked. A low share of 0.2 means a wait for the
  // scheduler even on a machine that isn't overloaded, while 0.6 means CPU even on one that is.
  // With one sample and a low ratio, the overload flag decides between blocked and scheduler wait;
  // with no evidence at all it decides between CPU and scheduler wait.
  const Case cases[] = {
      {stacks(3, 2), std::nullopt, false, Cause::Blocked},
      {stacks(3, 1), 0.9, true, Cause::Cpu},
      {std::nullopt, std::nullopt, false, Cause::Cpu},
      {std::nullopt, std::nullopt, true, Cause::SchedulerWait},
      {stacks(4, 0, 0.2), std::nullopt, false, Cause::SchedulerWait},
      {stacks(1, 0), 0.2, false, Cause::Blocked},
      {stacks(1, 0), 0.2, true, Cause::SchedulerWait},
      {stacks(2, 0, 0.6), std::nullopt, true, Cause::Cpu},
  };
  for (const Case& c : cases) EXPECT_EQ(classify(c.stacks, c.ratio, c.overloaded), c.cause);
}

/// A clock that the test moves, and a sampler that hands out what the test gives it.
struct Fixture : Clock, Sampler {
  double now() const override { return time; }
  double thread_cpu_ms() const override { return cpu; }
  bool overloaded() const override { return busy; }
  void arm() override { ++armed; }
  // Stacks are handed out once; a later frame gets none unless the test sets them again.
  std::optional<Stacks> disarm() override { return std::exchange(next_stacks, std::nullopt); }
  void hurry() override {}

  // Time is in seconds, CPU time in milliseconds.
  double time = 100, cpu = 0;
  bool busy = false;
  int armed = 0;
  std::optional<Stacks> next_stacks;
  std::vector<std::vector<rollup::Roll>> sent;
  // Declared last because it holds references to this fixture and its callback fills `sent`; the
  // members above are thus constructed before it and destroyed after it.
  Tracker tracker{
      *this, this,
      [this](std::vector<rollup::Roll> rolls, double, double) { sent.push_back(std::move(rolls)); },
      1000.0 / 60};

  Note note(std::string_view control, std::string_view action, std::uint8_t weight) {
    // Names come from the tracker's own table, so they match the ones it keeps.
    return {tracker.names().route(std::nullopt, std::nullopt), tracker.names().control(control),
            action, weight};
  }

  /// One frame whose actions are noted `work_ms` apart, presented `present_ms` after it built.
  std::optional<Finished> interaction(std::vector<Note> notes, double work_ms, double present_ms,
                                      std::optional<double> input = std::nullopt) {
    tracker.frame_begins(true);
    const double start = time;
    // The notes share one start and carry 0.001 s of handler time each; the clock moves only after
    // the last of them.
    for (Note& each : notes) tracker.noted(std::move(each), input, start, 0.001);
    time += work_ms / 1000;
    tracker.built(2, 10);
    const double encoded = time;
    time += present_ms / 1000;
    return tracker.finish(encoded, time);
  }
};

TEST(InteractionTracker, SlowOnlyPastTheThresholdAndQueuedWhenTheWorkWasQuick) {
  Fixture f;
  // 10 + 6.6 = 16.6 ms stays under the threshold of 16.67 ms, and 10 + 6.7 = 16.7 ms passes it.
  // Since the 10 ms of work alone would have been in time, the cause is queued.
  const auto quick = f.interaction({f.note("a", "on_press", 3)}, 10, 6.6);
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->cause);
  EXPECT_FALSE(quick->report);
  const auto late = f.interaction({f.note("a", "on_press", 3)}, 10, 6.7);
  EXPECT_EQ(late->cause, Cause::Queued);
  EXPECT_TRUE(late->report);
  // A breach is remembered for the control it happened on, not for others.
  EXPECT_TRUE(f.tracker.breached(f.note("a", "on_press", 3)));
  EXPECT_FALSE(f.tracker.breached(f.note("b", "on_press", 3)));
}

TEST(InteractionTracker, NamesAFrameAfterItsHeaviestAction) {
  Fixture f;
  // The press comes second but weighs 3 against 1, so it names the frame.
  auto named = f.interaction({f.note("row", "on_hover", 1), f.note("button", "on_press", 3)}, 1, 1);
  EXPECT_EQ(named->timed.note.action, "on_press");
  EXPECT_EQ(named->timed.note.control.view(), "button");
  // At equal weight the action noted first keeps the name.
  named = f.interaction({f.note("first", "on_press", 3), f.note("second", "on_press", 3)}, 1, 1);
  EXPECT_EQ(named->timed.note.control.view(), "first");
  // Handler times add up over both notes, 1 ms each.
  EXPECT_NEAR(named->timed.handler_ms, 2, 1e-9);
}

TEST(InteractionTracker, InputNeverStartsAfterTheHandlingDid) {
  Fixture f;
  // An input stamped later than its handling is moved back to the start, so the wait before it
  // can't be negative.
  const double later = f.time + 5;
  const auto finished = f.interaction({f.note("a", "on_press", 3)}, 1, 1, later);
  EXPECT_EQ(finished->timed.input, finished->timed.started);
  const double earlier = f.time - 0.5;
  EXPECT_EQ(f.interaction({f.note("a", "on_press", 3)}, 1, 1, earlier)->timed.input, earlier);
}

TEST(InteractionTracker, ReportsTenSlowInteractionsASecondAndCountsTheRest) {
  Fixture f;
  std::vector<bool> reported;
  // A round takes 20 ms plus a pause of 10 ms, so the eleven fit in about a third of a second and
  // only the last goes over the limit.
  for (int i = 0; i < 11; ++i) {
    reported.push_back(f.interaction({f.note("a", "on_press", 3)}, 20, 0)->report);
    f.time += 0.01;
  }
  EXPECT_EQ(std::ranges::count(reported, true), 10);
  EXPECT_FALSE(reported.back());
  // Moves past the second in which the ten were reported, which makes room again.
  f.time += 1;
  EXPECT_TRUE(f.interaction({f.note("a", "on_press", 3)}, 20, 0)->report);
  // Passing true sends without waiting for the interval. All 12 are counted, the unreported one
  // included.
  f.tracker.roll(true);
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0][0].count, 12u);
  EXPECT_EQ(f.sent[0][0].slow, 12u);
}

TEST(InteractionTracker, SchedulerWaitCountsApartAndBreachesNothing) {
  Fixture f;
  // With the machine busy and 3 ms of CPU in 30 ms of work, the delay is blamed on the scheduler.
  // It goes into scheduler_wait rather than slow, and the control isn't marked as breached.
  f.busy = true;
  f.cpu = 0;
  f.tracker.frame_begins(true);
  f.tracker.noted(f.note("a", "on_press", 3), std::nullopt, f.time, 0.02);
  f.time += 0.03;
  f.cpu = 3;  // 3 ms of CPU in 30 ms of work
  f.tracker.built(0, 1);
  const auto finished = f.tracker.finish(f.time, std::nullopt);
  EXPECT_EQ(finished->cause, Cause::SchedulerWait);
  EXPECT_EQ(finished->timed.cpu_ms, 3);
  EXPECT_FALSE(f.tracker.breached(f.note("a", "on_press", 3)));
  // Passing false sends only when the interval is over: nothing yet, but a minute later the roll
  // goes out.
  f.tracker.roll(false);
  EXPECT_TRUE(f.sent.empty());
  f.time += 60;
  f.tracker.roll(false);
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0][0].scheduler_wait, 1u);
  EXPECT_EQ(f.sent[0][0].slow, 0u);
}

TEST(InteractionTracker, ReportsASlowFrameOnlyWithNoInteractionAndWithSamples) {
  Fixture f;
  const auto frame = [&](double ms, bool sampled) {
    f.tracker.frame_begins(false);
    if (sampled) f.next_stacks = Stacks{.samples = 2, .waiting = 0};
    f.time += ms / 1000;
    return f.tracker.built(0, 7);
  };
  // A frame is reported only if it is both slow and sampled: 30 ms without samples and 10 ms with
  // them give nothing.
  EXPECT_FALSE(frame(30, false));
  EXPECT_FALSE(frame(10, true));
  const auto slow = frame(30, true);
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->nodes, 7u);
  EXPECT_NEAR(slow->built - slow->start, 0.03, 1e-9);
  // Its work belongs to the interaction.
  f.tracker.frame_begins(true);
  f.tracker.noted(f.note("a", "on_press", 3), std::nullopt, f.time, 0);
  f.next_stacks = Stacks{.samples = 2};
  f.time += 0.03;
  EXPECT_FALSE(f.tracker.built(0, 7));
}

TEST(InteractionTracker, TheNextFrameClosesABuiltInteractionAndCountsCommits) {
  Fixture f;
  f.tracker.frame_begins(true);
  // This commit comes before the interaction is noted, so it isn't counted as one of its commits,
  // and its Route reason must not appear.
  f.tracker.committed(CommitWhy().add(runtime::CommitReason::Route));
  f.tracker.noted(f.note("a", "key", 3), std::nullopt, f.time, 0);
  f.tracker.committed(CommitWhy().add(runtime::CommitReason::Input));
  add_phase_time(FramePhase::View, 4);
  f.time += 0.002;
  // The first argument is the shaped count, the second the node count.
  f.tracker.built(3, 9);
  EXPECT_FALSE(phase_sums().interaction_active);
  // Building ended the interaction, so these 100 ms are left out and its View time stays 4.
  add_phase_time(FramePhase::View, 100);
  f.time += 0.5;
  // No encode time was ever given, so the built time serves as one.
  const auto closed = f.tracker.frame_begins(false);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->timed.commits, 1u);
  EXPECT_TRUE(closed->timed.why.has(runtime::CommitReason::Input));
  EXPECT_FALSE(closed->timed.why.has(runtime::CommitReason::Route));
  EXPECT_EQ(closed->timed.phases[FramePhase::View], 4);
  EXPECT_EQ(closed->timed.shaped, 3u);
  EXPECT_EQ(closed->encoded, closed->built);
  // The sampler was armed once by each of the two frame_begins calls.
  EXPECT_EQ(f.armed, 2);
}

TEST(InteractionTracker, AnInteractionWaitsForItsFrameToBeSeenAcrossLaterFrames) {
  Fixture f;
  std::vector<Finished> closed;
  // Builds one interaction with 2 ms of work and returns the instant it was built, which the calls
  // below pass on as its encode time.
  const auto built = [&](std::string_view control) {
    f.tracker.frame_begins(true);
    f.tracker.noted(f.note(control, "on_press", 3), std::nullopt, f.time, 0);
    f.time += 0.002;
    f.tracker.built(1, 4);
    return f.time;
  };
  // From await_present on, the interaction is filed under its sequence number and no longer closes
  // with the next frame.
  const double first = built("a");
  ASSERT_TRUE(f.tracker.await_present(7, first, closed));
  EXPECT_FALSE(f.tracker.frame_begins(false)) << "the next frame closed what waits to be seen";
  const double second = built("b");
  ASSERT_TRUE(f.tracker.await_present(8, second, closed));
  EXPECT_FALSE(f.tracker.await_present(9, second, closed)) << "nothing was built";
  EXPECT_TRUE(closed.empty());

  // Seen 30 ms after it was handed over: slow, though its work was quick.
  f.tracker.presented(7, first + 0.03, closed);
  ASSERT_EQ(closed.size(), 1);
  EXPECT_EQ(closed[0].sequence, 7u);
  EXPECT_EQ(closed[0].timed.note.control.view(), "a");
  EXPECT_DOUBLE_EQ(closed[0].presented, first + 0.03);
  EXPECT_EQ(closed[0].cause, Cause::Queued);
  // A later frame's time closes an earlier one that was never told of, as unseen.
  const double third = built("c");
  ASSERT_TRUE(f.tracker.await_present(9, third, closed));
  // Sequence 8 is older than 9 and still waiting, so it closes first, with its encode time as its
  // presentation time.
  f.tracker.presented(9, third + 0.001, closed);
  ASSERT_EQ(closed.size(), 3);
  EXPECT_EQ(closed[1].timed.note.control.view(), "b");
  EXPECT_DOUBLE_EQ(closed[1].presented, closed[1].encoded);
  EXPECT_DOUBLE_EQ(closed[2].presented, third + 0.001);

  // A display keeps a few frames at most; one waited for longer is closed as unseen.
  closed.clear();
  // Of the five frames 10 to 14, the fifth pushes out the oldest, 10. Four remain for
  // close_awaiting, which makes five closed.
  for (std::uint64_t sequence = 10; sequence < 15; ++sequence)
    ASSERT_TRUE(f.tracker.await_present(sequence, built("d"), closed));
  ASSERT_EQ(closed.size(), 1);
  EXPECT_EQ(closed[0].sequence, 10u);
  f.tracker.close_awaiting(closed);
  EXPECT_EQ(closed.size(), 5);
}

/// An arena of `keyed` nodes under one unkeyed root: each entry is (parent, keyed).
std::vector<ArenaNode> arena(std::initializer_list<std::pair<int, bool>> nodes) {
  // The root is node 0, so the first entry given is node 1, and parents are named by these
  // indexes.
  std::vector<ArenaNode> made{{std::nullopt, false}};
  for (const auto& [parent, keyed] : nodes) made.push_back({std::uint64_t(parent), keyed});
  return made;
}

using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Runs are pairs of first index and length. A keyed subtree is left out when a keyed child holds
// at least nine tenths of its rebuilt nodes, because the child then says the same thing more
// precisely.
TEST(RebuiltSubtrees, ReportTheSubtreesThatHoldTheirRebuiltNodes) {
  // 1 keyed parent; 2 its keyed child; 3…10 below the child, 11 below the parent only.
  std::vector<ArenaNode> nested = arena({{0, true}, {1, true}});
  // Node 2 together with these eight counts 9.
  for (int i = 0; i < 8; ++i) nested.push_back({2, false});
  nested.push_back({1, false});
  // Everything but the root rebuilt: the parent counts 11, its child 9 of them: both reported.
  EXPECT_THAT(rebuilt_subtrees(nested, Runs{{1, 11}}),
              ElementsAre(std::pair<std::uint64_t, std::uint64_t>{1, 11},
                          std::pair<std::uint64_t, std::uint64_t>{2, 9}));
  // Without node 11 the parent has 10 and the child 9: 9.0 is not above 9, only the child.
  EXPECT_THAT(rebuilt_subtrees(nested, Runs{{1, 10}}),
              ElementsAre(std::pair<std::uint64_t, std::uint64_t>{2, 9}));
  // Without node 3 too: 8 of 10 lie in the child, so both again.
  EXPECT_THAT(rebuilt_subtrees(nested, Runs{{1, 2}, {4, 8}}),
              ElementsAre(std::pair<std::uint64_t, std::uint64_t>{1, 10},
                          std::pair<std::uint64_t, std::uint64_t>{2, 8}));

  // Four sibling subtrees of 5, 7, 7 and 2 nodes: the 7s in arena order, then the 5.
  std::vector<ArenaNode> siblings{{std::nullopt, false}};
  // The subtrees start at nodes 1, 6, 13 and 20, for 22 nodes in total. The one of 2 nodes, which
  // is reported on its own further down, drops out behind the three larger ones.
  for (const int size : {5, 7, 7, 2}) {
    const auto top = siblings.size();
    siblings.push_back({0, true});
    for (int i = 1; i < size; ++i) siblings.push_back({top, false});
  }
  const Runs all{{0, siblings.size()}};
  EXPECT_THAT(rebuilt_subtrees(siblings, all),
              ElementsAre(std::pair<std::uint64_t, std::uint64_t>{6, 7},
                          std::pair<std::uint64_t, std::uint64_t>{13, 7},
                          std::pair<std::uint64_t, std::uint64_t>{1, 5}));
  // Nothing committed, nothing rebuilt; runs past the end are cut and runs beyond it ignored.
  EXPECT_TRUE(rebuilt_subtrees(siblings, Runs{}).empty());
  // The run from 20 is cut to nodes 20 and 21.
  EXPECT_THAT(rebuilt_subtrees(siblings, Runs{{20, 100}, {500, 3}}),
              ElementsAre(std::pair<std::uint64_t, std::uint64_t>{20, 2}));
  // 3 from the first run, 2 from the cut one, and none from the run past the end or the empty one.
  EXPECT_EQ(reused_count(Runs{{0, 3}, {20, 100}, {500, 3}, {4, 0}}, 22), 5u);
  // Unkeyed nodes are never reported.
  EXPECT_TRUE(rebuilt_subtrees(arena({{0, false}, {1, false}}), Runs{{0, 3}}).empty());
}

TEST(RebuiltSubtrees, ACommitRebuildsWhatItDidNotReuse) {
  // Nodes 0 to 2 and 5 to 6 are reused, which leaves 3 to 4 and 7 to 11. The run at 40 lies past
  // the end, and the empty run at 9 must not split the last gap.
  EXPECT_EQ(outside(Runs{{0, 3}, {5, 2}, {40, 3}, {9, 0}}, 12), (Runs{{3, 2}, {7, 5}}));
  EXPECT_EQ(outside(Runs{{0, 12}}, 12), Runs{});
  // With nothing reused, the whole arena counts as rebuilt.
  EXPECT_EQ(outside(Runs{}, 4), (Runs{{0, 4}}));
  EXPECT_EQ(run_total(Runs{{3, 2}, {7, 5}}), 7u);
  EXPECT_EQ(run_total(Runs{}), 0u);
}

}  // namespace
}  // namespace weft::tooling::interaction
