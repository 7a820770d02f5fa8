#include "weft/render/batches.h"

#include <utility>

namespace weft::render {

using display::Kind;

Batches::Needs Batches::Needs::of(const display::Instance& instance) {
  const Kind kind = instance.kind();
  const bool reads_a_page = kind == Kind::Glyph || kind == Kind::Image;
  return {features_for(instance), reads_a_page ? instance.atlas_page() : 0};
}

void Batches::update(std::span<const display::Instance> instances,
                     std::span<const InstanceRange> changed) {
  bool outdated = needs_.size() != instances.size();
  needs_.resize(instances.size());
  for (const InstanceRange range : changed) {
    for (uint32_t index = range.begin; index < range.end; ++index) {
      const Needs needs = Needs::of(instances[index]);
      outdated |= std::exchange(needs_[index], needs) != needs;
    }
  }
  if (outdated) rebuild();
}

void Batches::rebuild() {
  segments_.clear();
  scope_markers_.clear();
  slots_.clear();
  for (uint32_t index = 0; index < needs_.size(); ++index) {
    const Needs needs = needs_[index];
    if (needs.has(Kind::LayerBegin) || needs.has(Kind::LayerEnd)) {
      scope_markers_.push_back(index);
    } else if (needs.has(Kind::EffectSlot) || needs.has(Kind::BackdropBlur)) {
      slots_.push_back(index);
    } else {
      add_to_segment(index, needs);
    }
  }
}

void Batches::add_to_segment(uint32_t index, Needs needs) {
  // Pages that the record doesn't read stay as they are.
  Segment next = segments_.empty() ? Segment{} : segments_.back();
  const bool adjoins = !segments_.empty() && next.range.end == index;
  next.variant = variant_with(needs.features);
  if (needs.has(Kind::Glyph)) next.glyph_page = needs.page;
  if (needs.has(Kind::Image)) next.image_page = needs.page;

  if (adjoins && next == segments_.back()) {
    ++segments_.back().range.end;
  } else {
    next.range = {index, index + 1};
    segments_.push_back(next);
  }
}

}  // namespace weft::render
