/*
 * Checks a recording of an interface, frame by frame, for motion that looks broken, and returns
 * findings sorted by frame and rule. It first works out where tracks appear and vanish, then goes
 * through each eligible track for steps, motions, dips, text and fades. Those per-track results
 * are candidates, which are thinned out where an ancestor shows the same thing; the rules that
 * look at the recording as a whole add their findings directly. The order matters, as some rules
 * read what earlier ones left behind: vanished tracks, opacity dips or the findings so far.
 */
#include "weft/motion_gate/check/check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "weft/motion_gate/check/kicks.h"
#include "weft/motion_gate/check/loops.h"
#include "weft/motion_gate/check/painted.h"
#include "weft/motion_gate/check/regions.h"
#include "weft/runtime/host/reasons.h"

namespace weft::motion_gate::check {

namespace commits {
// Both ends are included, and a range that runs past the recorded commits is cut short. A commit
// with no reasons counts as one that did not run the view. The result is in ascending order, so
// its front is the first such frame.
std::vector<Frame> frames_running_the_view(const Recording& recording, Frame first, Frame last) {
  std::vector<Frame> ran;
  for (Frame f = first; f <= last && f < recording.commits.size(); ++f) {
    if (!recording.commits[f].reasons.empty()) ran.push_back(f);
  }
  return ran;
}
}  // namespace commits

namespace {

/// What the rules follow of a rect: its place on each axis, then its size along each.
enum class Edge : std::uint8_t { X, Y, Width, Height };
constexpr std::array kAllEdges = {Edge::X, Edge::Y, Edge::Width, Edge::Height};

std::string_view name_of(Edge edge) {
  switch (edge) {
    case Edge::X: return "x";
    case Edge::Y: return "y";
    case Edge::Width: return "w";
    case Edge::Height: return "h";
  }
  return "?";
}

/// The edge is a place, not a size.
bool places(Edge edge) {
  return edge == Edge::X || edge == Edge::Y;
}

float edge_of(const Rect& rect, Edge edge) {
  switch (edge) {
    case Edge::X: return rect.x;
    case Edge::Y: return rect.y;
    case Edge::Width: return rect.width;
    case Edge::Height: return rect.height;
  }
  return 0;
}

// Negative sizes count as zero; otherwise -3 by -4 would pass for an area of 12.
float area(const Rect& rect) {
  return std::max(rect.width, 0.0f) * std::max(rect.height, 0.0f);
}

using Candidate = std::pair<std::size_t, Finding>;

// Holds the work of a single check. It keeps a reference to the recording, which must outlive it,
// and `check` moves the findings out, so a Run is good for one call.
class Run {
 public:
  explicit Run(const Recording& recording)
      : r_(recording), faint_(rule("faint")), loops_(loops::loops(recording)) {}

  std::vector<Finding> check() {
    mount_maps();
    // Unmounts go first because `mounts` looks in `vanished_` for what a new track replaces in the
    // same frame.
    for (const auto& [frame, tracks] : vanishing_) unmounts(frame, tracks);
    for (const auto& [frame, tracks] : mounting_) mounts(frame, tracks);
    // This assigns the whole list, so it has to come before the loop that appends to it.
    candidates_ = painted::painted(r_, loops_);
    for (std::size_t index = 0; index < r_.tracks.size(); ++index) {
      // Two snaps hold a single step, with nothing before or after to compare it with.
      if (loops_.contains(index) || r_.tracks[index].snaps.size() < 3) continue;
      for (const Edge edge : kAllEdges) edge_rules(index, edge);
      for (const Edge edge : kAllEdges) motions(index, edge);
      // Has to run before `fade_snaps`, which leaves out the steps inside the ranges noted here.
      dips(index);
      text_swaps(index);
      fade_snaps(index);
    }
    merge();
    load_motion();
    never_settles();
    loops::jumps(r_, findings_);
    scroll_commit();
    kicks::kicks(r_, loops_, findings_);
    remounts();
    unpinned();
    twice();
    lands_unseen();
    wakes_after_end();
    // Content may appear and shift at once when a load lands, so these rules are silent from the
    // load to two frames after it: a load at frame 40 excuses 40, 41 and 42, but not 43.
    // "load-motion" is not in the list and stays.
    std::erase_if(findings_, [&](const Finding& finding) {
      static constexpr std::string_view kLoadRules[] = {
          "pop-in", "pop-out", "jump", "offset-jump", "appear-then-jump", "fade-snap"};
      return std::ranges::find(kLoadRules, finding.rule) != std::end(kLoadRules) &&
             std::ranges::any_of(
                 r_.loads, [&](Frame e) { return finding.frame >= e && finding.frame <= e + 2; });
    });
    painted::intended(r_, findings_);
    // Given the findings that are left at this point; its own are added afterwards and so do not
    // pass the load filter.
    auto pixels = regions::regions(r_, loops_, findings_);
    findings_.insert(findings_.end(), pixels.begin(), pixels.end());
    // The sort is stable, so findings with the same frame and rule keep the order in which they
    // were added.
    std::ranges::stable_sort(findings_, [](const Finding& a, const Finding& b) {
      return std::tie(a.frame, a.rule) < std::tie(b.frame, b.rule);
    });
    return std::move(findings_);
  }

 private:
  const Track& track(std::size_t index) const { return r_.tracks[index]; }
  bool shows(const Snap& snap) const { return check::shows(r_, snap); }
  float on_screen_area(const Snap& snap) const { return area(on_screen(r_, snap)); }
  bool input_at(Frame first, Frame last) const { return input_within(r_, first, last); }
  /// Inputs at the frame of a step or the one before.
  bool input_around(Frame frame) const { return input_at(frame == 0 ? 0 : frame - 1, frame); }
  std::string element(std::size_t index) const { return shorten(track(index).key); }

  // The rule name is kept as a view and must outlive the findings; the callers pass string
  // literals.
  void add(std::size_t index, std::string_view rule_name, Frame frame, std::string message) {
    findings_.push_back({element(index), std::move(message), rule_name, frame});
  }
  // Unlike `add`, keeps the track's index, which `merge` needs to look up the ancestors.
  void candidate(std::size_t index, std::string_view rule_name, Frame frame, std::string message) {
    candidates_.push_back({index, {element(index), std::move(message), rule_name, frame}});
  }

