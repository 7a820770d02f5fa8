/*
 * Works out which values a font's hidden axes should take at a weight, using its named instances
 * as samples. The instances are reduced to one for each weight, and each hidden axis is then
 * interpolated between the two nearest. Candidates point into the design space, which must
 * therefore stay unchanged during the call.
 */
#include "weft/text/fonts/hidden_axes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace weft::text {
namespace {

constexpr float kTolerance = 0.001f;

struct Candidate {
  float weight = 0;
  /// How far its hidden axes lie from their defaults.
  float distance = 0;
  /// Whether its other axes are all at their defaults.
  bool plain = true;
  const std::vector<float>* coordinates = nullptr;
};

/// One instance for each weight, in rising order, preferring those nearest to the defaults.
std::vector<Candidate> candidates_by_weight(const DesignSpace& space,
                                            const VariationAxis* weight_axis) {
  std::vector<Candidate> candidates;
  for (const std::vector<float>& instance : space.instances) {
    // Coordinates are matched to axes by position, so an instance of another length cannot be
    // used.
    if (instance.size() != space.axes.size()) continue;
    Candidate& candidate = candidates.emplace_back(Candidate{.coordinates = &instance});
    for (std::size_t i = 0; i < instance.size(); ++i) {
      const float offset = std::abs(instance[i] - space.axes[i].default_value);
      if (&space.axes[i] == weight_axis) {
        candidate.weight = instance[i];
      } else if (space.axes[i].hidden) {
        candidate.distance += offset;
      } else if (offset > kTolerance) {
        candidate.plain = false;
      }
    }
  }
  // Instances that also move a visible axis, such as width, are dropped only if others remain, so
  // this step never empties the list.
  if (std::ranges::any_of(candidates, &Candidate::plain)) {
    std::erase_if(candidates, [](const Candidate& candidate) { return !candidate.plain; });
  }
  std::ranges::stable_sort(candidates, {}, [](const Candidate& candidate) {
    return std::pair(candidate.weight, candidate.distance);
  });
  // Of each run of equal weights the first is kept, which the sort has made the one with the
  // smallest distance. Distinct weights also keep the divisor in coordinate_at() from being zero.
  candidates.erase(std::ranges::unique(candidates, {}, &Candidate::weight).begin(),
                   candidates.end());
  return candidates;
}

float coordinate_at(const std::vector<Candidate>& candidates, std::size_t axis, float weight) {
  // Needs a sorted list that is not empty. Weights beyond either end take the end's value. Between
  // 400 with 10 and 500 with 20, a weight of 450 gives 15.
  const auto above = std::ranges::lower_bound(candidates, weight, {}, &Candidate::weight);
  if (above == candidates.begin()) return (*above->coordinates)[axis];
  const auto below = above - 1;
  if (above == candidates.end()) return (*below->coordinates)[axis];
  return std::lerp((*below->coordinates)[axis], (*above->coordinates)[axis],
                   (weight - below->weight) / (above->weight - below->weight));
}

}  // namespace

const VariationAxis* DesignSpace::axis(std::uint32_t tag) const {
  // Returns a pointer into `axes`, so callers can recognise an axis by its address.
  const auto found = std::ranges::find(axes, tag, &VariationAxis::tag);
  return found == axes.end() ? nullptr : &*found;
}

FontSettings hidden_axes(const DesignSpace& space, float weight) {
  const VariationAxis* weight_axis = space.axis(font_tag("wght"));
  if (weight_axis == nullptr) return {};
  const std::vector<Candidate> candidates = candidates_by_weight(space, weight_axis);
  if (candidates.empty()) return {};

  FontSettings settings;
  for (std::size_t i = 0; i < space.axes.size(); ++i) {
    const VariationAxis& axis = space.axes[i];
    if (!axis.hidden || &axis == weight_axis) continue;
    const float value = coordinate_at(candidates, i, weight);
    // An axis that stays within the tolerance of its default needs no setting and is left out.
    if (std::abs(value - axis.default_value) >= kTolerance) settings.push_back({axis.tag, value});
  }
  return settings;
}

}  // namespace weft::text
