/*
 * Finds the regions to redraw by comparing two instance lists. Records equal at both ends are set
 * aside, and the footprints of the rest, old and new, are carried through their enclosing layers
 * into window space. `merge` then reduces them to a few rectangles. The answer falls back to the
 * whole window when a record reads what lies beneath it, or when the regions add up to too much.
 */
#include "weft/runtime/paint/damage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "weft/display/footprint.h"

namespace weft::runtime {
namespace {

using display::Bounds;
using display::Instance;
using display::Kind;

bool same(const Instance& a, const Instance& b) {
  // Compares bytes, so 0.0 and −0.0 count as a change. Such a false difference only costs some
  // drawing.
  return std::memcmp(&a, &b, sizeof(Instance)) == 0;
}

bool reads_beneath(const Instance& instance) {
  return instance.kind() == Kind::EffectSlot || instance.kind() == Kind::BackdropBlur;
}

float area(const Bounds& bounds) {
  // The test for empty matters: a negative width times a negative height would give a positive
  // area.
  return bounds.empty() ? 0 : bounds.width() * bounds.height();
}

/// Walks a list once, and tells for the records asked about where a change to them shows.
class Footprints {
 public:
  // Indices must not decrease from one call to the next, since the walk can't go back and the open
  // scopes would belong to a later record.
  explicit Footprints(std::span<const Instance> list) : list_(list) {}

  /// In list order.
  Bounds shown_at(size_t index) {
    // Stops short of `index` itself, so a record that begins a layer is judged by the layers
    // around it, not by its own.
    for (; walked_ < index; ++walked_) step(list_[walked_]);
    return through_scopes(display::footprint(list_[index]));
  }

 private:
  struct Scope {
    Bounds picture;
    Bounds clip;
    float reach = 0;
    bool turned = false;
  };

  void step(const Instance& instance) {
    if (instance.kind() == Kind::LayerBegin) {
      // The picture is worked out before the push, so it passes through the outer scopes alone.
      scopes_.push_back({.picture = through_scopes(display::footprint(instance)),
                         .clip = instance.clip,
                         .reach = display::blur_reach(instance.layer_blur()) + 1,
                         .turned = instance.turn_radians() != 0});
    } else if (instance.kind() == Kind::LayerEnd && !scopes_.empty()) {
      scopes_.pop_back();
    }
  }

  /// The scopes' pictures are already in the window's space.
  Bounds through_scopes(Bounds bounds) const {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend() && !bounds.empty(); ++scope) {
      // Bounds inside a turned layer are not in the window's axes. Its picture has been through
      // the outer scopes already, so the walk ends here.
      if (scope->turned) return scope->picture;
      // Spread first, then clipped: 10 to 20 with reach 5 and a clip ending at 22 gives 5 to 22.
      // The other order could spill past the clip.
      bounds = bounds.outset(scope->reach).intersection(scope->clip);
    }
    return bounds;
  }

  std::span<const Instance> list_;
  size_t walked_ = 0;
  std::vector<Scope> scopes_;
};

/// Joins regions that overlap or that lie so close that one costs less than two, and then the pair
/// that wastes least until few are left.
void merge(std::vector<Bounds>& regions) {
  constexpr size_t many = 64;
  // The pairwise search below grows steeply with the count, so a long list becomes one rectangle
  // at once.
  if (regions.size() > many) {
    Bounds around = regions.front();
    for (const Bounds& region : regions) around = around.united(region);
    regions.assign(1, around);
    return;
  }
  constexpr float worth_apart = 64 * 64;
  const auto waste = [](const Bounds& a, const Bounds& b) {
    // Pixels drawn needlessly if the two become one: two 10 × 10 squares with a gap of 10 between
    // them waste 300 − 200 = 100.
    return area(a.united(b)) - area(a) - area(b) + area(a.intersection(b));
  };
  // Starts over after each join, because the grown region may now be close to one that was passed
  // over. Each join removes a region, so this ends.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t first = 0; first < regions.size() && !merged; ++first) {
      for (size_t second = first + 1; second < regions.size() && !merged; ++second) {
        if (waste(regions[first], regions[second]) > worth_apart) continue;
        regions[first] = regions[first].united(regions[second]);
        regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(second));
        merged = true;
      }
    }
  }
  while (regions.size() > Damage::max_regions) {
    // Starts as a valid pair, in case no waste compares as less than infinity.
    std::pair<size_t, size_t> best{0, 1};
    float least = std::numeric_limits<float>::infinity();
    for (size_t first = 0; first < regions.size(); ++first) {
      for (size_t second = first + 1; second < regions.size(); ++second) {
        if (const float wasted = waste(regions[first], regions[second]); wasted < least) {
          least = wasted;
          best = {first, second};
        }
      }
    }
    regions[best.first] = regions[best.first].united(regions[best.second]);
    regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(best.second));
  }
}

}  // namespace

Damage find_damage(std::span<const Instance> shown, std::span<const Instance> next,
                   const Bounds& window) {
  const size_t common = std::min(shown.size(), next.size());
  size_t prefix = 0;
  while (prefix < common && same(shown[prefix], next[prefix])) ++prefix;
  if (prefix == shown.size() && prefix == next.size()) return {};
  size_t suffix = 0;
  // Limited to what the prefix left over, so no record counts twice: A A against A A A has prefix
  // 2 and suffix 0, and the third A is new.
  while (suffix < common - prefix &&
         same(shown[shown.size() - 1 - suffix], next[next.size() - 1 - suffix])) {
    ++suffix;
  }
  // Looks at the equal ends too, since an unchanged record may read pixels that did change.
  // Identical lists have already returned.
  if (std::ranges::any_of(shown, reads_beneath) || std::ranges::any_of(next, reads_beneath)) {
    return Damage::all();
  }

  std::vector<Bounds> regions;
  const auto add = [&](const Bounds& bounds) {
    // Rounding outwards keeps pixels that are only partly covered.
    const Bounds within = bounds.rounded_out().intersection(window);
    if (!within.empty()) regions.push_back(within);
  };
  Footprints before(shown);
  Footprints after(next);
  if (shown.size() == next.size()) {
    for (size_t index = prefix; index < next.size() - suffix; ++index) {
      // With equal lengths, records pair up by index, and equal ones between two changes add
      // nothing.
      if (same(shown[index], next[index])) continue;
      add(before.shown_at(index));
      add(after.shown_at(index));
    }
  } else {
    // With different lengths the indices no longer pair up, so all of both middles counts. A B C
    // against A X B C still damages only X, as B and C are in the suffix.
    for (size_t index = prefix; index < shown.size() - suffix; ++index) {
      add(before.shown_at(index));
    }
    for (size_t index = prefix; index < next.size() - suffix; ++index) add(after.shown_at(index));
  }

  merge(regions);
  float damaged = 0;
  // Overlaps are counted twice, which can only tip the choice towards the whole window.
  for (const Bounds& region : regions) damaged += area(region);
  if (damaged >= Damage::most_of_window * area(window)) return Damage::all();
  return {.regions = std::move(regions)};
}

}  // namespace weft::runtime
