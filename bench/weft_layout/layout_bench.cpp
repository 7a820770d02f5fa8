/*
 * Times layout passes over two made-up trees: a wide page, and a deep nest that shows how
 * measuring grows with depth. Both are built by adding nodes level by level, and sync has to run
 * before the first solve. The solving loops mark nodes dirty before each pass, since the tree is
 * otherwise unchanged from the pass before.
 */
#include <benchmark/benchmark.h>

#include "weft_layout/tree.h"

namespace weft_layout::test {
namespace {

// About 5,000 nodes: 10 sections of 24 rows of 10 cells, each around a text.
Tree make_page() {
  // Exactly 1 page, 10 sections, 240 rows, 2400 cells and 2400 texts, which makes 5061 nodes.
  Tree tree;
  CompactStyle& page = tree.add(0).style;
  page.direction = Direction::Column;
  page.set_width(Length::percent(1));
  for (int section = 0; section < 10; ++section) {
    tree.add(1).style.direction = Direction::Column;
    for (int row = 0; row < 24; ++row) {
      tree.add(2).style.set_gap(4, 4);
      for (int cell = 0; cell < 10; ++cell) {
        // The reference is finished with before the next add, so it need not survive growth of the
        // tree.
        CompactStyle& style = tree.add(3).style;
        style.set_grow(1);
        style.set_padding_all(Length::points(4));
        tree.add(4, {1 + cell % 3, {20, 14}});
      }
    }
  }
  tree.sync();
  tree.solve();
  return tree;
}

void solve_cold(benchmark::State& state) {
  Tree tree = make_page();
  for (auto _ : state) {
    tree.store.mark_all_dirty();
    tree.solve();
  }
}
BENCHMARK(solve_cold)->Unit(benchmark::kMicrosecond);

void solve_one_changed_leaf(benchmark::State& state) {
  Tree tree = make_page();
  auto& leaf = tree.nodes.back();
  for (auto _ : state) {
    // Goes from 1 to 2, 2 to 3 and 3 back to 1, so the leaf differs from the last solve in every
    // pass.
    leaf.words.count = leaf.words.count % 3 + 1;
    tree.store.mark_dirty(leaf.slot);
    tree.solve();
  }
}
BENCHMARK(solve_one_changed_leaf)->Unit(benchmark::kMicrosecond);

void sync_unchanged(benchmark::State& state) {
  Tree tree = make_page();
  for (auto _ : state) tree.sync();
}
BENCHMARK(sync_unchanged)->Unit(benchmark::kMicrosecond);

// Nested boxes that alternate direction and alignment, each beside a shrinking text.
Tree make_nest(int depth) {
  Tree tree;
  for (int level = 0; level < depth; ++level) {
    CompactStyle& style = tree.add(level).style;
    // The two patterns have periods 2 and 3, so their combination repeats after six levels: level
    // 0 is a column with Start, level 1 a row with Stretch, level 3 a row with Start.
    style.direction = level % 2 ? Direction::Row : Direction::Column;
    style.align_items = level % 3 ? Align::Stretch : Align::Start;
    style.set_grow(1);
    style.set_pad_left(1);
    tree.add(level + 1, {40, {10, 10}}).style.flex_shrink = 1;
  }
  tree.sync();
  return tree;
}

/// The argument is the nesting depth; the counter, the measure calls of one cold solve.
void measure_calls_by_depth(benchmark::State& state) {
  Tree tree = make_nest(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tree.store.mark_all_dirty();
    // Reset in each pass, so the counter below holds the last solve alone and does not grow with
    // the iterations.
    tree.measure_calls = 0;
    tree.solve();
  }
  state.counters["measures"] = tree.measure_calls;
  // Stays level over the depths if measuring is linear in the depth, and climbs if it grows
  // faster.
  state.counters["per_level"] = static_cast<double>(tree.measure_calls) / state.range(0);
}
BENCHMARK(measure_calls_by_depth)->DenseRange(5, 30, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace weft_layout::test