  // Splits each track into runs of consecutive frames. Snaps at 10, 11, 12 and 15 in a recording
  // of 20 frames, settled by 5, mount at 10 and 15 and vanish at 13 and 16: a vanishing is filed
  // under the first frame without the track. A run that lasts to the final frame is not a
  // vanishing.
  void mount_maps() {
    for (std::size_t index = 0; index < r_.tracks.size(); ++index) {
      const auto& snaps = track(index).snaps;
      for (std::size_t at = 0; at < snaps.size(); ++at) {
        const Frame frame = snaps[at].first;
        if (at == 0 || snaps[at - 1].first + 1 != frame) {
          if (frame > r_.settle) mounting_[frame].push_back(index);
        }
        const bool run_ends = at + 1 == snaps.size() || snaps[at + 1].first != frame + 1;
        const bool in_run = at + 1 < snaps.size() || frame + 1 < r_.frames;
        if (run_ends && in_run && frame + 1 > r_.settle) vanishing_[frame + 1].push_back(index);
      }
    }
  }

  // Starts one frame before `a`, so that the step into `a` counts: with both ends at 10, frames 9
  // and 10 are compared. The track itself is left out. Where an ancestor is absent for some
  // frames, the snaps on either side of the gap are compared.
  bool ancestor_transitioning(std::size_t index, Frame a, Frame b) const {
    const auto all = chain(r_, index);
    for (std::size_t at = 1; at < all.size(); ++at) {
      const Snap* previous = nullptr;
      for (Frame f = a == 0 ? 0 : a - 1; f <= b; ++f) {
        const Snap* snap = track(all[at]).at(f);
        if (!snap) continue;
        if (snap->has(flag::leaving | flag::carried)) return true;
        if (previous && (std::abs(previous->opacity - snap->opacity) > 0.005f ||
                         std::abs(previous->scale - snap->scale) > 0.001f)) {
          return true;
        }
        previous = snap;
      }
    }
    return false;
  }

  void unmounts(Frame f, const std::vector<std::size_t>& tracks) {
    for (const std::size_t index : topmost(r_, tracks)) {
      // `f` is the first frame without the track, so its last state is one frame earlier.
      const Snap* last = track(index).at(f - 1);
      if (!last) continue;
      // What was nearly transparent, off view or under 16 square points at the end was not seen to
      // go.
      if (last->opacity <= 0.02f || !shows(*last) || area(last->shown) < 16) continue;
      if (loops_.contains(index) || last->has(flag::exempt)) continue;
      const auto& snaps = track(index).snaps;
      const auto later =
          std::ranges::find_if(snaps, [&](const auto& entry) { return entry.first > f; });
      // A return within 12 frames at nearly the same height is one flicker, not a pop-out, so the
      // rules below are skipped. Gone at 30 and back at 35 is reported as 5 frames later.
      if (later != snaps.end() && later->first <= f + 12) {
        const Snap& back = later->second;
        if (std::abs(back.rect.y - last->rect.y) < 4 && back.opacity > 0.02f && shows(back)) {
          add(index, "flicker", f,
              fmt::format("vanished at opacity {:.2f} and came back {} frames later at the same "
                          "place",
                          last->opacity, later->first - f));
          continue;
        }
      }
      // The two thresholds split the exits: at or above the first the element was cut off in full
      // view, between them it was fading and did not finish, below both it passes.
      if (last->opacity >= rule("pop-out")) {
        add(index, "pop-out", f,
            fmt::format(
                "unmounted at opacity {:.2f}, {:.0f}\u00d7{:.0f} at ({:.0f},{:.0f}){}",
                last->opacity, last->rect.width, last->rect.height, last->rect.x, last->rect.y,
                ancestor_transitioning(index, f - 1, f - 1) ? " inside a moving container" : ""));
        // Just the pop-outs are noted, so a mount names a track it replaces only when that track
        // was reported itself.
        vanished_[f].emplace_back(index, *last);
      } else if (last->opacity > rule("cut-exit")) {
        add(index, "cut-exit", f,
            fmt::format("unmounted at opacity {:.2f} before its fade reached 0", last->opacity));
      }
    }
  }

  // "list/a/row" gives "row"; a key without a slash is its own last segment.
  static std::string_view last_segment(std::string_view key) {
    const auto slash = key.rfind('/');
    return slash == std::string_view::npos ? key : key.substr(slash + 1);
  }

