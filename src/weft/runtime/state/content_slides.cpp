/*
 * Shrinks a content offset to zero in two phases. `follow` opens a slide, and `step` scales its
 * offset by the share of the row's growth still to come. Once that growth can no longer work the
 * offset off, a spring carries on from the offset and velocity reached, and the slide does not
 * return to following.
 */
#include "weft/runtime/state/content_slides.h"

#include <algorithm>
#include <cmath>

namespace weft::runtime {
namespace {

using weft_motion::GrowTrack;
using Slide = ContentSlides::Slide;

// Growth must run against the offset: growth of 40 works off -20 but not 20. The 1/64 floor also
// keeps `advance` from dividing by almost nothing.
bool works_off(float growth, float offset) {
  return std::abs(growth) > 1.0f / 64 && growth * offset < 0;
}

void advance(Slide& slide, const GrowTrack& track, int steps, weft_motion::Spring spring) {
  const float growth = track.target - slide.reference;
  slide.following = slide.following && works_off(growth, slide.offset);
  if (slide.following) {
    // With reference 100, target 140 and current height 110, 30 of 40 points are left, so an
    // offset of -20 becomes -15.
    const float left = std::clamp((track.target - track.current) / growth, 0.0f, 1.0f);
    const float change = slide.offset * left - slide.offset;
    // This pace is what the spring starts from; with no steps the last velocity stands.
    if (steps > 0) slide.velocity = change / (static_cast<float>(steps) * GrowTrack::step_seconds);
    slide.offset *= left;
    slide.reference = track.current;
    return;
  }
  for (int step = 0; step < steps; ++step) {
    const auto next = spring.sample(slide.offset, slide.velocity, 0, GrowTrack::step_seconds);
    slide.offset = next.value;
    slide.velocity = next.velocity;
  }
}

bool has_arrived(const Slide& slide) {
  // A spring can cross zero at speed, so it must also be slow.
  return std::abs(slide.offset) <= 1.0f / 128 &&
         (slide.following || std::abs(slide.velocity) <= 0.5f);
}

}  // namespace

float ContentSlides::follow(NodeId content, NodeId row, const GrowTrack& track, float offset) {
  offset += offset_of(content);
  std::erase_if(slides_, [&](const Slide& slide) { return slide.content == content; });
  // The earlier slide is already erased, so a refused offset includes what was left of it.
  if (!works_off(track.target - track.current, offset)) return offset;
  slides_.push_back({.content = content, .row = row, .offset = offset, .reference = track.current});
  return 0;
}

void ContentSlides::land(NodeId id) {
  std::erase_if(slides_,
                [&](const Slide& slide) { return slide.content == id || slide.row == id; });
}

void ContentSlides::keep(std::span<const NodeId> rows) {
  std::erase_if(slides_,
                [&](const Slide& slide) { return std::ranges::count(rows, slide.row) == 0; });
}

bool ContentSlides::step(NodeId row, const GrowTrack& track, int steps,
                         weft_motion::Spring spring) {
  for (Slide& slide : slides_) {
    if (slide.row == row) advance(slide, track, steps, spring);
  }
  std::erase_if(slides_, has_arrived);
  return std::ranges::count(slides_, row, &Slide::row) > 0;
}

float ContentSlides::offset_of(NodeId content) const {
  const auto slide = std::ranges::find(slides_, content, &Slide::content);
  return slide == slides_.end() ? 0 : slide->offset;
}

}  // namespace weft::runtime
