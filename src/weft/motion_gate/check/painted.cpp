/*
 * Looks for abrupt changes in how elements are painted, and removes findings that the elements
 * declared as intended. painted makes two passes. The first turns each track outside the loop set
 * into one sample list per channel, lets series::events pick out the changes, and drops those
 * explained by input, hover, loads or intent. The second compares mostly opaque surfaces in
 * neighbouring frames and reports pairs whose paint order flips. intended filters a list of
 * findings afterwards, whatever their rule, and so affects only those already in it.
 */
#include "weft/motion_gate/check/painted.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "weft/motion_gate/check/paint.h"
#include "weft/motion_gate/check/series.h"

namespace weft::motion_gate::check::painted {
namespace {

using runtime::Paint;

// One shared bit is enough to excuse a finding, so snap with 0x30 accepts the bit of jump as well
// as that of pop-in. A rule missing from the table gets 0 and can't be excused.
std::uint16_t bits_of(std::string_view rule) {
  static const std::unordered_map<std::string_view, std::uint16_t> table{
      {"overshoot", 0x01},   {"jiggle", 0x04},           {"reversal", 0x06},
      {"jerk", 0x08},        {"stop-start", 0x08},       {"jump", 0x10},
      {"offset-jump", 0x10}, {"appear-then-jump", 0x10}, {"changes-twice", 0x10},
      {"pop-in", 0x20},      {"pop-out", 0x20},          {"cut-exit", 0x20},
      {"fade-snap", 0x20},   {"text-swap", 0x20},        {"snap", 0x30},
      {"flash", 0x40},       {"flicker", 0x40}};
  const auto found = table.find(rule);
  return found != table.end() ? found->second : 0;
}

// Both pointers reach into the recording, so it must outlive the samples.
struct Sampled {
  const Snap* snap;
  const Paint* paint;
};

std::vector<std::optional<Sampled>> sampled_frames(const Recording& recording, const Track& track,
                                                   float faint) {
  // There is one slot per frame, filled or not, so neighbours in the list are neighbours in time.
  // paints is matched to snaps by position.
  std::vector<std::optional<Sampled>> frames(recording.frames);
  for (std::size_t at = 0; at < track.snaps.size(); ++at) {
    const auto& [frame, snap] = track.snaps[at];
    if (frame >= recording.frames || at >= track.paints.size() || !track.paints[at]) continue;
    const Paint& paint = *track.paints[at];
    if (frame < recording.settle || !(snap.opacity > 0.02f) || !(snap.opacity >= faint)) continue;
    if (!shows(recording, snap) || snap.has(flag::leaving | flag::declared) || paint.instant) {
      continue;
    }
    frames[frame] = Sampled{&snap, &paint};
  }
  return frames;
}

struct Surface {
  std::size_t track;
  std::uint32_t z;
  Rect shown;
};

// Surfaces come out in track order, which lets painted name a pair the same way round in each
// frame.
std::vector<Surface> surfaces_at(const Recording& recording, Frame frame, float faint) {
  std::vector<Surface> found;
  for (std::size_t index = 0; index < recording.tracks.size(); ++index) {
    const Track& track = recording.tracks[index];
    const Snap* snap = track.at(frame);
    const Paint* paint = track.paint_at(frame);
    if (!snap || !paint) continue;
    if (!(snap->opacity > 0.02f) || snap->opacity < faint || snap->opacity < 0.5f) continue;
    if (!shows(recording, *snap) || snap->has(flag::leaving | flag::carried | flag::declared)) {
      continue;
    }
    if (!(paint->fill.a > 0.6f || paint->gradient.a > 0.6f || paint->image)) continue;
    // Each side is clamped before multiplying, as two negative sides would give a positive area.
    if (std::max(snap->shown.width, 0.0f) * std::max(snap->shown.height, 0.0f) < 64) continue;
    found.push_back({index, paint->z, snap->shown});
  }
  return found;
}

bool is_prefix_ancestor(const std::string& a, const std::string& b) {
  // The added slash keeps row1 from passing as an ancestor of row10; two equal keys don't match
  // either.
  const auto& [shorter, longer] = a.size() <= b.size() ? std::tie(a, b) : std::tie(b, a);
  return longer.starts_with(shorter + "/");
}

}  // namespace

bool marked(const Track& track, Frame frame, std::string_view rule) {
  const std::uint16_t bits = bits_of(rule);
  if (bits == 0) return false;
  // The frame before counts too, so an intent that ends in the very frame of the change still
  // excuses it.
  for (const Frame at : {frame == 0 ? Frame{0} : frame - 1, frame}) {
    if (const Paint* paint = track.paint_at(at); paint && (paint->intent & bits) != 0) return true;
  }
  return false;
}

std::vector<Candidate> painted(const Recording& recording, const loops::LoopSet& loop_tracks) {
  const float faint = rule("faint");
  const series::Limits limits = series::limits(recording.fps, 0.04f);
  const auto inputs_in = [&](Frame first, Frame last) {
    return std::ranges::count_if(recording.inputs, [&](const Input& input) {
      return input.frame >= first && input.frame <= last;
    });
  };
  const auto in_load = [&](Frame at) {
    // A load at frame 30 excuses events at 30, 31 and 32.
    return std::ranges::any_of(recording.loads, [&](Frame e) { return e <= at && at <= e + 2; });
  };
  std::vector<Candidate> candidates;
  for (std::size_t index = 0; index < recording.tracks.size(); ++index) {
    const Track& track = recording.tracks[index];
    if (loop_tracks.contains(index) || track.paints.empty()) continue;
    const auto sampled = sampled_frames(recording, track, faint);
    if (std::ranges::none_of(sampled, [](const auto& s) { return s.has_value(); })) continue;
    for (std::size_t c = 0; c < paint::CHANNELS.size(); ++c) {
      const paint::Channel& channel = paint::CHANNELS[c];
      std::vector<series::Sample> samples(recording.frames);
      for (Frame f = 0; f < recording.frames; ++f) {
        // A channel flagged in at_once leaves its sample empty, as a frame that was not sampled
        // does.
        if (sampled[f] && (sampled[f]->paint->at_once >> c & 1) == 0) {
          samples[f] = channel.reading(*sampled[f]->paint);
        }
      }
      const auto w = [&](std::size_t k) -> float {
        if (k >= sampled.size() || !sampled[k]) return 0;
        return channel.weight(*sampled[k]->paint, on_screen(recording, *sampled[k]->snap)) *
               std::min(sampled[k]->snap->opacity, 1.0f);
      };
      // The larger weight of the two frames counts, so a shadow blur is still weighed when the
      // shadow vanishes in frame i and its weight there falls to 0.
      const auto weight = [&](std::size_t i) { return std::max(w(i), i > 0 ? w(i - 1) : 0.0f); };
      for (const series::Event& event : series::events(samples, limits, weight)) {
        const bool is_snap = event.rule == "snap";
        // One input in the frame or the one before explains a snap. A flash goes there and back,
        // so it takes two inputs after its start, while one is enough for a change in two stages.
        if (is_snap && inputs_in(event.at == 0 ? 0 : event.at - 1, event.at) > 0) continue;
        if (event.rule == "flash" && inputs_in(event.from + 1, event.to) >= 2) continue;
        if (event.rule == "changes-twice" && inputs_in(event.from + 1, event.to) > 0) continue;
        if (is_snap && event.at < recording.instants.size() && recording.instants[event.at]) {
          continue;
        }
        if (channel.name == "fill") {
          const Frame first = is_snap ? event.at : event.from + 1;
          bool hovered = false;
          // Starts at 1 or later because each frame is compared with the one before.
          for (Frame k = std::max<Frame>(first, 1); k <= event.to && !hovered; ++k) {
            if (sampled[k] && sampled[k - 1]) {
              const Paint &now = *sampled[k]->paint, &before = *sampled[k - 1]->paint;
              hovered = now.hover != before.hover || now.press != before.press;
            }
          }
          if (hovered) continue;
        }
        if (marked(track, event.at, event.rule) || in_load(event.at)) continue;
        const auto value = [&](Frame k) -> std::string {
          return k < sampled.size() && sampled[k] ? paint::value(*sampled[k]->paint, channel.name)
                                                  : "\u2013";
        };
        std::string message;
        if (is_snap) {
          message = fmt::format("{} {} \u2192 {} in one frame", channel.name, value(event.at - 1),
                                value(event.at));
        } else if (event.rule == "flash") {
          message = fmt::format("{} {} \u2192 {} \u2192 {} over frames {}\u2013{}", channel.name,
                                value(event.from), value(event.at), value(event.to), event.from,
                                event.to);
        } else {
          message = fmt::format("{} {} \u2192 {}, rests, then \u2192 {} over frames {}\u2013{}",
                                channel.name, value(event.from), value(event.at - 1),
                                value(event.to), event.from, event.to);
        }
        candidates.push_back({index, {shorten(track.key), message, event.rule, event.at}});
      }
    }
  }

  if (recording.frames == 0) return candidates;
  std::vector<Surface> previous = surfaces_at(recording, recording.settle, faint);
  std::set<std::pair<std::size_t, std::size_t>> reported;
  for (Frame f = recording.settle + 1; f < recording.frames; ++f) {
    std::vector<Surface> current = surfaces_at(recording, f, faint);
    // The map points into previous, so it is rebuilt for each frame and not used once previous is
    // replaced.
    std::unordered_map<std::size_t, const Surface*> before;
    for (const Surface& surface : previous) before.emplace(surface.track, &surface);
    for (std::size_t i = 0; i < current.size(); ++i) {
      const Surface& a = current[i];
      const auto pa = before.find(a.track);
      if (pa == before.end()) continue;
      for (std::size_t j = i + 1; j < current.size(); ++j) {
        const Surface& b = current[j];
        const auto pb = before.find(b.track);
        if (pb == before.end()) continue;
        const std::uint32_t za = a.z, zb = b.z, was_a = pa->second->z, was_b = pb->second->z;
        // Equal z counts as b on top, both now and before. If a goes from 3 to 6 while b stays at
        // 5, was_a <= was_b and zb < za both hold, so the order has flipped. It has also flipped
        // when neither holds; when just one does, it is unchanged.
        if ((zb < za) != (was_a <= was_b)) continue;
        if (overlap(a.shown, b.shown) < 64 || overlap(pa->second->shown, pb->second->shown) < 64) {
          continue;
        }
        const Track &ta = recording.tracks[a.track], &tb = recording.tracks[b.track];
        if (is_prefix_ancestor(ta.key, tb.key)) continue;
        if (input_within(recording, f - 1, f)) continue;
        const std::pair pair{a.track, b.track};
        if (reported.contains(pair)) continue;
        std::optional<Frame> back;
        // Looks for the first later frame within the window where the former order is back, which
        // makes the change a flash instead of a snap.
        for (Frame g = f + 1; g < std::min<Frame>(f + limits.window + 1, recording.frames); ++g) {
          const Paint *ga = ta.paint_at(g), *gb = tb.paint_at(g);
          if (ga && gb && (was_a <= was_b) != (gb->z < ga->z)) {
            back = g;
            break;
          }
        }
        const std::string_view rule_name = back ? "flash" : "snap";
        // A recorded instant excuses a lasting flip but not one that goes back.
        if (!back && f < recording.instants.size() && recording.instants[f]) continue;
        const auto change = [](std::uint32_t now, std::uint32_t was) {
          return now > was ? now - was : was - now;
        };
        // The surface whose z changed more becomes the subject, and a on a tie. When a goes from 3
        // to 6 and b stays at 5, the changes are 3 and 0, so a is reported as painting over b.
        const bool subject_is_b = change(zb, was_b) > change(za, was_a);
        const Surface& subject = subject_is_b ? b : a;
        const Surface& other = subject_is_b ? a : b;
        const Track& subject_track = recording.tracks[subject.track];
        if (marked(subject_track, f, rule_name)) continue;
        // Entered only after the checks above, so an excused flip leaves the pair open for a later
        // report.
        reported.insert(pair);
        candidates.push_back(
            {subject.track,
             {shorten(subject_track.key),
              fmt::format("z-order: paints {} {} in one frame{}",
                          subject.z > other.z ? "over" : "under",
                          shorten(recording.tracks[other.track].key),
                          back ? fmt::format(", and back at frame {}", *back) : ""),
              rule_name, f}});
      }
    }
    previous = std::move(current);
  }
  return candidates;
}

void intended(const Recording& recording, std::vector<Finding>& findings) {
  // Findings name elements by their shortened key, so tracks are grouped the same way. Several may
  // share one, and a matching intent on any of them removes the finding.
  std::unordered_map<std::string, std::vector<const Track*>> declaring;
  for (const Track& track : recording.tracks) {
    if (std::ranges::any_of(track.paints,
                            [](const auto& paint) { return paint && paint->intent != 0; })) {
      declaring[shorten(track.key)].push_back(&track);
    }
  }
  std::erase_if(findings, [&](const Finding& finding) {
    const auto found = declaring.find(finding.element);
    return found != declaring.end() && std::ranges::any_of(found->second, [&](const Track* track) {
             return marked(*track, finding.frame, finding.rule);
           });
  });
}

}  // namespace weft::motion_gate::check::painted