  void mounts(Frame f, const std::vector<std::size_t>& tracks) {
    const std::size_t n = frames_in(r_.fps, 0.25);
    for (const std::size_t index : topmost(r_, tracks)) {
      const Track& t = track(index);
      const Snap* s = t.at(f);
      // Written as a negated comparison, the opacity test turns away a NaN as well.
      if (!s || !(s->opacity > 0.02f) || s->opacity < rule("pop-in")) continue;
      if (on_screen_area(*s) < 16 || s->has(flag::carried | flag::exempt) ||
          loops_.contains(index)) {
        continue;
      }
      std::vector<const Snap*> next;
      for (const Frame g : {f + 1, f + 2}) {
        if (const Snap* snap = t.at(g)) next.push_back(snap);
      }
      // A change within the next two frames means a transition has begun. Position is not among
      // the tests, since a move right after mounting is a fault of its own, named below.
      const bool transitioning = std::ranges::any_of(next, [&](const Snap* o) {
        return std::abs(o->opacity - s->opacity) > 0.01f ||
               std::abs(o->scale - s->scale) > 0.002f ||
               std::abs(o->rect.width - s->rect.width) > 0.5f ||
               std::abs(o->rect.height - s->rect.height) > 0.5f ||
               std::abs(o->shown.width - s->shown.width) > 0.5f ||
               std::abs(o->shown.height - s->shown.height) > 0.5f;
      });
      if (transitioning) continue;
      // An element mounted with no height may start to grow later than the two frames looked at
      // above. It gets a quarter of a second, 15 frames at 60 fps, to reach a height of 1.
      if (s->rect.height < 1 && n > 0) {
        bool grows = false;
        for (Frame g = f + 1; g <= f + n && !grows; ++g) {
          const Snap* later = t.at(g);
          grows = later && later->rect.height >= 1;
        }
        if (grows) continue;
      }
      if (ancestor_transitioning(index, f, f + 2)) continue;
      // Measured to the first of the two next frames that has a snap; with neither there is no
      // move, and the finding is a plain pop-in.
      const float move = next.empty() ? 0
                                      : std::max(std::abs(next[0]->rect.x - s->rect.x),
                                                 std::abs(next[0]->rect.y - s->rect.y));
      std::string message = fmt::format(
          "mounted at opacity {:.2f}, {:.0f}\u00d7{:.0f} at ({:.0f},{:.0f}) with no "
          "transition",
          s->opacity, s->rect.width, s->rect.height, s->rect.x, s->rect.y);
      // A track that vanished in this frame with the same first text or the same last key segment
      // is taken for the old self of this one. The first match is enough.
      if (const auto gone = vanished_.find(f); gone != vanished_.end()) {
        for (const auto& [other, last] : gone->second) {
          const Track& o = track(other);
          const bool same_text = t.first_text && o.first_text && *t.first_text == *o.first_text;
          if (same_text || last_segment(o.key) == last_segment(t.key)) {
            message += fmt::format(
                "; replaces {} which vanished from ({:.0f},{:.0f}) this frame "
                "(identity lost)",
                shorten(o.key), last.rect.x, last.rect.y);
            break;
          }
        }
      }
      if (move >= rule("appear-then-jump")) {
        add(index, "appear-then-jump", f, fmt::format("{}, then moved {:.0f} pt", message, move));
      } else {
        add(index, "pop-in", f, std::move(message));
      }
    }
  }

  // Also the bounds check for the steps: index 0, an index past the end and a gap in the frames
  // all give false, so `step` can be asked for the neighbours of any snap.
  bool consecutive(const Track& t, std::size_t i) const {
    return i >= 1 && i < t.snaps.size() && t.snaps[i].first == t.snaps[i - 1].first + 1;
  }
  std::optional<float> step(const Track& t, std::size_t i, Edge edge) const {
    if (!consecutive(t, i)) return {};
    return edge_of(t.snaps[i].second.rect, edge) - edge_of(t.snaps[i - 1].second.rect, edge);
  }
  float visible_step(const Snap& a, const Snap& b, Edge edge) const {
    return edge_of(on_screen(r_, b), edge) - edge_of(on_screen(r_, a), edge);
  }
  // True when the parent moved by the same amount, within a quarter point, so that the step
  // belongs to the parent and is not reported again for the child.
  bool parent_same_step(const Track& t, Frame f, Edge edge, float d) const {
    if (!t.parent) return false;
    const Track& p = track(*t.parent);
    const Snap *a = p.at(f - 1), *b = p.at(f);
    return a && b && std::abs(edge_of(b->rect, edge) - edge_of(a->rect, edge) - d) < 0.25f;
  }

  // Counts the descendants that visibly moved by the same step as an element reaching beyond the
  // screen, whose own visible part may not show the move. Callers have made sure that snap `i`
  // directly follows the one before it.
  std::size_t carried_count(std::size_t index, std::size_t i, Edge edge, bool new_content) const {
    if (!places(edge)) return 0;
    const Track& t = track(index);
    const Snap &before = t.snaps[i - 1].second, &now = t.snaps[i].second;
    const bool partly_off =
        on_screen_area(now) + 1 < area(now.rect) || on_screen_area(before) + 1 < area(before.rect);
    if (!partly_off) return 0;
    const Frame f = t.snaps[i].first;
    const float d = edge_of(now.rect, edge) - edge_of(before.rect, edge);
    // With the slash, "list" takes in "list/row" but not "list2/row".
    const std::string prefix = t.key + "/";
    std::size_t count = 0;
    for (const Track& u : r_.tracks) {
      if (!u.key.starts_with(prefix)) continue;
      const Snap *a = u.at(f - 1), *b = u.at(f);
      if (!a || !b || !(b->opacity > 0.02f) || !shows(*b)) continue;
      if (std::abs(edge_of(b->rect, edge) - edge_of(a->rect, edge) - d) > 0.25f) continue;
      if (shows(*a)) {
        // A descendant hidden a frame ago has no visible step to compare. It counts only if asked
        // for, without input nearby, and when it is now clearly shown.
        if (std::abs(visible_step(*a, *b, edge) - d) <= 0.25f) ++count;
      } else if (new_content && !input_around(f) && b->opacity >= faint_ && b->has(flag::shows) &&
                 !b->has(flag::leaving | flag::carried)) {
        ++count;
      }
    }
    return count;
  }

  // Both ends of a step must be visible and neither declared nor exempt, else a fade or an
  // announced change would be judged as a move. The height of a carried element is not judged.
  bool judged(const Snap& a, const Snap& b, Frame f, Edge edge) const {
    const auto fine = [&](const Snap& s) {
      return !s.has(flag::declared | flag::exempt) && s.opacity > 0.02f && s.opacity >= faint_ &&
             shows(s);
    };
    return f > r_.settle && fine(a) && fine(b) && !(edge == Edge::Height && b.has(flag::carried));
  }

