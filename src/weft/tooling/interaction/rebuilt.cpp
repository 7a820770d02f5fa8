/*
 * Works on runs of arena indexes, mostly by spreading them into one flag per node, so that
 * overlapping runs count once and anything beyond the arena is cut. rebuilt_subtrees then climbs
 * from each flagged node to find the keyed elements that account for the work.
 */
#include "weft/tooling/interaction/rebuilt.h"

#include <algorithm>

namespace weft::tooling::interaction {
namespace {

constexpr std::size_t kMostReported = 3;

std::vector<bool> marks_of(std::span<const std::pair<std::uint64_t, std::uint64_t>> runs,
                           std::uint64_t size) {
  std::vector<bool> marks(size, false);
  for (const auto& [first, count] : runs) {
    // A run that starts past the end has to be skipped, or its start iterator would lie outside
    // the vector. With size 10, run (8, 5) marks 8 and 9.
    if (count == 0 || first >= size) continue;
    std::fill(marks.begin() + std::ptrdiff_t(first),
              marks.begin() + std::ptrdiff_t(std::min(size, first + count)), true);
  }
  return marks;
}

}  // namespace

std::uint64_t reused_count(std::span<const std::pair<std::uint64_t, std::uint64_t>> reused,
                           std::uint64_t size) {
  const std::vector<bool> marks = marks_of(reused, size);
  return std::uint64_t(std::ranges::count(marks, true));
}

// Adds the runs as given: (0, 3) and (2, 2) total 5 here, while reused_count finds 4 nodes.
std::uint64_t run_total(std::span<const std::pair<std::uint64_t, std::uint64_t>> runs) {
  std::uint64_t total = 0;
  for (const auto& run : runs) total += run.second;
  return total;
}

// With size 6 and (1, 2) reused, the result is (0, 1) and (3, 3).
NodeRuns outside(std::span<const std::pair<std::uint64_t, std::uint64_t>> reused,
                 std::uint64_t size) {
  const std::vector<bool> copied = marks_of(reused, size);
  NodeRuns runs;
  for (std::uint64_t index = 0; index < size; ++index) {
    if (copied[index]) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == index) {
      ++runs.back().second;
    } else {
      runs.emplace_back(index, 1);
    }
  }
  return runs;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> rebuilt_subtrees(
    std::span<const ArenaNode> nodes,
    std::span<const std::pair<std::uint64_t, std::uint64_t>> rebuilt) {
  const std::uint64_t size = nodes.size();
  const std::vector<bool> built = marks_of(rebuilt, size);
  const auto parent_of = [&](std::uint64_t index) -> std::optional<std::uint64_t> {
    const auto parent = nodes[index].parent;
    // Accepting only smaller parent indexes makes every climb end; a node with any other parent is
    // treated as a root.
    return parent && *parent < index ? parent : std::nullopt;
  };

  std::vector<std::uint64_t> counts(size, 0);
  for (std::uint64_t index = 0; index < size; ++index) {
    if (!built[index]) continue;
    // The climb starts at the node itself, so a keyed node that was rebuilt counts towards its own
    // total.
    for (std::optional<std::uint64_t> at = index; at; at = parent_of(*at)) {
      if (nodes[*at].keyed) ++counts[*at];
    }
  }
  std::vector<std::uint64_t> largest_child(size, 0);
  for (std::uint64_t index = 0; index < size; ++index) {
    if (!nodes[index].keyed || counts[index] == 0) continue;
    // Only the nearest keyed ancestor needs this count, since that ancestor's own count is at
    // least as large and is what the next one up compares.
    for (auto at = parent_of(index); at; at = parent_of(*at)) {
      if (!nodes[*at].keyed) continue;
      largest_child[*at] = std::max(largest_child[*at], counts[index]);
      break;
    }
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
  for (std::uint64_t index = 0; index < size; ++index) {
    // With 10 rebuilt nodes, a largest keyed descendant of 9 drops the node (9 > 9 fails) and one
    // of 8 keeps it. A count of zero fails too.
    if (nodes[index].keyed && double(counts[index]) * 0.9 > double(largest_child[index]))
      kept.emplace_back(index, counts[index]);
  }
  // Stability decides which equals survive the cut: the earlier in the arena.
  std::ranges::stable_sort(kept, std::greater(), &std::pair<std::uint64_t, std::uint64_t>::second);
  if (kept.size() > kMostReported) kept.resize(kMostReported);
  return kept;
}

}  // namespace weft::tooling::interaction
