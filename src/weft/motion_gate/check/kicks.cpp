/*
 * Finds elements that keep pausing and setting off again in the same direction. For each track
 * outside the loop set, restarts_of lists the frames where motion resumes, along x and then along
 * y, and kicks looks for enough of them within two seconds with no input in between. That gives at
 * most one candidate per track. Candidates are then sorted by chain length, so that a finding with
 * a shorter chain is taken first and can stand for those below it; the ones left go into findings.
 */
#include "weft/motion_gate/check/kicks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace weft::motion_gate::check::kicks {
namespace {

struct Candidate {
  std::size_t track;
  Finding finding;
};

bool usable(const Recording& recording, Frame frame, const Snap& snap, float faint) {
  return frame > recording.settle && snap.opacity >= faint && snap.opacity > 0.02f &&
         shows(recording, snap);
}

bool counts_as_input(const Input& input) {
  return !(input.name.size() >= 5 && input.name.starts_with("event"));
}

// Positions 0, 1, 2, 2, 2, 2, 3 give a restart at the last one: three still steps, the same
// direction again, and 2 of travel before the rest. Setting off the other way gives none.
std::vector<Frame> restarts_of(const Recording& recording, const Track& track, bool y) {
  const float faint = rule("faint");
  const std::size_t h = frames_in(recording.fps, 0.5);
  std::vector<Frame> restarts;
  std::optional<std::pair<Frame, float>> previous;
  std::size_t rest = 0;
  float travel = 0;
  int direction = 0;
  bool broken = true;
  for (const auto& [frame, snap] : track.snaps) {
    if (!usable(recording, frame, snap, faint)) {
      broken = true;
      continue;
    }
    const float v = y ? snap.rect.y : snap.rect.x;
    if (broken) {
      rest = 0;
      travel = 0;
      direction = 0;
      previous = {frame, v};
      broken = false;
      continue;
    }
    // A hole in the recorded frames only moves the base value: the step across it is not measured,
    // while rest, travel and direction stay as they were.
    if (frame != previous->first + 1) {
      previous = {frame, v};
      continue;
    }
    const float d = v - previous->second;
    if (std::abs(d) < 0.005f) {
      ++rest;
    } else {
      const int sign = d > 0 ? 1 : -1;
      float carried = 0;
      // One or two still steps count as part of the same motion, so travel carries over. A longer
      // rest starts the sum anew, and after more than half a second the next move is no restart.
      if (rest > 2) {
        if (rest <= h && sign == direction && travel >= 0.25f) restarts.push_back(frame);
      } else {
        carried = travel;
      }
      rest = 0;
      travel = std::abs(d) + carried;
      direction = sign;
    }
    previous = {frame, v};
  }
  return restarts;
}

}  // namespace

void kicks(const Recording& recording, const loops::LoopSet& loop_tracks,
           std::vector<Finding>& findings) {
  const std::size_t big_t = frames_in(recording.fps, 2);
  const float limit = rule("stop-start");
  // k is the distance in the list from the first to the last restart of a full window, so a limit
  // of 3 gives 2. An infinite limit gives a k that no list exceeds, which turns the rule off.
  const std::size_t k = std::isfinite(limit) ? static_cast<std::size_t>(limit) - 1
                                             : std::numeric_limits<std::size_t>::max() - 1;
  std::vector<Candidate> candidates;
  for (std::size_t index = 0; index < recording.tracks.size(); ++index) {
    if (loop_tracks.contains(index)) continue;
    for (const bool y : {false, true}) {
      const auto restarts = restarts_of(recording, recording.tracks[index], y);
      std::optional<std::size_t> first;
      // k is tested against the size first because the unsigned size - k would wrap.
      for (std::size_t i = 0; k < restarts.size() && i < restarts.size() - k; ++i) {
        if (restarts[i + k] - restarts[i] > big_t) continue;
        const bool interrupted = std::ranges::any_of(recording.inputs, [&](const Input& input) {
          return counts_as_input(input) && input.frame >= restarts[i] &&
                 input.frame <= restarts[i + k];
        });
        if (!interrupted) {
          first = i;
          break;
        }
      }
      if (!first) continue;
      const auto count = static_cast<std::size_t>(std::ranges::count_if(
          restarts.begin() + static_cast<std::ptrdiff_t>(*first), restarts.end(),
          [&](Frame frame) { return frame <= restarts[*first] + big_t; }));
      candidates.push_back(
          {index,
           {shorten(recording.tracks[index].key),
            fmt::format("{} rests and sets off again {} times in {} s", y ? "y" : "x", count, 2),
            "stop-start", restarts[*first]}});
      break;
    }
  }
  std::ranges::stable_sort(candidates, [&](const Candidate& a, const Candidate& b) {
    const std::size_t depth_a = chain(recording, a.track).size();
    const std::size_t depth_b = chain(recording, b.track).size();
    return depth_a != depth_b ? depth_a < depth_b : a.finding.frame < b.finding.frame;
  });
  std::vector<const Candidate*> taken;
  for (const Candidate& candidate : candidates) {
    const auto mine = chain(recording, candidate.track);
    const auto in_chain = [&](std::optional<std::size_t> track) {
      return track && std::ranges::find(mine, *track) != mine.end();
    };
    // A candidate is dropped when a taken one at most two seconds away is in its chain, or has its
    // parent there.
    const bool dropped = std::ranges::any_of(taken, [&](const Candidate* other) {
      const Frame a = other->finding.frame, b = candidate.finding.frame;
      return (a > b ? a - b : b - a) <= big_t &&
             (in_chain(other->track) || in_chain(recording.tracks[other->track].parent));
    });
    if (dropped) continue;
    taken.push_back(&candidate);
    findings.push_back(candidate.finding);
  }
}

}  // namespace weft::motion_gate::check::kicks
