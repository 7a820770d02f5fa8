/*
 * Times a scene of 10,000 leaves in 100 groups, both its frames while leaves move and the cost of
 * giving leaves new targets. The two benchmarks build the same scene and choose leaves through
 * move_leaves. The first sets the time by hand before each frame; the second runs no frame in its
 * loop.
 */
#include <benchmark/benchmark.h>

#include "support/allocation_counter.h"
#include "weft_motion/scene/scene.h"

namespace weft_motion {
namespace {

constexpr std::uint64_t node_count = 10'000;
constexpr std::uint64_t group_size = 100;

/// Groups of leaves under one root; the leaves have the ids 1 to `node_count`.
Scene build_scene() {
  Scene scene;
  const NodeId root{2 * node_count};
  scene.insert_delayed(root, {}, false);
  for (std::uint64_t leaf = 0; leaf < node_count; ++leaf) {
    // Leaves 0 to 99 fall into group 10,001 and the last hundred into 10,100, so groups collide
    // neither with the leaf ids nor with the root, 20,000.
    const NodeId group{node_count + 1 + leaf / group_size};
    scene.insert_delayed(group, {.parent = root}, false);
    scene.insert_delayed(NodeId{leaf + 1}, {.parent = group, .frame = {0, 0, 80, 20}}, false);
  }
  scene.frame();
  return scene;
}

void move_leaves(Scene& scene, std::uint64_t count, float to, Spring spring) {
  for (std::uint64_t i = 0; i < count; ++i) {
    // Spreads the chosen leaves evenly: a count of 100 gives the ids 1, 101, 201 up to 9901, one
    // in each group. A count of zero never reaches the division.
    scene.set_frame_drawn(NodeId{i * node_count / count + 1}, {to, to, 80, 20},
                          LayoutAnim::of(spring));
  }
}

/// The argument is the number of nodes whose four edges move.
void frame_of_10000_nodes(benchmark::State& state) {
  Scene scene = build_scene();
  move_leaves(scene, static_cast<std::uint64_t>(state.range(0)), 500, {1, 0.2f});
  scene.frame();
  scene.frame();

  // Read after the first frames, so what they allocate is left out. The counter is the total over
  // all iterations.
  const std::size_t allocations = test::allocation_count();
  int frame = 0;
  for (auto _ : state) {
    scene.set_time((++frame % 60) / 120.0);  // going round, so that nothing ever settles
    benchmark::DoNotOptimize(scene.frame());
  }
  state.counters["allocations"] = static_cast<double>(test::allocation_count() - allocations);
}
BENCHMARK(frame_of_10000_nodes)->Arg(0)->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void retarget_1000_nodes(benchmark::State& state) {
  Scene scene = build_scene();
  int round = 0;
  // The target differs from that of the round before, so no round asks for the frame a leaf
  // already has as its target.
  for (auto _ : state) move_leaves(scene, 1000, static_cast<float>(++round % 500), {0.3f, 0});
}
BENCHMARK(retarget_1000_nodes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace weft_motion