  // Looks for an unrelated element whose height changed by as much as this one moved. A panel from
  // 0 to 100 that grows to 140 moves its bottom by 40 and so explains the element at 100 that goes
  // to 140. Both frames must have a snap, which `edge_rules` has checked.
  bool pushed(std::size_t index, Frame f, float d) const {
    const Track& t = track(index);
    const Snap &a = *t.at(f - 1), &b = *t.at(f);
    for (std::size_t other = 0; other < r_.tracks.size(); ++other) {
      const Track& u = track(other);
      if (other == index || u.key.starts_with(t.key + "/") || t.key.starts_with(u.key + "/")) {
        continue;
      }
      const Snap *ua = u.at(f - 1), *ub = u.at(f);
      if (!ua || !ub) continue;
      if (std::abs(std::abs(ub->rect.height - ua->rect.height) - std::abs(d)) > 0.25f) continue;
      const float bottom_before = ua->rect.y + ua->rect.height;
      const float bottom_now = ub->rect.y + ub->rect.height;
      // Allowing half a point, the other element must have ended above this one, with its bottom
      // moving by the same step.
      const bool above =
          bottom_before <= a.rect.y + 0.5f && std::abs(bottom_now - bottom_before - d) <= 0.25f;
      const bool below_moving = std::abs(ub->rect.y - ua->rect.y - d) <= 0.25f &&
                                ua->rect.y >= a.rect.y + a.rect.height - 0.5f;
      (void)b;
      if (above || below_moving) return true;
    }
    return false;
  }

  // Sorts each step into a jump, with rest on both sides, or a jerk, a sudden change of speed
  // within a motion. Those that input, a parent or a neighbour explains are passed over.
  void edge_rules(std::size_t index, Edge edge) {
    const Track& t = track(index);
    const float jump = rule("jump"), jerk = rule("jerk");
    for (std::size_t i = 1; i < t.snaps.size(); ++i) {
      const auto d = step(t, i, edge);
      if (!d) continue;
      const Frame f = t.snaps[i].first;
      const Snap &a = t.snaps[i - 1].second, &b = t.snaps[i].second;
      if (!judged(a, b, f, edge)) continue;
      // A missing step before counts as rest, so a track can jump in its second frame.
      const float prev = step(t, i - 1, edge).value_or(0);
      const auto next = step(t, i + 1, edge);
      // A y of 100, 100, 140, 140 has a step of 40 with 0 on either side. If the 40 were followed
      // by another 40, it would be the start of a motion instead.
      const bool is_jump =
          std::abs(*d) >= jump && std::abs(prev) < 0.5f && (!next || std::abs(*next) < 0.5f);
      if (is_jump) {
        if ((a.has(flag::scrolled) || b.has(flag::scrolled)) && input_around(f)) continue;
        if (places(edge) && parent_same_step(t, f, edge, *d)) continue;
        if (edge == Edge::Y && input_around(f) && pushed(index, f, *d)) continue;
        // Text that now continues what it said before, as when typing, makes its element grow. The
        // first entry has no predecessor and is ruled out before `&entry - 1` is read.
        const bool grows = std::ranges::any_of(t.words, [&](const auto& entry) {
          if (entry.first != f || &entry == &t.words.front()) return false;
          return entry.second.starts_with((&entry - 1)->second);
        });
        if (grows) continue;
        const std::size_t carried = carried_count(index, i, edge, true);
        // A large step of which little is seen is dropped, unless it visibly takes descendants
        // along.
        if (std::abs(visible_step(a, b, edge)) < jump && carried == 0) continue;
        std::string_view name = "jump";
        if (edge == Edge::Y && carried >= 3 && b.rect.height > b.shown.height + 1)
          name = "offset-jump";
        // Set last, so for a track that appeared after settling this name wins over "offset-jump"
        // in its second frame.
        if (i - 1 == 0 && t.snaps[0].first > r_.settle) name = "appear-then-jump";
        candidate(index, name, f,
                  fmt::format(
                      "{} {:.1f} \u2192 {:.1f} ({:+.1f} pt) in one frame{}", name_of(edge),
                      edge_of(a.rect, edge), edge_of(b.rect, edge), *d,
                      name == "offset-jump" ? fmt::format(", carrying {} elements", carried) : ""));
        continue;
      }
      // A step before this one means there are three snaps in a row, which makes the index `i - 2`
      // below valid.
      const auto before = step(t, i - 1, edge);
      if (!before || std::abs(*d) < 0.5f || std::abs(*before) < 0.5f) continue;
      if (std::abs(*d - *before) <= jerk) continue;
      if (a.has(flag::scrolled) || b.has(flag::scrolled)) continue;
      if (parent_same_step(t, f, edge, *d)) continue;
      const Snap& a0 = t.snaps[i - 2].second;
      // The rects may change speed where the part on screen does not; without descendants that
      // show it there is nothing to see.
      if (std::abs(visible_step(a, b, edge) - visible_step(a0, a, edge)) <= jerk &&
          carried_count(index, i, edge, false) == 0) {
        continue;
      }
      candidate(index, "jerk", f,
                fmt::format("{} step {:+.1f} \u2192 {:+.1f} pt/frame ({:.0f} \u2192 {:.0f} pt/s)",
                            name_of(edge), *before, *d, *before * r_.fps, *d * r_.fps));
    }
  }

  // Adding the scroll offset cancels plain scrolling: a y that goes from 100 to 80 while the
  // scroll goes from 0 to 20 stays at 100.
  float value(const Snap& snap, Edge edge) const {
    const float scroll = edge == Edge::X ? snap.scroll.x : edge == Edge::Y ? snap.scroll.y : 0;
    return edge_of(snap.rect, edge) + scroll;
  }

  // Cuts the track into motions and has each judged as a whole. A motion starts at the snap before
  // its first change and bridges up to three still frames; a fourth, or a gap in the frames, ends
  // it.
  void motions(std::size_t index, Edge edge) {
    const Track& t = track(index);
    const std::size_t n = t.snaps.size();
    const auto moves = [&](std::size_t i) {
      return consecutive(t, i) &&
             std::abs(value(t.snaps[i].second, edge) - value(t.snaps[i - 1].second, edge)) > 0.01f;
    };
    for (std::size_t i = 1; i < n;) {
      if (!moves(i)) {
        ++i;
        continue;
      }
      const std::size_t start = i - 1;
      std::size_t last = i, quiet = 0;
      for (std::size_t j = i + 1; j < n && consecutive(t, j); ++j) {
        if (moves(j)) {
          last = j;
          quiet = 0;
        } else if (++quiet > 3) {
          break;
        }
      }
      judge_motion(index, edge, start, last);
      // Goes on right after the last change. The still frames behind it are gone over again, but
      // start no motion.
      i = last + 1;
    }
  }

