/*
 * Finds sudden colour changes in the recorded window grids and reports those that the tracks do
 * not explain. `regions` turns each active cell into a series, passes it to `series::events`, and
 * groups the events by frame and rule. The masks that `guard` builds from the tracks' rectangles
 * then remove accounted-for cells, and the remaining neighbours are joined into areas. An area is
 * dropped if `so_far` already holds a related finding for an element there; otherwise `top` and
 * `painted_differs` help choose the element to name. Cells are 12 points square, and rectangles,
 * masks and areas all depend on that size.
 */
#include "weft/motion_gate/check/regions.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "weft/motion_gate/check/paint.h"
#include "weft/motion_gate/check/raster.h"
#include "weft/motion_gate/check/series.h"

namespace weft::motion_gate::check::regions {
namespace {

using runtime::Paint;

// The comparison is exact, so the smallest change counts. `z` and `intent` are not compared: a new
// stacking order or intent alone is no difference.
bool paints_differ(const Paint& a, const Paint& b) {
  return a.image != b.image || a.fill != b.fill || a.border != b.border ||
         a.text_color != b.text_color || a.shadow != b.shadow || a.gradient != b.gradient ||
         a.outline != b.outline || a.gradient_end != b.gradient_end || a.effect != b.effect ||
         a.radius != b.radius || a.border_width != b.border_width || a.blur != b.blur ||
         a.backdrop_blur != b.backdrop_blur || a.shadow_blur != b.shadow_blur;
}

// Cells hold fixed-point numbers in which 8192 stands for 1. Dividing by 0.08 makes a lightness
// change of 0.08, after the toe, a distance of 1. The last three slots stay zero and add nothing
// to the distance.
series::Six value_of(const raster::Grid& grid, std::size_t cell) {
  const auto& [l8, a8, b8] = grid.cells[cell];
  const float l = l8 / 8192.0f, a = a8 / 8192.0f, b = b8 / 8192.0f;
  const float lr = paint::toe(l);
  // Both colour axes shrink by the same ratio as lightness, which keeps the hue. At or near black
  // the ratio is 0, which avoids dividing by zero.
  const float s = l > 0.0001f ? lr / l : 0;
  return {lr / 0.08f, a * s / 0.08f, b * s / 0.08f, 0, 0, 0};
}

// Takes the largest single change among position, size and scale, not their sum. Scale is
// multiplied by 100, so going from 1.00 to 1.02 counts like a move of 2 points. A missing snap
// gives 0, so callers must detect appearing and vanishing themselves.
float motion_step(const Snap* a, const Snap* b) {
  if (!a || !b) return 0;
  float most = 0;
  const auto edges = [](const Rect& r) { return std::array{r.x, r.y, r.width, r.height}; };
  const auto ra = edges(a->rect), rb = edges(b->rect), sa = edges(a->shown), sb = edges(b->shown);
  for (std::size_t at = 0; at < 4; ++at) {
    most = std::max({most, std::abs(ra[at] - rb[at]), std::abs(sa[at] - sb[at])});
  }
  return std::max(most, 100 * std::abs(a->scale - b->scale));
}

// How far paint may spill outside the shown rectangle, as the larger of this frame and the one
// before. A shadow blur of 8 with a blur of 2 gives 8 + 3 * 2 = 14.
float margin_of(const Track& track, Frame j) {
  float most = 0;
  for (const Frame at : {j == 0 ? j : j - 1, j}) {
    if (j == 0 && at != j) continue;
    if (const Paint* paint = track.paint_at(at)) {
      most = std::max(most, paint->shadow_blur + 3 * paint->blur);
    }
  }
  return most;
}

}  // namespace

// A track without paint in either frame gives false, so appearing or vanishing is not a paint
// change here.
bool painted_differs(const Track& track, Frame frame) {
  if (frame == 0) return false;
  const Paint *before = track.paint_at(frame - 1), *now = track.paint_at(frame);
  return before && now && paints_differ(*before, *now);
}

// Cells are stored row by row, and bits from different tracks are combined with OR. The mask for
// `j` describes the step from `j - 1` to `j`; the caller decides which bits excuse which rule.
std::vector<std::uint8_t> guard(const Recording& recording, std::size_t cols, std::size_t rows,
                                const loops::LoopSet& loop_tracks, Frame j) {
  std::vector<std::uint8_t> mask(cols * rows);
  const auto mark_rect = [&](const Rect& r, float g, std::uint8_t bit) {
    // A rectangle may start left of or above the window, and a negative float must not be
    // converted to an unsigned index.
    const auto low = [](float v) {
      return static_cast<std::size_t>(std::max(std::floor(v / 12), 0.0f));
    };
    // The upper bound is exclusive and limited to the grid. With x 30, width 20 and no margin,
    // `low` gives 2 and `high` gives 5, so columns 2 to 4 are marked.
    const auto high = [](float v, std::size_t count) {
      return static_cast<std::size_t>(
          std::clamp(std::ceil(v / 12), 0.0f, static_cast<float>(count)));
    };
    for (std::size_t row = low(r.y - g); row < high(r.y + r.height + g, rows); ++row) {
      for (std::size_t col = low(r.x - g); col < high(r.x + r.width + g, cols); ++col) {
        mask[col + cols * row] |= bit;
      }
    }
  };
  const auto mark = [&](std::initializer_list<const Snap*> snaps, float g, std::uint8_t bit) {
    for (const Snap* snap : snaps) {
      // Without this test the margin would mark cells around a rectangle that has no size at all.
      if (snap && (snap->shown.width > 0 || snap->shown.height > 0)) mark_rect(snap->shown, g, bit);
    }
  };
  for (std::size_t index = 0; index < recording.tracks.size(); ++index) {
    const Track& track = recording.tracks[index];
    const Snap* p2 = j >= 2 ? track.at(j - 2) : nullptr;
    const Snap* p = j >= 1 ? track.at(j - 1) : nullptr;
    const Snap* c = track.at(j);
    const Snap* n = track.at(j + 1);
    const float m = margin_of(track, j);
    const float before = motion_step(p2, p), step = motion_step(p, c), after = motion_step(c, n);
    // Presence is compared first because `motion_step` returns 0 when either snap is missing.
    const bool changed = (p != nullptr) != (c != nullptr) ||
                         (p && c && (step > 0.01f || std::abs(p->opacity - c->opacity) > 0.001f)) ||
                         painted_differs(track, j);
    // Marked before the visibility test below, so even a nearly transparent track records its
    // change. The margin here lacks the extra cell that the other bits get.
    if (changed) mark({p, c}, m, guard_bit::changed);
    std::vector<const Snap*> visible;
    for (const Snap* snap : {p, c}) {
      if (snap && snap->opacity > 0.02f) visible.push_back(snap);
    }
    if (visible.empty()) continue;
    const float around = std::max(before, after);
    // Matches entries from one frame before `j` to one after. Adding to the entry instead of
    // subtracting from `j` keeps the test valid at frame 0.
    const auto near = [&](const auto& list) {
      return std::ranges::any_of(
          list, [&](const auto& entry) { return entry.first + 1 >= j && entry.first <= j + 1; });
    };
    // Motion is busy when the step fits its neighbours. If the larger neighbouring step is 4, a
    // step up to 3 * 4 + 2 = 14 belongs to the motion, while 15 stands out and is not excused by
    // this clause.
    const bool busy =
        (around > 0.25f && step > 0.25f && step <= 3 * around + 2) || near(track.words) ||
        near(track.values) ||
        std::ranges::any_of(visible, [](const Snap* s) { return s->has(flag::declared); }) ||
        loop_tracks.contains(index);
    // One cell more than the paint's reach, and the next frame's rectangle is covered too.
    if (busy) mark({p, c, n}, m + 12, guard_bit::busy);
    std::uint16_t intent = 0;
    for (const Paint* paint : {j >= 1 ? track.paint_at(j - 1) : nullptr, track.paint_at(j)}) {
      if (paint) intent |= paint->intent;
    }
    // Bit 0x10 sets both the snap and the twice intent, 0x20 the snap intent alone, and 0x40 the
    // flash intent. Intent from the previous frame still counts in this one.
    if (intent & 0x40) mark({p, c, n}, m + 12, guard_bit::flash_intent);
    if (intent & 0x30) mark({p, c, n}, m + 12, guard_bit::snap_intent);
    if (intent & 0x10) mark({p, c, n}, m + 12, guard_bit::twice_intent);
  }
  // A tooltip in either frame of the step covers its cells, so both its arrival and its departure
  // are excused.
  for (const Frame at : {j == 0 ? j : j - 1, j}) {
    if (j == 0 && at != j) continue;
    if (at < recording.tooltips.size() && recording.tooltips[at]) {
      const Rect& tip = *recording.tooltips[at];
      if (tip.width > 0 || tip.height > 0) mark_rect(tip, 12, guard_bit::busy);
    }
  }
  return mask;
}

// Of the tracks that hold the centre, the highest `z` wins, and on a tie the later track does.
// Gives nothing when no visible, painting track is there.
std::optional<std::size_t> top(const std::vector<Track>& tracks, Frame frame, const Rect& rect) {
  const float cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
  std::optional<std::size_t> best;
  std::uint32_t best_z = 0;
  for (std::size_t index = 0; index < tracks.size(); ++index) {
    const Snap* snap = tracks[index].at(frame);
    const Paint* paint = tracks[index].paint_at(frame);
    if (!snap || !paint) continue;
    const bool paints = paint->fill.a > 0.05f || paint->border.a > 0.05f ||
                        paint->text_color.a > 0.05f || paint->shadow.a > 0.05f ||
                        paint->gradient.a > 0.05f || paint->outline.a > 0.05f || paint->image;
    const Rect& s = snap->shown;
    const bool holds = cx >= s.x && cx <= s.x + s.width && cy >= s.y && cy <= s.y + s.height;
    if (!paints || !holds || !(snap->opacity > 0.02f)) continue;
    if (!best || paint->z >= best_z) {
      best = index;
      best_z = paint->z;
    }
  }
  return best;
}

std::vector<Finding> regions(const Recording& recording, const loops::LoopSet& loop_tracks,
                             const std::vector<Finding>& so_far) {
  const auto& grids = recording.grids;
  // One missing grid abandons the whole check, because the loops below dereference each grid
  // without testing it.
  if (grids.size() < recording.frames || recording.frames == 0 ||
      std::ranges::any_of(grids, [](const auto& grid) { return !grid; })) {
    return {};
  }
  // The first grid's size is used to index all the others, so the grids must share it.
  const std::size_t cols = grids[0]->cols, rows = grids[0]->rows;
  const series::Limits limits = series::limits(recording.fps, 0.06f);
  const float snap = limits.snap, flash = limits.flash;
  const std::size_t frames = recording.frames;
  // The ordered map makes findings come out by frame, then by rule name. The rule views stay valid
  // because the events carry string literals.
  std::map<std::pair<Frame, std::string_view>, std::vector<std::pair<std::size_t, series::Event>>>
      groups;
  const auto unweighted = [](std::size_t) { return 1.0f; };
  if (cols * rows > 0 && frames >= 2) {
    for (std::size_t cell = 0; cell < cols * rows; ++cell) {
      // Skips cells with no step as large as the smaller threshold. `Finder::jumps_at` discards
      // steps below the same bound, so no snap or flash is lost.
      bool active = false;
      for (Frame k = 0; k + 1 < frames && !active; ++k) {
        if (grids[k] == grids[k + 1]) continue;
        active = series::distance(value_of(*grids[k], cell), value_of(*grids[k + 1], cell)) >=
                 std::min(snap, flash);
      }
      if (!active) continue;
      std::vector<series::Sample> samples(frames);
      // Samples before `settle` stay empty, so no step can be measured until the frame after it.
      for (Frame i = recording.settle; i < frames; ++i) samples[i] = value_of(*grids[i], cell);
      for (const series::Event& event : series::events(samples, limits, unweighted)) {
        groups[{event.at, event.rule}].emplace_back(cell, event);
      }
    }
  }

  // Lists the rules of earlier findings that explain a pixel event. A `pop-in` already reported
  // for an element covers a pixel `snap` over it.
  const auto covering = [](std::string_view rule) -> std::vector<std::string_view> {
    if (rule == "snap") {
      return {"snap", "fade-snap",   "pop-in",           "pop-out",  "cut-exit",
              "jump", "offset-jump", "appear-then-jump", "text-swap"};
    }
    if (rule == "flash") return {"flash", "flicker"};
    return {"changes-twice", "stop-start"};
  };
  // Each mask joins `busy` with the intent bit of its own rule. `changed` is in none of them and
  // is tested separately.
  const auto rule_mask = [](std::string_view rule) -> std::uint8_t {
    return rule == "snap" ? 0x05 : rule == "flash" ? 0x03 : 0x09;
  };
  // Building a mask walks every track, and many cells ask for the same frames, so each mask is
  // kept. References into the map stay valid as it grows.
  std::unordered_map<Frame, std::vector<std::uint8_t>> masks;
  const auto mask_of = [&](Frame j) -> const std::vector<std::uint8_t>& {
    auto found = masks.find(j);
    if (found == masks.end())
      found = masks.emplace(j, guard(recording, cols, rows, loop_tracks, j)).first;
    return found->second;
  };

  std::vector<Finding> findings;
  for (const auto& [key, pairs] : groups) {
    const auto& [at, rule_name] = key;
    if (at <= recording.settle || input_within(recording, at == 0 ? 0 : at - 1, at)) continue;
    // A load at frame 10 excuses events at frames 10, 11 and 12.
    if (std::ranges::any_of(recording.loads, [&](Frame e) { return e <= at && at <= e + 2; })) {
      continue;
    }
    if (rule_name == "snap" && at < recording.instants.size() && recording.instants[at]) continue;
    std::map<std::size_t, series::Event> changed;
    for (const auto& [cell, event] : pairs) {
      // Checks every step the event spans, starting no earlier than frame 1, the first that has a
      // predecessor. A flash at 10 running from 9 to 14 reads masks 9 to 14, and one guarded frame
      // drops the cell.
      const Frame j0 = std::min(at, std::max<Frame>(event.from, 1)), j1 = std::max(at, event.to);
      // A track's own change explains a snap or a second change, but not a flash.
      if (rule_name != "flash" && (mask_of(at)[cell] & guard_bit::changed)) continue;
      bool guarded = false;
      for (Frame j = j0; j <= j1 && !guarded; ++j)
        guarded = (mask_of(j)[cell] & rule_mask(rule_name)) != 0;
      if (guarded) continue;
      if (rule_name == "changes-twice" && input_within(recording, event.from, event.to)) continue;
      changed.emplace(cell, event);
    }
    std::vector<bool> visited(cols * rows);
    // Joins cells that share a side into one area. Cells are marked visited when pushed, so none
    // enters the list twice.
    for (const auto& [start, _] : changed) {
      if (visited[start]) continue;
      visited[start] = true;
      std::vector<std::size_t> stack{start}, cells{start};
      while (!stack.empty()) {
        const std::size_t cell = stack.back();
        stack.pop_back();
        const std::size_t col = cell % cols, row = cell / cols;
        std::vector<std::size_t> around;
        // The column tests keep an area from wrapping from the end of one row to the start of the
        // next.
        if (col > 0) around.push_back(cell - 1);
        if (col + 1 < cols) around.push_back(cell + 1);
        if (row > 0) around.push_back(cell - cols);
        if (row + 1 < rows) around.push_back(cell + cols);
        for (const std::size_t next : around) {
          if (!visited[next] && changed.contains(next)) {
            visited[next] = true;
            stack.push_back(next);
            cells.push_back(next);
          }
        }
      }
      // A lone cell is too little to report.
      if (cells.size() < 2) continue;
      std::size_t min_col = cols, max_col = 0, min_row = rows, max_row = 0;
      for (const std::size_t cell : cells) {
        min_col = std::min(min_col, cell % cols);
        max_col = std::max(max_col, cell % cols);
        min_row = std::min(min_row, cell / cols);
        max_row = std::max(max_row, cell / cols);
      }
      // The bounds are inclusive, hence the added 1: columns 2 to 4 give x 24 and width 36.
      const Rect area{12.0f * min_col, 12.0f * min_row, 12.0f * (max_col - min_col + 1),
                      12.0f * (max_row - min_row + 1)};
      const auto rules = covering(rule_name);
      const bool covered = std::ranges::any_of(so_far, [&](const Finding& finding) {
        if (std::ranges::find(rules, finding.rule) == rules.end()) return false;
        // Subtracts the smaller frame from the larger, so an unsigned difference cannot wrap.
        if ((finding.frame > at ? finding.frame - at : at - finding.frame) > 1) return false;
        return std::ranges::any_of(recording.tracks, [&](const Track& track) {
          if (shorten(track.key) != finding.element) return false;
          for (const Frame f : {at == 0 ? at : at - 1, at}) {
            if (const Snap* s = track.at(f); s && overlap(s->shown, area) > 0) return true;
          }
          return false;
        });
      });
      if (covered) continue;
      std::size_t chosen = cells[0];
      for (const std::size_t cell : cells) {
        // The cell with the largest event supplies the colours and frames of the message; among
        // equals the last one visited wins. `strong_order` keeps the choice defined for any float
        // value.
        if (std::strong_order(changed.at(cell).size, changed.at(chosen).size) >= 0) chosen = cell;
      }
      const series::Event& event = changed.at(chosen);
      const auto colour = [&](Frame f) { return grids[f]->color(chosen).hex(); };
      const std::string colours = rule_name == "snap"
                                      ? fmt::format("{} \u2192 {}", colour(at - 1), colour(at))
                                      : fmt::format("{} \u2192 {} \u2192 {}", colour(event.from),
                                                    colour(at), colour(event.to));
      const auto before = at >= 1 ? top(recording.tracks, at - 1, area) : std::nullopt;
      const auto now = top(recording.tracks, at, area);
      const auto changed_track = [&](std::optional<std::size_t> index) {
        if (!index) return false;
        const Track& track = recording.tracks[*index];
        const Snap *a = at >= 1 ? track.at(at - 1) : nullptr, *b = track.at(at);
        if ((a != nullptr) != (b != nullptr)) return true;
        if (a && b &&
            (a->rect.x != b->rect.x || a->rect.y != b->rect.y || a->rect.width != b->rect.width ||
             a->rect.height != b->rect.height || a->opacity != b->opacity)) {
          return true;
        }
        return painted_differs(track, at);
      };
      // Prefers a track that changed, looking first at the one on top before the event, since it
      // may have vanished and exposed what lay beneath. If neither changed, the earlier one is
      // still named first.
      const auto named = changed_track(before) ? before
                         : changed_track(now)  ? now
                         : before              ? before
                                               : now;
      const std::string element = named ? shorten(recording.tracks[*named].key) : "window";
      findings.push_back(
          {element + " (pixels)",
           fmt::format(
               "{} cells ({:.0f}\u00d7{:.0f} pt at {:.0f},{:.0f}) {} over frames {}\u2013{}",
               cells.size(), area.width, area.height, area.x, area.y, colours, event.from,
               event.to),
           rule_name, at});
    }
  }
  return findings;
}

}  // namespace weft::motion_gate::check::regions
