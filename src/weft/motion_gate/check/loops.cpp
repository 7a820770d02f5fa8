/*
 * Decides which tracks are in endless motion and checks how evenly loop phases advance. loops
 * collects tracks by three signs: a phase that periodic_phase accepts, a busy track that swings
 * back and forth, or siblings that do so between them; it then spreads the set to descendants
 * until nothing is added. jumps does not use that set: it works on the phases alone and compares
 * each step with the track's own median. In both, a phase parked at 1 no longer counts as a
 * running one.
 */
#include "weft/motion_gate/check/loops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

namespace weft::motion_gate::check::loops {
namespace {

std::vector<std::pair<Frame, float>> phases_of(const Track& track) {
  std::vector<std::pair<Frame, float>> found;
  for (const auto& [frame, snap] : track.snaps) {
    if (!std::isnan(snap.phase)) found.emplace_back(frame, snap.phase);
  }
  return found;
}

// Two neighbouring snaps at exactly 1 are needed, since a running loop may touch 1 once on its way
// round.
bool parked(const Track& track) {
  for (std::size_t at = 1; at < track.snaps.size(); ++at) {
    if (track.snaps[at - 1].second.phase == 1.0f && track.snaps[at].second.phase == 1.0f) {
      return true;
    }
  }
  return false;
}

bool moved(const Snap& a, const Snap& b) {
  return std::abs(a.rect.x - b.rect.x) > 0.01f || std::abs(a.rect.y - b.rect.y) > 0.01f ||
         std::abs(a.rect.width - b.rect.width) > 0.01f ||
         std::abs(a.rect.height - b.rect.height) > 0.01f ||
         std::abs(a.opacity - b.opacity) > 0.002f;
}

// The reference stays put until a value leaves the dead band, so noise is ignored but slow drift
// adds up: with a band of 0.25, the values 0, 0.2, 0.4 make one move, seen at 0.4. Turns within
// half a second after an input are not counted, yet they still set the direction for the next one.
std::size_t reversals(const Recording& recording, const Track& track, float (*value)(const Snap&),
                      float dead_band) {
  if (track.snaps.empty()) return 0;
  const std::size_t h = frames_in(recording.fps, 0.5);
  float reference = value(track.snaps[0].second);
  int direction = 0;
  std::size_t counted = 0;
  for (std::size_t at = 1; at < track.snaps.size(); ++at) {
    const auto& [frame, snap] = track.snaps[at];
    const float v = value(snap);
    if (std::abs(v - reference) <= dead_band) continue;
    const int now = v > reference ? 1 : -1;
    if (direction != 0 && now != direction) {
      const bool after_input = std::ranges::any_of(recording.inputs, [&](const Input& input) {
        return frame >= input.frame && frame <= input.frame + h;
      });
      if (!after_input) ++counted;
    }
    direction = now;
    reference = v;
  }
  return counted;
}

bool oscillates(const Recording& recording, const Track& track) {
  using Read = float (*)(const Snap&);
  const std::array<std::pair<Read, float>, 5> quantities{{
      {[](const Snap& s) { return s.opacity; }, 0.01f},
      {[](const Snap& s) { return s.rect.x; }, 0.25f},
      {[](const Snap& s) { return s.rect.y; }, 0.25f},
      {[](const Snap& s) { return s.rect.width; }, 0.25f},
      {[](const Snap& s) { return s.rect.height; }, 0.25f},
  }};
  return std::ranges::any_of(quantities, [&](const auto& quantity) {
    return reversals(recording, track, quantity.first, quantity.second) >= 4;
  });
}

}  // namespace

bool periodic_phase(const Track& track, std::size_t frames) {
  const auto phases = phases_of(track);
  bool wraps = false;
  std::optional<bool> last_pair_differs;
  for (std::size_t at = 1; at < phases.size(); ++at) {
    if (phases[at].first != phases[at - 1].first + 1) continue;
    // A drop of more than half is a wrap, as from 0.95 to 0.05; a smaller one may be a phase
    // moving backwards.
    wraps |= phases[at].second < phases[at - 1].second - 0.5f;
    last_pair_differs = phases[at].second != phases[at - 1].second;
  }
  const bool running =
      phases.size() >= 2 && phases.back().first + 1 == frames && last_pair_differs.value_or(false);
  return (wraps || running) && !parked(track);
}

LoopSet loops(const Recording& recording) {
  const auto& tracks = recording.tracks;
  LoopSet set;
  std::vector<std::size_t> moving(tracks.size());
  // Frames are kept as a set, so two children moving in the same frame count once.
  std::unordered_map<std::size_t, std::unordered_set<Frame>> child_moves;
  for (std::size_t index = 0; index < tracks.size(); ++index) {
    const auto& snaps = tracks[index].snaps;
    for (std::size_t at = 1; at < snaps.size(); ++at) {
      if (snaps[at].first != snaps[at - 1].first + 1) continue;
      if (!moved(snaps[at - 1].second, snaps[at].second)) continue;
      ++moving[index];
      if (tracks[index].parent) child_moves[*tracks[index].parent].insert(snaps[at].first);
    }
  }
  for (std::size_t index = 0; index < tracks.size(); ++index) {
    const std::size_t n = tracks[index].snaps.size();
    // Whole numbers keep the 60 % test exact: 100 snaps need 60 moves.
    const bool busy = n >= 60 && moving[index] * 10 >= n * 6;
    if (periodic_phase(tracks[index], recording.frames) ||
        (busy && oscillates(recording, tracks[index]))) {
      set.insert(index);
    }
  }
  // Children that take turns may each be too still to be busy. Together they must move in 60 % as
  // many frames as the parent has snaps; one that oscillates then brings in all its siblings.
  for (const auto& [parent, frames] : child_moves) {
    const std::size_t n = tracks[parent].snaps.size();
    if (n < 60 || frames.size() * 10 < n * 6) continue;
    for (std::size_t index = 0; index < tracks.size(); ++index) {
      if (tracks[index].parent != parent || tracks[index].snaps.size() < 2) continue;
      if (!oscillates(recording, tracks[index])) continue;
      for (std::size_t child = 0; child < tracks.size(); ++child) {
        if (tracks[child].parent == parent) set.insert(child);
      }
      break;
    }
  }
  // A parent may come after its child in tracks, so passes repeat until one adds nothing.
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t index = 0; index < tracks.size(); ++index) {
      if (!set.contains(index) && tracks[index].parent && set.contains(*tracks[index].parent)) {
        grew = set.insert(index).second;
      }
    }
  }
  return set;
}

