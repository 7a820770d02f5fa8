/*
 * Finds each row's jump by stacking the same rows twice with the same pitches, once in the new
 * order and once in the old, so that only a change of order shows.
 */
#include "weft/runtime/state/row_reorder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace weft::runtime {
namespace {

struct KeptRow {
  NodeId id;
  std::size_t old_place;
  float pitch;
  float new_top;
};

}  // namespace

void Reorder::measure(std::span<const NodeId> before, std::span<const NodeId> after,
                      const NodeMap<weft_motion::GrowTrack>& tracks, float gap) {
  jumps_.clear();
  if (std::ranges::equal(before, after)) return;

  NodeMap<std::size_t> old_places(before.size());
  for (std::size_t place = 0; place < before.size(); ++place) old_places[before[place]] = place;

  std::vector<KeptRow> kept;
  float top = 0;
  for (NodeId row : after) {
    const std::size_t* old_place = lookup(old_places, row);
    const auto* track = lookup(tracks, row);
    // Rows that came, went or have no track are left out of both stackings.
    if (!old_place || !track) continue;
    kept.push_back({row, *old_place, track->current + gap, top});
    top += kept.back().pitch;
  }
  if (std::ranges::is_sorted(kept, {}, &KeptRow::old_place)) return;

  std::ranges::sort(kept, {}, &KeptRow::old_place);
  top = 0;
  for (const KeptRow& row : kept) {
    // Rows A and B with pitches 30 and 50 that swap places get jumps of -50 and 30.
    if (std::abs(top - row.new_top) > 1.0f / 64) jumps_[row.id] = top - row.new_top;
    top += row.pitch;
  }
}

}  // namespace weft::runtime