  // Works on the path from start to end: it counts the changes of direction and measures how far
  // the path goes past its end and behind its start. Motions of fewer than three steps, or with
  // input under way, are left alone.
  void judge_motion(std::size_t index, Edge edge, std::size_t start, std::size_t last) {
    const Track& t = track(index);
    const Frame first_frame = t.snaps[start].first, last_frame = t.snaps[last].first;
    if (last - start < 3 || last_frame <= r_.settle) return;
    bool seen = false;
    for (std::size_t at = start; at <= last; ++at) {
      const Snap& s = t.snaps[at].second;
      if (s.has(flag::declared | flag::exempt)) return;
      seen |= s.opacity > 0.02f && s.opacity >= faint_ && shows(s);
    }
    if (!seen || input_at(first_frame + 1, last_frame)) return;
    std::vector<float> v;
    for (std::size_t at = start; at <= last; ++at) v.push_back(value(t.snaps[at].second, edge));
    std::vector<int> directions;
    float moved_from = v[0];
    // `moved_from` advances only on a change of more than 0.05, so noise adds no direction while a
    // slow drift still adds up. The path 0, 12, 10 gives up and down, one reversal.
    for (const float each : v) {
      if (std::abs(each - moved_from) <= 0.05f) continue;
      const int direction = each > moved_from ? 1 : -1;
      if (directions.empty() || directions.back() != direction) directions.push_back(direction);
      moved_from = each;
    }
    const std::size_t reversals = directions.empty() ? 0 : directions.size() - 1;
    if (reversals == 0) return;
    const float a = v.front(), b = v.back(), travel = std::abs(b - a);
    // A path that ends where it began has no overall direction, so its first one is taken.
    const float sign = travel <= 0.5f ? static_cast<float>(directions[0]) : (b > a ? 1.0f : -1.0f);
    float overshoot = 0, wrong = 0;
    for (const float each : v) {
      // For 0, 12, 10 the sign is +1 and the overshoot 12 - 10 = 2, a fifth of the travel. For 10,
      // 7, 20 the path starts by going 3 the wrong way and does not overshoot.
      overshoot = std::max(overshoot, sign * (each - b));
      wrong = std::max(wrong, sign * (a - each));
    }
    const auto [low, high] = std::ranges::minmax(v);
    const float extent = high - low;
    const std::string_view label = name_of(edge);
    std::string_view name;
    std::string message;
    // The first test that holds names the motion, so one that both overshoots and reverses several
    // times is an overshoot.
    if (travel > 0.5f && overshoot >= rule("overshoot")) {
      name = "overshoot";
      message = fmt::format("{} {:.1f} \u2192 {:.1f} passes its rest by {:.1f} pt ({:.0f}%)", label,
                            a, b, overshoot, 100 * overshoot / travel);
    } else if (reversals >= 2 && extent >= rule("jiggle")) {
      name = "jiggle";
      message = fmt::format("{} reverses {}\u00d7 over {:.1f} pt ({:.1f} \u2192 {:.1f})", label,
                            reversals, extent, a, b);
    } else if (wrong >= rule("reversal")) {
      name = "reversal";
      message = fmt::format("{} {:.1f} \u2192 {:.1f} heads {:.1f} pt the wrong way first", label, a,
                            b, wrong);
    } else if (travel <= 0.5f && extent >= rule("reversal")) {
      name = "reversal";
      message = fmt::format("{} goes {:.1f} pt out from {:.1f} and back", label, extent, a);
    } else {
      return;
    }
    candidate(index, name, first_frame,
              fmt::format("{} over frames {}\u2013{}", message, first_frame, last_frame));
  }

  // From each bright frame, looks ahead up to 0.3 s, 18 frames at 60 fps, for the opacity to come
  // back. With 1.0, 0.5, 0.3, 0.95 the last value is within 0.1 of the first and the lowest is
  // 0.3, a dip of 0.7.
  void dips(std::size_t index) {
    const Track& t = track(index);
    const std::size_t reach = frames_in(r_.fps, 0.3);
    const float flicker = rule("flicker");
    for (std::size_t i = 0; i < t.snaps.size(); ++i) {
      const auto& [fi, si] = t.snaps[i];
      if (fi <= r_.settle || si.opacity < 0.6f || !shows(si)) continue;
      float lowest = si.opacity;
      for (std::size_t j = i + 1; j < t.snaps.size(); ++j) {
        const auto& [fj, sj] = t.snaps[j];
        if (fj != t.snaps[j - 1].first + 1 || fj > fi + reach) break;
        lowest = std::min(lowest, sj.opacity);
        if (std::abs(sj.opacity - si.opacity) > 0.1f) continue;
        if (lowest <= si.opacity - flicker) {
          // Two inputs can account for going out and coming back, so such a dip is not reported.
          const auto inputs = std::ranges::count_if(
              r_.inputs, [&](const Input& input) { return input.frame > fi && input.frame <= fj; });
          if (inputs < 2) {
            candidate(index, "flicker", fi,
                      fmt::format("opacity {:.2f} \u2192 {:.2f} \u2192 {:.2f} over frames "
                                  "{}\u2013{}",
                                  si.opacity, lowest, sj.opacity, fi, fj));
            dip_ranges_[index].emplace_back(fi, fj);
          }
        }
        // The search ends at the first frame near the starting opacity, dip or not. A frame
        // followed by one just as bright thus ends at once, and the dip is found from the last
        // bright frame before it.
        break;
      }
    }
  }

  void text_swaps(std::size_t index) {
    const Track& t = track(index);
    const float limit = rule("text-swap");
    for (std::size_t k = 1; k < t.words.size(); ++k) {
      const auto& [f, q] = t.words[k];
      const std::string& p = t.words[k - 1].second;
      const Snap *a = f >= 1 ? t.at(f - 1) : nullptr, *b = t.at(f);
      if (!a || !b || f <= r_.settle) continue;
      // One text being the start of the other is taken as typing or deleting. An empty text is the
      // start of every text, so filling or clearing an element is no swap.
      if (p.starts_with(q) || q.starts_with(p)) continue;
      if (!r_.raw_text && ticks(p) == ticks(q)) continue;
      constexpr std::uint8_t kSkip = flag::leaving | flag::declared | flag::exempt;
      if (a->has(kSkip) || b->has(kSkip)) continue;
      if (!(b->opacity > 0.02f) || std::min(a->opacity, b->opacity) < limit || !shows(*b)) continue;
      candidate(index, "text-swap", f, fmt::format("\"{}\" \u2192 \"{}\" in one frame", p, q));
    }
  }

