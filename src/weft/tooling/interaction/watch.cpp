/*
 * Connects a runtime's frame and action events to the tracker and turns what the tracker closes
 * into exported records. An action is first named and then handled; the two calls together make
 * one note. Whatever closes an interaction, its result passes through finished, which adds the
 * shape of the node tree, sends a report if one is due and lets the roll-up advance. Where frames
 * wait for the display, the shape is stored under the frame's number, because the tree may have
 * changed by the time the frame is seen.
 */
#include "weft/tooling/interaction/watch.h"

#include "weft/runtime/introspect.h"
#include "weft/runtime/motion/motion_applier.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/tool_edge.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/tooling/interaction/exporter.h"
#include "weft/tooling/interaction/gate.h"
#include "weft/tooling/interaction/rebuilt.h"
#include "weft/tooling/interaction/watchdog.h"

namespace weft::tooling::interaction {

Watch::Watch(runtime::Runtime& runtime, const Clock& clock, Sampler* sampler)
    : runtime_(runtime), clock_(clock), sampler_(sampler), tracker_(clock, sampler, send_rolls) {}

// Gives null when the gate is off. Otherwise the watch uses the process's clock and its one
// sampler, and the runtime is told to observe it.
std::shared_ptr<Watch> Watch::attach_if_on(runtime::Runtime& runtime) {
  if (!gate::on()) return nullptr;
  auto watch = std::make_shared<Watch>(runtime, system_clock(), &watchdog::main_thread());
  runtime::ToolEdge(runtime).observe(watch);
  return watch;
}

void Watch::finish(double encoded, std::optional<double> presented) {
  finished(tracker_.finish(encoded, presented));
}

// Order matters: the built interaction closes first, then those waiting for the display, and the
// forced roll comes last so that it counts them all. The borrowed frame_begins also arms the
// sampler, which is why it is disarmed again below.
void Watch::end_run() {
  frame_begins(false);
  std::vector<Finished> closed;
  tracker_.close_awaiting(closed);
  for (Finished& each : closed) finished(std::move(each));
  // No frame follows: the watchdog must not go on sampling the thread while it winds down.
  if (sampler_) sampler_->disarm();
  tracker_.roll(true);
}

void Watch::frame_begins(bool actions_waiting) {
  finished(tracker_.frame_begins(actions_waiting));
}

void Watch::committing(runtime::CommitWhy why) {
  tracker_.committed(why);
}

void Watch::action_named(const runtime::ActionNote& note) {
  names::Names& names = tracker_.names();
  named_ = Note{names.route(note.route, note.modal),
                note.control ? names.control(*note.control) : names.fixed("window"), note.label,
                static_cast<std::uint8_t>(note.rank)};
  // A signature that was slow before gets its first sample sooner, and this must happen before the
  // handler runs to catch it.
  if (sampler_ && tracker_.breached(*named_)) sampler_->hurry();
}

void Watch::action_handled(std::optional<double> input, double started, double seconds) {
  // Taking the name empties it, so a handled action without a name of its own is not noted.
  if (named_)
    tracker_.noted(std::move(*std::exchange(named_, std::nullopt)), input, started, seconds);
}

void Watch::reused(std::span<const runtime::ReusedSpan> spans, std::uint64_t nodes) {
  auto& kept = tracker_.reused();
  kept.clear();
  for (const runtime::ReusedSpan& span : spans) kept.emplace_back(span.start, span.length);
  // The rebuilt runs are worked out from the reused ones and the node total, so both lists are
  // replaced together.
  tracker_.rebuilt() = outside(kept, nodes);
}

void Watch::built(std::uint32_t shaped, std::uint64_t nodes) {
  if (auto frame = tracker_.built(shaped, nodes)) send_frame(std::move(*frame));
}

void Watch::await_present(std::uint64_t sequence, double encoded) {
  std::vector<Finished> closed;
  if (tracker_.await_present(sequence, encoded, closed)) {
    // What the frame's commit built, before later commits build more.
    shapes_.push_back({sequence, shape()});
    tracker_.reused().clear();
    tracker_.rebuilt().clear();
  }
  for (Finished& each : closed) finished(std::move(each));
}

void Watch::presented(std::uint64_t sequence, std::optional<double> at) {
  std::vector<Finished> closed;
  tracker_.presented(sequence, at, closed);
  for (Finished& each : closed) finished(std::move(each));
}

// Copies the parent and key of each node, so the cost grows with the whole tree. Positions in the
// copy match those in the tree, which lets the indexes found below look up paths.
Watch::Shape Watch::shape() {
  const auto& reused = tracker_.reused();
  const auto& rebuilt = tracker_.rebuilt();
  const runtime::NodeTree& tree = weft::runtime::part<weft::runtime::NodeTree>(runtime_);
  std::vector<ArenaNode> arena;
  arena.reserve(tree.size());
  for (const runtime::Node& node : tree.nodes()) {
    arena.push_back({node.parent ? std::optional<std::uint64_t>(*node.parent) : std::nullopt,
                     node.key_size.has_value()});
  }
  Shape shape{.nodes = tree.size(),
              .reused_nodes = reused_count(reused, tree.size()),
              .rebuilt_nodes = run_total(rebuilt)};
  for (const auto& [index, count] : rebuilt_subtrees(arena, rebuilt))
    shape.rebuilt.emplace_back(tracker_.names().control(tree[index].path.view()), count);
  return shape;
}

void Watch::finished(std::optional<Finished> finished) {
  if (!finished) return;
  std::optional<Shape> kept;
  if (finished->sequence) {
    // Drops the shapes of earlier frames as well, so the queue can't outgrow the frames still
    // waiting. Only an exact match is used for this interaction.
    while (!shapes_.empty() && shapes_.front().first <= *finished->sequence) {
      if (shapes_.front().first == *finished->sequence) kept = std::move(shapes_.front().second);
      shapes_.pop_front();
    }
  }
  if (finished->report) {
    // Without a stored shape the tree is read as it stands now.
    Shape shaped = kept ? std::move(*kept) : shape();
    Timed& timed = finished->timed;
    Slow slow{.cpu_ms = timed.cpu_ms,
              .stacks = std::move(timed.stacks),
              .rebuilt = std::move(shaped.rebuilt),
              .input = timed.input,
              .started = timed.started,
              .built = finished->built,
              .encoded = finished->encoded,
              .presented = finished->presented,
              .route = timed.note.route,
              .control = timed.note.control,
              .action = timed.note.action,
              .handler_ms = timed.handler_ms,
              .phases = timed.phases,
              .nodes = shaped.nodes,
              .reused_nodes = shaped.reused_nodes,
              .rebuilt_nodes = shaped.rebuilt_nodes,
              .commits = timed.commits,
              .shaped = timed.shaped,
              .why = timed.why,
              .cause = finished->cause.value_or(Cause::Queued)};
    send(std::move(slow));
  }
  // An interaction with a frame number had its lists cleared when it began to wait; what they hold
  // now belongs to a later commit.
  if (!kept && !finished->sequence) {
    tracker_.reused().clear();
    tracker_.rebuilt().clear();
  }
  // The roll is tried after each closed interaction, not by a timer, so a window can last longer
  // than its period while nothing happens.
  tracker_.roll(false);
}

}  // namespace weft::tooling::interaction