void jumps(const Recording& recording, std::vector<Finding>& findings) {
  const float limit = rule("loop-jump");
  const std::size_t t = frames_in(recording.fps, 0.1);
  // Takes a phase difference round the loop: 0.95 to 0.05 is -0.9, which becomes 0.1.
  const auto fraction = [](double d) {
    const double f = d - std::trunc(d);
    return f < 0 ? f + 1 : f;
  };
  for (const Track& track : recording.tracks) {
    if (parked(track)) continue;
    const auto phases = phases_of(track);
    struct Step {
      Frame frame;
      std::size_t gap;
      double s;
    };
    std::vector<Step> steps;
    for (std::size_t at = 1; at < phases.size(); ++at) {
      const std::size_t gap = phases[at].first - phases[at - 1].first;
      if (gap <= t) {
        steps.push_back({phases[at].first, gap,
                         fraction(static_cast<double>(phases[at].second) - phases[at - 1].second)});
      }
    }
    std::vector<Step> kept;
    // A step counts only if the one before it moved too, which leaves out the first step after a
    // standstill.
    for (std::size_t at = 1; at < steps.size(); ++at) {
      if (steps[at].s > 0 && steps[at - 1].s > 0) kept.push_back(steps[at]);
    }
    std::vector<double> single;
    for (const Step& step : kept) {
      if (step.gap == 1) single.push_back(step.s);
    }
    if (single.size() < 4) continue;
    std::ranges::sort(single);
    // A few jumps hardly shift the median, so they don't distort the value they are measured
    // against.
    const double usual = single[single.size() / 2];
    for (const Step& step : kept) {
      // The distance is taken both ways round. With a usual step of 0.02, 0.06 over 3 frames is 0
      // off, and 0.01 in one frame gives 0.99, thus 0.01 off.
      const double f = fraction(step.s - usual * static_cast<double>(step.gap));
      if (std::min(f, 1 - f) <= limit) continue;
      findings.push_back(
          {shorten(track.key),
           fmt::format("phase stepped {:.3f}{} where it steps {:.3f} a frame", step.s,
                       step.gap >= 2 ? fmt::format(" over {} frames", step.gap) : "", usual),
           "loop-jump", step.frame});
      break;
    }
  }
}

}  // namespace weft::motion_gate::check::loops