  // Relies on `dips` having run for the same track: a sharp step inside a range noted there is
  // already part of a flicker.
  void fade_snaps(std::size_t index) {
    const Track& t = track(index);
    const float limit = rule("fade-snap");
    const auto& ranges = dip_ranges_[index];
    for (std::size_t i = 1; i < t.snaps.size(); ++i) {
      if (!consecutive(t, i)) continue;
      const auto& [f, b] = t.snaps[i];
      const Snap& a = t.snaps[i - 1].second;
      if (f <= r_.settle || std::abs(b.opacity - a.opacity) < limit) continue;
      // Visibility is tested on the brighter side, since the other may be fully transparent.
      const Snap& brighter = b.opacity >= a.opacity ? b : a;
      if (std::ranges::any_of(
              ranges, [&](const auto& range) { return f >= range.first && f <= range.second; })) {
        continue;
      }
      if (brighter.opacity <= 0.02f || on_screen_area(brighter) < 16) continue;
      if (!brighter.has(flag::shows) || a.has(flag::leaving | flag::exempt) ||
          b.has(flag::leaving | flag::exempt)) {
        continue;
      }
      candidate(index, "fade-snap", f,
                fmt::format("opacity {:.2f} \u2192 {:.2f} in one frame", a.opacity, b.opacity));
    }
  }

  // Turns candidates into findings. For the rules listed, a candidate is dropped when an ancestor
  // has the same rule within two frames, as the child then merely shares what its ancestor does.
  void merge() {
    static constexpr std::string_view kNested[] = {"jerk",      "snap",      "flash",
                                                   "jiggle",    "flicker",   "reversal",
                                                   "overshoot", "fade-snap", "changes-twice"};
    // Filled with every candidate before any is dropped. A child is therefore dropped on account
    // of its parent even when the parent gives way to an ancestor of its own.
    std::set<std::tuple<std::size_t, std::string_view, Frame>> all;
    for (const auto& [index, finding] : candidates_)
      all.emplace(index, finding.rule, finding.frame);
    for (auto& [index, finding] : candidates_) {
      if (std::ranges::find(kNested, finding.rule) != std::end(kNested)) {
        const auto above = chain(r_, index);
        bool dropped = false;
        for (std::size_t at = 1; at < above.size() && !dropped; ++at) {
          for (int offset = -2; offset <= 2 && !dropped; ++offset) {
            // Computed as signed, since near the start of the recording the offset can go below
            // zero; frame 1 with -2 becomes 0.
            const auto shifted = static_cast<std::ptrdiff_t>(finding.frame) + offset;
            dropped = all.contains({above[at], finding.rule,
                                    static_cast<Frame>(std::max<std::ptrdiff_t>(shifted, 0))});
          }
        }
        if (dropped) continue;
      }
      findings_.push_back(std::move(finding));
    }
  }

  std::vector<Frame> input_frames() const {
    std::vector<Frame> frames;
    for (const Input& input : r_.inputs) frames.push_back(input.frame);
    return frames;
  }

  // Reports content that arrives with a load and then keeps moving or fading. Each load is watched
  // up to the next input or load, as later changes may have another cause.
  void load_motion() {
    const float limit = rule("load-motion");
    for (const Frame e : r_.loads) {
      Frame window_end = r_.frames;
      for (const Frame f : input_frames()) {
        if (f > e + 1) window_end = std::min(window_end, f);
      }
      for (const Frame f : r_.loads) {
        if (f > e + 1) window_end = std::min(window_end, f);
      }
      std::vector<std::size_t> loaded;
      std::unordered_map<std::size_t, std::pair<Frame, std::string>> found;
      for (std::size_t index = 0; index < r_.tracks.size(); ++index) {
        const Track& t = track(index);
        if (loops_.contains(index) || t.snaps.empty()) continue;
        const Frame m = t.snaps[0].first;
        if (m < e || m > e + 2) continue;
        // The frame after mounting is the reference. With a load at 20 and input at 50, a track
        // first seen at 21 is compared with its state at 22 from frame 23 to 49.
        const Snap* reference = t.at(m + 1);
        if (!reference) continue;
        loaded.push_back(index);
        Frame previous = m + 1;
        for (const auto& [g, snap] : t.snaps) {
          if (g < m + 2) continue;
          if (g != previous + 1 || g >= window_end) break;
          previous = g;
          float move = 0;
          for (const Edge edge : kAllEdges) {
            move =
                std::max(move, std::abs(edge_of(snap.rect, edge) - edge_of(reference->rect, edge)));
          }
          const bool faded = std::abs(snap.opacity - reference->opacity) > 0.1f;
          if (!(snap.opacity > 0.02f) || !shows(snap) || !(move > limit || faded)) continue;
          const std::string middle = move > limit ? fmt::format("moved {:.1f} pt", move)
                                                  : fmt::format("faded {:.2f} \u2192 {:.2f}",
                                                                reference->opacity, snap.opacity);
          found.emplace(index, std::pair{g, fmt::format("loaded at frame {}, then {} by frame {}",
                                                        m, middle, g)});
          break;
        }
      }
      std::vector<std::size_t> moved;
      for (const std::size_t index : loaded) {
        if (found.contains(index)) moved.push_back(index);
      }
      for (const std::size_t index : topmost(r_, moved)) {
        add(index, "load-motion", found[index].first, found[index].second);
      }
    }
  }

