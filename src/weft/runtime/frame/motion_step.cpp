/*
 * Advances the motion clock and paints, in two halves of a frame step. catch_up() runs early,
 * makes up for time slept through and lets the idle part pass; run() comes at the end, lets the
 * frame part pass, updates the scene, clears away finished exits, fades and flights, and paints.
 * The halves share motion_.clock and idle_seconds_, so catch_up() must come first. run() names
 * what still moves, while a motion that only starts later becomes a wait on the timeline, so that
 * the window can sleep until then.
 */
#include "weft/runtime/frame/motion_step.h"

#include <algorithm>
#include <utility>

#include "base/fatal.h"
#include "weft/runtime/flight/flights.h"
#include "weft/runtime/flight/text_flights.h"
#include "weft/runtime/frame/paint_reports.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/motion/motion_applier.h"
#include "weft/runtime/motion/node_clocks.h"
#include "weft/runtime/motion/unseen.h"
#include "weft/runtime/paint/help_tips.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/pointer/hover_tracker.h"
#include "weft/runtime/scroll/motion_tracks.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft_motion/scene/scene.h"
#include "weft_motion/scene/trace.h"

namespace weft::runtime {

using weft_motion::PropId;

void MotionStep::catch_up(bool rested, double idle, double frame) {
  const double rate = motion_.time_scale;
  if (const auto wait = timeline_.motion_wait) {
    const double time_left = std::max(0.0, wait->deadline - timeline_.clock());
    // Finds how far the clock must jump for the motion to start on time. At rate 1, with the
    // deadline reached, a start at 8, a clock at 5 and an interval of just 0.1, it is 2.9 behind:
    // the jump leads to 7.9 and the frame part to 8.
    const double behind = wait->start - rate * (time_left + idle + frame) - motion_.clock;
    // A window that kept animating has moved its clock step by step and must not jump.
    if (rested && behind > 0) advance_clock(behind);
    if (time_left == 0) timeline_.motion_wait.reset();
  }

  if (idle > 0) {
    const auto seconds = static_cast<float>(idle * rate);
    advance_clock(idle * rate);
    idle_seconds_ += seconds;
    // Growth and scrolling pass the idle part here and the frame part in run(), so neither part
    // may be stepped in both.
    tracks_.step_growth(seconds);
    tracks_.step_scroll(seconds);
  }
  motion_.pending_frame_part = frame * rate;
  clocks_.catch_loops_up();
}

MotionStep::Outcome MotionStep::run(double frame) {
  using enum AnimReason;
  motion_.pending_frame_part = 0;
  motion_.last_step = frame * motion_.time_scale;
  const auto seconds = static_cast<float>(motion_.last_step);
  // Covers idle and frame part together. The exchange also empties idle_seconds_ for the next
  // step.
  motion_.scroll_step_time = std::exchange(idle_seconds_, 0) + seconds;
  advance_clock(motion_.last_step);

  if (scene_.trace()) name_traced_nodes();
  drift_loops();
  cut_invisible_exits();
  const weft_motion::FrameReport report = scene_.frame();
  // A scene that only waits for a start reports movement too. It is not counted under Tracks,
  // which would keep frames coming, but goes to sleep_until() below.
  const auto delayed_start = report.moving ? scene_.store().waiting_until() : std::nullopt;
  land_group_fades(report.events);
  applier_.remove_departed_nodes();
  end_landed_flights();

  AnimSource sources;
  sources.add(Tracks, report.moving && !delayed_start);
  sources.add(Growth, tracks_.step_growth(seconds));
  sources.add(Scroll, tracks_.step_scroll(seconds)).add(Scroll, count_down_jumps());
  for (auto& [id, stack] : motion_.stacks) stack.grown = 0;
  sources.add(Reveal, age_text_reveals());

  bool more = false;
  // Watchers run ahead of the paint, so the live values they set are latched and presented in time
  // to be seen in this frame.
  if (reports_.call_scroll_watchers()) {
    more = live_.latch(live_.take_woken());
    scene_.present();
  }
  more |= paint_until_holds_rest();
  more |= reports_.report();
  // Read after painting, since these records tell of the paint just made.
  sources.add(Loop, records_.loops_active).add(ScaleSettle, records_.scale_settling);
  sources.add(Video, records_.video_playing).add(TextFlight, text_flights_.draw());
  painter_.end_frame();

  if (delayed_start) sleep_until(*delayed_start);
  if (records_.next_loop_start) sleep_until(*records_.next_loop_start);
  return {sources, more || !sources.empty()};
}

// The one place in this class that changes motion_.clock, which keeps the scene's time equal to
// it.
void MotionStep::advance_clock(double scaled_seconds) {
  motion_.clock += scaled_seconds;
  scene_.set_time(motion_.clock);
}

void MotionStep::name_traced_nodes() {
  for (const Node& node : tree_.nodes()) {
    const std::string_view name = node.extras->trace_name;
    scene_.trace_name(node.id, name.empty() ? std::nullopt : std::optional(name));
    std::optional<weft_motion::TraceNamespace> space;
    if (const auto& scope = node.cold->trace_scope) {
      space = {std::string(scope->class_name), std::string(scope->host)};
    }
    scene_.trace_namespace(node.id, space);
  }
}

// A drift is given in fractions of its element's size.
void MotionStep::drift_loops() {
  for (NodeIndex index = 0; !motion_.loops.empty() && index < tree_.size(); ++index) {
    const Node& node = tree_[index];
    const auto* loop = lookup(motion_.loops, node.id);
    if (!loop) continue;
    const auto drift = loop->offset(motion_.reduced_motion, scene_.store().node_time(node.id));
    if (!drift) continue;
    // A drift of 0.25 across an element 200 wide is an offset of 50.
    const Vec2 offset{node.local.width * drift->x, node.local.height * drift->y};
    // An unchanged offset is not set again.
    if (scene_.get<Vec2>(node.id, PropId::Offset) == offset) continue;
    scene_.set(node.id, PropId::Offset, weft_motion::SettleClass::Position, offset);
  }
}

// Unmounts leaving nodes early if they can no longer be seen. The records are looked up by node
// index, so they must be current for this tree.
void MotionStep::cut_invisible_exits() {
  if (!records_.current(tree_)) return;
  std::vector<bool> drew_nothing;
  for (NodeIndex index = tree_.live_count(); index < tree_.size(); ++index) {
    const NodeId id = tree_[index].id;
    const bool visible = records_.in_view[index] && records_.inherited[index].opacity >= 1.0f / 512;
    const bool flying = std::ranges::count(motion_.element_flights, id, &ElementFlight::id) > 0;
    if (visible || flying || !scene_.is_leaving(id)) continue;
    // Worked out only when a first candidate turns up, as most nodes are ruled out by the cheaper
    // tests above.
    if (drew_nothing.empty()) drew_nothing = nodes_that_drew_nothing(tree_, records_);
    if (index < drew_nothing.size() && drew_nothing[index]) scene_.unmount(id);
  }
}

void MotionStep::land_group_fades(std::span<const weft_motion::MotionEvent> events) {
  // Removing a track may add to the events.
  std::vector<NodeId> landed;
  for (const weft_motion::MotionEvent& event : events) {
    if (event.prop == PropId::GroupRest) landed.push_back(event.node);
  }
  for (NodeId id : landed) {
    // An event may be out of date: the node can be gone, or a new fade may have begun on it. A
    // second event for the same node is skipped too, since the first has erased its entry.
    const auto index = tree_.index_of(id);
    if (!index || !motion_.groups_to_rest.contains(id) ||
        scene_.store().is_animating(id, PropId::GroupRest)) {
      continue;
    }
    motion_.groups_to_rest.erase(id);
    scene_.remove_track(id, PropId::GroupRest);
  }
}

void MotionStep::end_landed_flights() {
  const std::size_t landed =
      std::erase_if(motion_.element_flights, [&](const ElementFlight& flight) {
        // A flight ends once its travel track is gone and its element is not leaving. Layers are
        // put in order again only if at least one ended.
        return !scene_.has_track(flight.id, PropId::Travel) && !scene_.is_leaving(flight.id);
      });
  if (landed == 0) return;
  flights_.keep_launches();
  applier_.reorder_layers();
}

bool MotionStep::count_down_jumps() {
  bool moving = false;
  for (auto& [id, state] : scroll_.states) {
    // The count reaches zero without asking for another frame: 2 becomes 1 and counts as moving, 1
    // becomes 0 and does not.
    if (state.jump_frames > 0) moving |= --state.jump_frames > 0;
  }
  return moving;
}

bool MotionStep::age_text_reveals() {
  bool moving = false;
  for (auto& [id, reveal] : motion_.reveal_states) {
    if (reveal.words.empty()) continue;
    // The last word decides for all. If it started at 3 and the duration is 0.5, the words are
    // dropped from node time 3.5 on.
    if (scene_.store().node_time(id) - reveal.words.back().start >= reveal.duration) {
      reveal.words.clear();
    } else {
      // A node whose time stands still keeps its words but asks for no frames.
      moving |= scene_.store().node_time_scale(id) > 0;
    }
  }
  return moving;
}

// Holds correct offsets by what was painted, which makes that paint stale.
bool MotionStep::paint_until_holds_rest() {
  // The first paint is unconditional. For more, the budget is asked before follow(), so that holds
  // do not correct offsets that no paint is left to show.
  bool more = paint_once();
  while (budget_.left(CommitBudget::Use::Paint) && holds_.follow()) more |= paint_once();
  holds_.finish();
  return more;
}

bool MotionStep::paint_once() {
  // Fatal if no paint is left, so the budget must allow at least one in each step.
  base::require(budget_.take(CommitBudget::Use::Paint), "a frame step paints within its budget");
  painter_.paint();
  // Hover and help may queue actions after the paint. The action loop is over by then, so a longer
  // queue asks for another frame.
  const std::size_t queued = actions_.size();
  const bool more = hover_.after_paint();
  help_.after_paint();
  present_rows_out_of_sight();
  return more || actions_.size() > queued;
}

// A row that a list mounted with an entrance where it was not drawn is there already when it is
// scrolled into view. The rows noted since the last paint are let go of either way.
void MotionStep::present_rows_out_of_sight() {
  const Rect window = Rect::at({}, env_.viewport()).scaled(env_.scale());
  for (auto& [path, list] : scroll_.lists) {
    el::VirtualList::KeySet& entered = list.rows.entered;
    for (const std::string& key : entered) {
      const auto row = tree_.find(path.child(key));
      // A key whose row is no longer in the tree is passed over.
      if (!row) continue;
      const auto box = records_.drawn_box(tree_, *row);
      // A row without a drawn box gets an empty rectangle and so counts as out of sight.
      const Rect shown = box ? box->scaled(env_.scale())
                                   .intersection(records_.screen_clip_of(tree_, *row))
                                   .intersection(window)
                             : Rect{};
      if (shown.empty()) scene_.enter_now(tree_[*row].id);
    }
    entered.clear();
  }
}

void MotionStep::sleep_until(double motion_start) {
  // A hidden window books no wait, and neither does a stopped clock, which would also mean a
  // division by zero below.
  if (!live_.visible() || !(motion_.time_scale > 0)) return;
  // Turns motion time into timeline time: at a scale of 0.5, a start 2 ahead on the motion clock
  // is 4 away.
  const double delay = std::max(0.0, motion_start - motion_.clock) / motion_.time_scale;
  const Timeline::MotionWait wait{timeline_.clock() + delay, motion_start};
  // The earliest deadline wins, so several calls in one frame can only bring the wait forward.
  if (!timeline_.motion_wait || timeline_.motion_wait->deadline > wait.deadline) {
    timeline_.motion_wait = wait;
  }
}

}  // namespace weft::runtime
