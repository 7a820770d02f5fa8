/*
 * Stores each lane as a target plus decaying offsets and turns requests into layers of such
 * offsets. The first layer sits in an array beside the target, further ones in a linked list drawn
 * from a pool, and at most one start per lane waits in a second pool. Starting samples the lane
 * before it touches the target or the layers, so the new motion picks up from the state of that
 * moment. The cached values and velocities change only through set, advance and translate.
 */
#include "weft_motion/store/lanes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/fatal.h"
#include "weft_motion/store/index_map.h"

namespace weft_motion {
namespace {

constexpr Tolerance folded_tolerance{0.0001f, 0.001f};

/// A layer that is over adds nothing, not even the velocity a tween ended with. Otherwise a
/// retarget would depend on whether a frame had retired the layer in between.
void accumulate(Sample& sum, const Layer& layer, double time) {
  if (time > layer.end_time) return;
  const Sample offset = layer.sample(time);
  sum.value += offset.value;
  sum.velocity += offset.velocity;
}

}  // namespace

LaneBlock LaneArrays::allocate(std::span<const float> values) {
  base::require(!values.empty() && values.size() <= max_lanes,
                "assertion failed: n > 0 && n <= MAX_LANES");
  LaneBlock block{static_cast<std::uint32_t>(targets_.size()),
                  static_cast<std::uint32_t>(values.size())};
  // Blocks are recycled by exact lane count and never split or merged, so a block of 4 is not
  // reused for one of 3.
  if (std::vector<std::uint32_t>& free = free_blocks_[block.count]; !free.empty()) {
    block.first = free.back();
    free.pop_back();
  } else {
    const std::size_t size = block.first + block.count;
    targets_.resize(size);
    values_.resize(size);
    velocities_.resize(size);
    layers_.resize(size);
    first_extra_.resize(size, no_index);
    queued_start_.resize(size, no_index);
  }
  for (std::uint32_t lane : block.lanes()) set(lane, values[lane - block.first]);
  return block;
}

void LaneArrays::release(LaneBlock block) {
  // Settling returns the lane's extra layers and queued start to their pools, so the next owner of
  // the block inherits neither.
  for (std::uint32_t lane : block.lanes()) settle(lane);
  free_blocks_[block.count].push_back(block.first);
}

Sample LaneArrays::sample(std::uint32_t lane, double time) const {
  Sample sum{targets_[lane], 0};
  accumulate(sum, layers_[lane], time);
  for (std::uint32_t at = first_extra_[lane]; at != no_index; at = extras_[at].next) {
    if (time < extras_[at].layer.end_time) accumulate(sum, extras_[at].layer, time);
  }
  return sum;
}

float LaneArrays::final_target(std::uint32_t lane) const {
  return queued_start_[lane] == no_index ? targets_[lane] : queued_[queued_start_[lane]].target;
}

double LaneArrays::end_time(std::uint32_t lane) const {
  double end = layers_[lane].end_time;
  for (std::uint32_t at = first_extra_[lane]; at != no_index; at = extras_[at].next) {
    end = std::fmax(end, extras_[at].layer.end_time);
  }
  return end;
}

double LaneArrays::due_time(std::uint32_t lane) const {
  return queued_start_[lane] == no_index ? never : queued_[queued_start_[lane]].time;
}

void LaneArrays::set(std::uint32_t lane, float value) {
  drop_queued(lane);
  drop_extras(lane);
  layers_[lane] = {};
  targets_[lane] = value;
  values_[lane] = value;
  velocities_[lane] = 0;
}

void LaneArrays::start(std::uint32_t lane, const LaneStart& request, Tolerance tolerance) {
  drop_queued(lane);
  const Sample now = sample(lane, request.time);
  const auto* decay = request.curve.as<Decay>();
  // A decay has no target of its own to blend towards and an instant curve has no duration to
  // blend over, so both replace the running layers even when the request is additive.
  if (request.additive && !decay && !request.curve.is_instant()) {
    add_layer(lane, request, now, tolerance);
    return;
  }
  const float velocity = request.velocity.value_or(now.velocity);
  drop_extras(lane);
  // A decay's resting place follows from its velocity, and the requested target is ignored: from
  // value 50 at velocity 300 with rate 3 it is 50 + 300 / 3 = 150, and the layer starts at offset
  // -100.
  targets_[lane] = decay ? now.value + velocity / decay->floored_rate() : request.target;
  layers_[lane] =
      Layer::start(request.curve, request.time, {now.value - targets_[lane], velocity}, tolerance);
}

void LaneArrays::add_layer(std::uint32_t lane, const LaneStart& request, Sample now,
                           Tolerance tolerance) {
  // The running layers keep their velocity; the new one covers only what they don't.
  const Sample jump{targets_[lane] - request.target,
                    request.velocity ? *request.velocity - now.velocity : 0};
  // The jump makes up for the moved target. When the target goes from 100 to 160, the new layer
  // starts at -60 and the lane's value at request.time stays the same.
  targets_[lane] = request.target;
  const Layer layer = Layer::start(request.curve, request.time, jump, tolerance);
  if (layer.kind == LayerKind::Rest) return;

  // The first slot may have run out while extras still run; refilling it avoids a list entry.
  if (layers_[lane].end_time <= request.time) {
    layers_[lane] = layer;
  } else if (1 + drop_ended_extras(lane, request.time) < max_layers) {
    // The first layer, up to six extras and this new one make at most max_layers.
    first_extra_[lane] = extras_.add({layer, first_extra_[lane]});
  } else {
    // The target has already moved, so the sum has to include the new layer as well to give the
    // lane's present value. One layer from that value and velocity then replaces them all.
    Sample total = sample(lane, request.time);
    accumulate(total, layer, request.time);
    drop_extras(lane);
    layers_[lane] = Layer::start(request.curve, request.time,
                                 {total.value - request.target, total.velocity}, folded_tolerance);
  }
}

void LaneArrays::queue(std::uint32_t lane, const LaneStart& request) {
  drop_queued(lane);
  queued_start_[lane] = queued_.add(request);
}

void LaneArrays::start_if_due(std::uint32_t lane, double time, Tolerance tolerance) {
  if (queued_start_[lane] == no_index || due_time(lane) > time) return;
  // Copied, because start releases the queue slot that holds it.
  const LaneStart request = queued_[queued_start_[lane]];
  start(lane, request, tolerance);
}

void LaneArrays::advance(std::uint32_t lane, double time) {
  if (first_extra_[lane] != no_index) drop_ended_extras(lane, time);
  const Sample now = sample(lane, time);
  values_[lane] = now.value;
  velocities_[lane] = now.velocity;
}

void LaneArrays::translate(std::uint32_t lane, float delta) {
  // The layers hold offsets from the target, so they move along without being touched.
  targets_[lane] += delta;
  values_[lane] += delta;
  if (queued_start_[lane] != no_index) queued_[queued_start_[lane]].target += delta;
}

void LaneArrays::shift(std::uint32_t lane, double seconds) {
  layers_[lane].shift(seconds);
  for (std::uint32_t at = first_extra_[lane]; at != no_index; at = extras_[at].next) {
    extras_[at].layer.shift(seconds);
  }
  if (queued_start_[lane] != no_index) queued_[queued_start_[lane]].time += seconds;
}

int LaneArrays::drop_ended_extras(std::uint32_t lane, double time) {
  int left = 0;
  // The link points at whichever index leads to the current entry, the lane's head or the previous
  // entry's next, so the first entry is unlinked in the same way as a later one.
  for (std::uint32_t* link = &first_extra_[lane]; *link != no_index;) {
    Extra& extra = extras_[*link];
    if (extra.layer.end_time <= time) {
      extras_.release(std::exchange(*link, extra.next));
    } else {
      link = &extra.next;
      ++left;
    }
  }
  return left;
}

void LaneArrays::drop_extras(std::uint32_t lane) {
  std::uint32_t& first = first_extra_[lane];
  while (first != no_index) extras_.release(std::exchange(first, extras_[first].next));
}

void LaneArrays::drop_queued(std::uint32_t lane) {
  if (queued_start_[lane] != no_index)
    queued_.release(std::exchange(queued_start_[lane], no_index));
}

}  // namespace weft_motion