  // Compares neighbouring snaps within the last half second. The last input must lie more than a
  // second before the end: at 60 fps and 200 frames, before frame 140. The test of `total >= n`
  // comes first so that the subtraction cannot wrap. The inputs are expected in frame order.
  void never_settles() {
    const std::size_t n = frames_in(r_.fps, 0.5);
    const Frame total = r_.frames;
    const Frame last_input = r_.inputs.empty() ? 0 : r_.inputs.back().frame;
    if (!(total >= n && last_input + n < total - n)) return;
    const Frame from = total - n;
    std::vector<std::pair<std::size_t, float>> listed;
    for (std::size_t index = 0; index < r_.tracks.size(); ++index) {
      if (loops_.contains(index)) continue;
      const Track& t = track(index);
      float change = 0;
      bool visible = false;
      for (std::size_t i = 0; i < t.snaps.size(); ++i) {
        const auto& [f, s] = t.snaps[i];
        if (f < from) continue;
        visible |= s.opacity > 0.02f && shows(s);
        if (i == 0 || t.snaps[i - 1].first < from) continue;
        const Snap& p = t.snaps[i - 1].second;
        for (const Edge edge : kAllEdges) {
          change = std::max(change, std::abs(edge_of(s.rect, edge) - edge_of(p.rect, edge)));
        }
        change = std::max(change, std::abs(s.opacity - p.opacity));
      }
      if (change > rule("never-settles") && visible) listed.emplace_back(index, change);
    }
    for (const auto& [index, change] : listed) {
      // A child is left out when its direct parent is listed too.
      const auto parent = track(index).parent;
      if (parent && std::ranges::find(listed, *parent, &std::pair<std::size_t, float>::first) !=
                        listed.end()) {
        continue;
      }
      add(index, "never-settles", from,
          fmt::format("still moving {:.2f} pt/frame in the last 0.5 s", change));
    }
  }

  // Takes each unbroken stretch of scrolling commits as one scroll, and gathers the reasons of its
  // frames for the message.
  void scroll_commit() {
    const auto& c = r_.commits;
    for (Frame f = 0; f < c.size();) {
      if (!c[f].scrolling) {
        ++f;
        continue;
      }
      Frame end = f;
      runtime::CommitWhy seen;
      while (end < c.size() && c[end].scrolling) seen |= c[end++].reasons;
      const auto ran = commits::frames_running_the_view(r_, f, end - 1);
      const std::size_t length = end - f;
      // Short scrolls need at least six such frames as well as the share, so a few commits at the
      // start of a gesture are not enough. Six of 12 frames is a share of 0.5.
      if (ran.size() >= 6 && static_cast<float>(ran.size()) >= rule("scroll-commit") * length) {
        std::string names;
        for (const auto name : seen.names())
          names += (names.empty() ? "" : ", ") + std::string(name);
        findings_.push_back(
            {"frame",
             fmt::format("ran the view on {} of the {} frames of a scroll ({}): the debug build's "
                         "`weft:` warning names the site",
                         ran.size(), length, names),
             "scroll-commit", ran.front()});
      }
      f = end;
    }
  }

  // Gives the latest text at or before the frame, and null when the first entry comes later.
  // `first_text` is used when no entries exist at all. The entries must be in frame order, and the
  // pointer is into the track.
  const std::string* words_at(const Track& t, Frame f) const {
    const std::string* found = t.first_text ? &*t.first_text : nullptr;
    if (t.words.empty()) return found;
    found = nullptr;
    for (const auto& [frame, words] : t.words) {
      if (frame > f) break;
      found = &words;
    }
    return found;
  }

  bool leaving_at(std::size_t index, Frame f) const {
    const Snap* s = track(index).at(f);
    return s && s->has(flag::leaving);
  }

  // Looks for an element that starts to leave while a twin with the same text mounts elsewhere.
  // Twins have keys of equal depth that differ in exactly one segment, as "list/a/label" and
  // "list/b/label" do.
  void remounts() {
    const std::size_t limit = static_cast<std::size_t>(rule("remount"));
    for (std::size_t index = 0; index < r_.tracks.size(); ++index) {
      const Track& l = track(index);
      const auto up = chain(r_, index);
      for (const auto& [f, snap] : l.snaps) {
        if (f <= r_.settle || f == 0) continue;
        // Leaving may start on the element or on an ancestor; the frame before must not have it,
        // so that each exit is looked at once.
        const bool starts = std::ranges::any_of(
            up, [&](std::size_t at) { return leaving_at(at, f) && !leaving_at(at, f - 1); });
        if (!starts) continue;
        const Snap* before = l.at(f - 1);
        if (!before || !(before->opacity > 0.02f) || !shows(*before)) continue;
        const std::string* words = words_at(l, f);
        if (!words) continue;
        const auto mine = split(l.key, '/');
        for (std::size_t other = 0; other < r_.tracks.size(); ++other) {
          const Track& c = track(other);
          if (other == index || c.snaps.empty()) continue;
          const auto theirs = split(c.key, '/');
          if (theirs.size() != mine.size()) continue;
          std::size_t differ = 0;
          for (std::size_t at = 0; at < mine.size(); ++at) differ += mine[at] != theirs[at];
          if (differ != 1) continue;
          const Frame m = c.snaps[0].first;
          // The copy may mount before or after the exit starts. The larger frame comes first in
          // the subtraction so that it cannot wrap.
          if (m <= r_.settle || (m > f ? m - f : f - m) > limit) continue;
          const auto theirs_up = chain(r_, other);
          if (std::ranges::any_of(theirs_up, [&](std::size_t at) { return leaving_at(at, m); })) {
            continue;
          }
          const std::string* copy_words = words_at(c, m);
          if (!copy_words || *copy_words != *words) continue;
          add(index, "remount", f,
              fmt::format("\"{}\" leaves as a copy mounts at {}", first_characters(*words, 40),
                          shorten(c.key)));
          break;
        }
      }
    }
  }

  // Counts characters of UTF-8 text, not bytes. Bytes of the form 10xxxxxx continue a character
  // and are taken along, so none is cut in half: two characters of "héllo" are three bytes.
  static std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
      ++at;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
  }

