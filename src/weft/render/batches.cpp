/*
 * Keeps the features and page that each record needs, and sorts the list again only when these,
 * the list's length or the usable variants differ from the last call's. A sort first hands the
 * drawable records to the variant choice, then walks the list once more to lay out segments, scope
 * markers and slots. The savings that the choice reports may pay for another variant, which sorts
 * the list anew. They join the running totals at the end of every update, sorted or not.
 */
#include "weft/render/batches.h"

#include <algorithm>
#include <utility>

namespace weft::render {
namespace {

using display::Instance;
using display::Kind;

constexpr Features scope_marker = feature::of(Kind::LayerBegin) | feature::of(Kind::LayerEnd);
constexpr Features slot = feature::of(Kind::EffectSlot) | feature::of(Kind::BackdropBlur);
constexpr Features reads_a_page = feature::of(Kind::Glyph) | feature::of(Kind::Image);

/// An estimate, which is finite whatever the record holds.
float pixels_of(const Instance& instance) {
  // std::min returns its first argument when the comparison fails, so an area that is NaN comes
  // out as large_window, as an infinite one does.
  constexpr float large_window = 1e7f;
  const display::Bounds shown = display::Bounds::of(instance.rect).intersection(instance.clip);
  return shown.empty() ? 0 : std::min(large_window, shown.width() * shown.height());
}

}  // namespace

void Batches::update(std::span<const Instance> instances, std::span<const InstanceRange> changed,
                     bool may_move, VariantSet made) {
  bool outdated = needs_.size() != instances.size();
  needs_.resize(instances.size());
  for (const InstanceRange range : changed) {
    for (uint32_t index = range.begin; index < range.end; ++index) {
      const Features features = features_for(instances[index], may_move);
      const Needs needs{features,
                        (features & reads_a_page) != 0 ? instances[index].atlas_page() : 0};
      outdated |= std::exchange(needs_[index], needs) != needs;
    }
  }
  const auto usable = static_cast<VariantSet>((made | taken_up_) & costs_->offered);
  outdated |= std::exchange(usable_, usable) != usable;
  if (outdated) rebuild(instances);

  // What the list cannot be drawn without is settled last, since one taken up may draw it.
  while (const std::optional<uint8_t> variant = paid_for()) {
    taken_up_ |= 1 << *variant;
    usable_ |= 1 << *variant;
    rebuild(instances);
  }
  taken_up_ |= choice_.usable();
  usable_ |= taken_up_;
  for (size_t index = 0; index < earned_.size(); ++index) earned_[index] += savings_[index];
}

std::optional<uint8_t> Batches::paid_for() const {
  std::optional<uint8_t> best;
  double most = 0;
  for (uint8_t index = 0; index < earned_.size(); ++index) {
    // This frame's savings aren't in earned_ yet: with 900 earned, 150 saved now and a making cost
    // of 1000, the variant is taken up at 1050.
    const double earned = earned_[index] + savings_[index];
    if (((choice_.usable() >> index) & 1) == 0 && savings_[index] > 0 &&
        earned >= costs_->making_nanoseconds[index] && earned >= most) {
      best = index;
      most = earned;
    }
  }
  return best;
}

void Batches::rebuild(std::span<const Instance> instances) {
  choice_.start(usable_);
  for (size_t index = 0; index < needs_.size(); ++index) {
    const Features needed = needs_[index].features;
    // The choice must get the same records in the same order as the loop below, which takes one
    // variant for each of them.
    if ((needed & (scope_marker | slot)) == 0) choice_.add(needed, pixels_of(instances[index]));
  }
  auto variant = choice_.finish().begin();
  savings_ = choice_.savings();

  segments_.clear();
  scope_markers_.clear();
  slots_.clear();
  for (uint32_t index = 0; index < needs_.size(); ++index) {
    const Needs needs = needs_[index];
    if ((needs.features & scope_marker) != 0) {
      scope_markers_.push_back(index);
    } else if ((needs.features & slot) != 0) {
      slots_.push_back(index);
    } else {
      add_to_segment(index, needs, shader_variants[*variant++].features);
    }
  }
}

void Batches::add_to_segment(uint32_t index, Needs needs, Features variant) {
  // Pages that the record doesn't read stay as they are.
  Segment next = segments_.empty() ? Segment{} : segments_.back();
  // A marker leaves a gap in the indices, so the record after it starts a new segment.
  const bool adjoins = !segments_.empty() && next.range.end == index;
  next.variant = variant;
  if (needs.has(Kind::Glyph)) next.glyph_page = needs.page;
  if (needs.has(Kind::Image)) next.image_page = needs.page;

  // As a copy of the last segment, next can differ from it only in variant and pages. With one
  // variant throughout, a list that starts with a glyph on page 2 and an image on page 3 gets two
  // segments, and a glyph on page 2 after them joins the second.
  if (adjoins && next == segments_.back()) {
    ++segments_.back().range.end;
    segments_.back().needs |= needs.features;
  } else {
    next.range = {index, index + 1};
    next.needs = needs.features;
    segments_.push_back(next);
  }
}

}  // namespace weft::render
