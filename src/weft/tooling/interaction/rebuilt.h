#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// Which subtrees a commit built afresh, for a slow interaction's record.
namespace weft::tooling::interaction {

/// One arena node as the count sees it, in tree order: parents come before their children.
struct ArenaNode {
  std::optional<std::uint64_t> parent;
  /// The element has a key of its own.
  bool keyed = false;
};

/// Runs of consecutive arena nodes: (first index, count).
using NodeRuns = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

/// Up to three keyed nodes and how many rebuilt nodes lie below them (themselves included),
/// biggest first, arena order among equals. A node is reported unless nine tenths or more of its
/// rebuilt nodes lie inside one keyed descendant. `rebuilt` holds the runs that a commit built
/// afresh, cut at the arena's end; none when nothing was committed.
std::vector<std::pair<std::uint64_t, std::uint64_t>> rebuilt_subtrees(
    std::span<const ArenaNode> nodes,
    std::span<const std::pair<std::uint64_t, std::uint64_t>> rebuilt);

/// The runs of an arena of `size` that lie outside the `reused` ones: what a commit built.
NodeRuns outside(std::span<const std::pair<std::uint64_t, std::uint64_t>> reused,
                 std::uint64_t size);

/// The sum of the runs' counts.
std::uint64_t run_total(std::span<const std::pair<std::uint64_t, std::uint64_t>> runs);

/// How many nodes the runs hold, inside an arena of `size`.
std::uint64_t reused_count(std::span<const std::pair<std::uint64_t, std::uint64_t>> reused,
                           std::uint64_t size);

}  // namespace weft::tooling::interaction