  // Watches scrolled content whose end was level with the end of its viewport and no longer is.
  // Content from -300 with height 700 ends at 400, like a viewport of 400; grown to 760 it leaves
  // a gap of 60.
  void unpinned() {
    const float limit = rule("unpinned");
    for (std::size_t index = 0; index < r_.tracks.size(); ++index) {
      const Track& t = track(index);
      if (!t.parent) continue;
      const Track& p = track(*t.parent);
      std::optional<Frame> pinned;
      for (const auto& [f, s] : t.snaps) {
        const Snap* ps = p.at(f);
        if (!ps) continue;
        const auto near = [](float a, float b) { return std::abs(a - b) <= 0.5f; };
        // Taken for scrolled content when its visible part fills the parent and it is taller than
        // that part.
        const bool content = near(ps->rect.x, s.shown.x) && near(ps->rect.y, s.shown.y) &&
                             near(ps->rect.width, s.shown.width) &&
                             near(ps->rect.height, s.shown.height) &&
                             s.rect.height > s.shown.height + 1;
        if (!content) continue;
        const float gap = s.rect.y + s.rect.height - (s.shown.y + s.shown.height);
        if (std::abs(gap) < 0.5f) {
          pinned = f;
          continue;
        }
        if (!pinned || f <= r_.settle || gap < limit) continue;
        // Input since the content was last pinned may have moved it on purpose. Inputs whose name
        // starts with "event" do not count as such.
        const bool input = std::ranges::any_of(r_.inputs, [&](const Input& in) {
          return in.frame > *pinned && in.frame <= f && !in.name.starts_with("event");
        });
        if (input) continue;
        add(index, "unpinned", f,
            fmt::format("its end, pinned at frame {}, is {:.1f} pt below the viewport", *pinned,
                        gap));
        break;
      }
    }
  }

  void twice() {
    for (std::size_t index = 0; index < r_.tracks.size(); ++index) {
      const Track& t = track(index);
      // Only the last segment is searched, so elements inside a duplicate are not reported along
      // with it.
      if (last_segment(t.key).find("#dup") == std::string_view::npos) continue;
      for (const auto& [f, s] : t.snaps) {
        if (s.opacity >= faint_ && s.rect.width > 0 && s.rect.height > 0) {
          add(index, "twice", f, "a second element under its key");
          break;
        }
      }
    }
  }

  // Finds an element that rests, was almost fully shown, and is hidden in the next frame after
  // having travelled there.
  void lands_unseen() {
    const std::size_t back = frames_in(r_.fps, 1.5);
    const float limit = rule("lands-unseen");
    std::vector<std::size_t> noted;
    std::unordered_map<std::size_t, std::vector<Frame>> at_frames;
    for (std::size_t index = 0; index < r_.tracks.size(); ++index) {
      const Track& t = track(index);
      for (std::size_t i = 1; i < t.snaps.size(); ++i) {
        if (!consecutive(t, i)) continue;
        const Snap &a = t.snaps[i - 1].second, &b = t.snaps[i].second;
        const Frame f = t.snaps[i].first;
        bool rests = true;
        for (const Edge edge : kAllEdges) {
          rests &= std::abs(edge_of(a.rect, edge) - edge_of(b.rect, edge)) <= 0.5f;
        }
        if (!rests || a.rect.width < 4 || a.rect.height < 4) continue;
        if (area(a.shown) < 0.9f * area(a.rect) || a.opacity < faint_ || !a.has(flag::shows))
          continue;
        if (a.has(flag::leaving) || b.has(flag::leaving) || shows(b)) continue;
        // Looks back 1.5 s, 90 frames at 60 fps, for the same size in view at least `limit` away,
        // the distances along x and y added up. Writing `g + back < f` avoids a subtraction that
        // could wrap near the start.
        const bool travelled = std::ranges::any_of(t.snaps, [&](const auto& entry) {
          const auto& [g, s] = entry;
          if (g + back < f || g >= f) return false;
          return std::abs(s.rect.width - a.rect.width) <= 1 &&
                 std::abs(s.rect.height - a.rect.height) <= 1 && s.opacity > 0.02f && shows(s) &&
                 std::abs(s.rect.x - a.rect.x) + std::abs(s.rect.y - a.rect.y) >= limit;
        });
        if (!travelled) continue;
        if (!at_frames.contains(index)) noted.push_back(index);
        at_frames[index].push_back(f);
      }
    }
    for (const std::size_t index : topmost(r_, noted)) {
      for (const Frame f : at_frames[index]) {
        add(index, "lands-unseen", f, "travelled in view, then its clip hid it where it rests");
      }
    }
  }

  void wakes_after_end() {
    if (!r_.end) return;
    // Frames asked for within this time after the end are tolerated. The first one later than that
    // is reported, and the search stops there.
    const std::size_t k = frames_in(r_.fps, rule("wakes-after-end"));
    for (Frame g = *r_.end + k; g < r_.frames && g < r_.awake.size(); ++g) {
      if (!r_.awake[g]) continue;
      findings_.push_back({"frame",
                           fmt::format("asked for a frame {:.2f} s after the motion ended",
                                       static_cast<double>(g - *r_.end) / r_.fps),
                           "wakes-after-end", g});
      return;
    }
  }

  const Recording& r_;
  // Opacity below which an element is too faint to be judged.
  const float faint_;
  const loops::LoopSet loops_;
  // Ordered by frame, so `check` goes through them in time. The keys of `vanishing_` are the first
  // frames without the track.
  std::map<Frame, std::vector<std::size_t>> mounting_, vanishing_;
  // Last states of the pop-outs by frame, written by `unmounts` and read by `mounts`.
  std::unordered_map<Frame, std::vector<std::pair<std::size_t, Snap>>> vanished_;
  // First and last frame of each reported dip by track, written by `dips` and read by
  // `fade_snaps`.
  std::unordered_map<std::size_t, std::vector<std::pair<Frame, Frame>>> dip_ranges_;
  std::vector<Candidate> candidates_;
  std::vector<Finding> findings_;
};

}  // namespace

std::vector<Finding> check(const Recording& recording) {
  return Run(recording).check();
}

}  // namespace weft::motion_gate::check
