/*
 * Picks the window to bring forward by trying one kind after another in falling order of
 * preference, and answers with its index in `candidates`. Entries that are not `reopenable` count
 * for nothing, not even when visible.
 */
#include "weft/platform/reopen.h"

#include <algorithm>

namespace weft::platform::reopen {

std::optional<std::size_t> target(std::span<const Candidate> candidates) {
  const auto first = [&](auto wanted) -> std::optional<std::size_t> {
    const auto found = std::ranges::find_if(candidates, wanted);
    if (found == candidates.end()) return std::nullopt;
    return static_cast<std::size_t>(found - candidates.begin());
  };
  if (first([](const Candidate& c) { return c.reopenable && c.visible; })) return std::nullopt;
  if (const auto minimized = first([](const Candidate& c) { return c.reopenable && c.minimized; }))
    return minimized;

  std::optional<std::size_t> hidden_last;
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    const Candidate& candidate = candidates[index];
    if (!candidate.reopenable || !candidate.hide_order) continue;
    // On equal orders the later entry wins: with 3, 7 and 7 at indices 0, 1 and 2, the answer is
    // 2.
    if (!hidden_last || *candidate.hide_order >= *candidates[*hidden_last].hide_order)
      hidden_last = index;
  }
  if (hidden_last) return hidden_last;
  return first([](const Candidate& c) { return c.reopenable && c.keeps_loop; });
}

}  // namespace weft::platform::reopen
