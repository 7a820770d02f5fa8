/*
 * Blurs what lies behind an instance by shrinking it through a pyramid of textures and enlarging
 * it again. For each frame, prepare plans the blurs and sizes the pyramid; capture copies drawn
 * pixels, blur filters such a copy, and window tells where the result lies. The blurs share one
 * pyramid, and one copy for each format, so a result must be drawn before the next blur overwrites
 * it.
 */
#include "weft/render/backdrop_blur.h"

#include <algorithm>
#include <cmath>

#include "base/number.h"
#include "weft/render/pixel_bounds.h"

namespace weft::render {
namespace {

using display::Bounds;

/// The radius of the blur that comes of going down this many levels and up again.
constexpr std::array<float, BackdropPlan::max_levels + 1> radius_by_levels{
    1.58f, 4.53f, 9.62f, 19.51f, 39.15f, 78.36f, 156.2f};

/// Pyramid sizes are multiples of this, so that every level halves exactly.
constexpr uint32_t size_step = 1 << BackdropPlan::max_levels;

/// The window pixels that one texel of a level covers, each way.
float cell_of(uint32_t level) {
  // 2 at level 0, since even the first step halves, and 16 at level 3.
  return static_cast<float>(2 << level);
}

/// Mirrors shaders/backdrop_pyramid.frag.
struct StepConstants {
  Bounds region;
  Vec2 scale;
  Vec2 offset;
  float coarse_share = 1;
};

/// Where `bounds` lie in `space`, as fractions of its size.
Bounds fractions_of(const Rect& space, const Bounds& bounds) {
  return {(bounds.left - space.x) / space.width, (bounds.top - space.y) / space.height,
          (bounds.right - space.x) / space.width, (bounds.bottom - space.y) / space.height};
}

/// The texels of a level that hold the plan's region, with a margin for filtering.
gpu::Region texels_of(const BackdropPlan& plan, uint32_t level, gpu::Extent level_size) {
  const Rect texels = plan.region.rect().translated(-plan.origin).scaled(1 / cell_of(level));
  return region_within(bounds_of(level_size), Bounds::of(texels).outset(2));
}

}  // namespace

std::optional<BackdropPlan> BackdropPlan::of(const display::Instance& record, gpu::Extent frame) {
  // fmax also turns a NaN into 0.
  const float asked = std::fmax(record.backdrop_radius(), 0.f);
  const float radius = std::clamp(asked, radius_by_levels.front(), radius_by_levels.back());

  BackdropPlan plan;
  while (radius > radius_by_levels.at(plan.levels)) ++plan.levels;
  const float finer = radius_by_levels.at(plan.levels - 1);
  const float coarser = radius_by_levels.at(plan.levels);
  // Interpolates squared radii, as variances add when blurs follow each other. A radius of 7 lies
  // between 4.53 and 9.62, so it takes 2 levels and a share of (49 - 20.5) / (92.5 - 20.5), about
  // 0.40. The share reaches 1 just where the next level starts from 0, so a growing radius doesn't
  // jump.
  plan.coarse_share = (radius * radius - finer * finer) / (coarser * coarser - finer * finer);

  // Uses the asked radius, so one below the table's least reaches less far; 7 gives 23 pixels.
  const float reach = std::min(asked, coarser) * 3 + 2;
  plan.region = Bounds::of(record.rect).outset(reach).intersection(bounds_of(frame));
  if (plan.region.empty()) return std::nullopt;

  const float cell = cell_of(plan.levels);
  // Snapped to the coarsest cells, so texels keep their place in the window while the region moves
  // and the blur doesn't shimmer: with cells of 8, a left edge of 37 gives 32.
  plan.origin = {std::floor(plan.region.left / cell) * cell,
                 std::floor(plan.region.top / cell) * cell};
  return plan;
}

void BackdropBlur::prepare(std::span<const display::Instance> instances,
                           std::span<const uint32_t> slots, gpu::Extent frame) {
  if (frame != frame_) copies_.clear();
  frame_ = frame;
  entries_.clear();

  size_t seen = 0;
  for (const uint32_t index : slots) {
    if (instances[index].kind() != display::Kind::BackdropBlur) continue;
    // Counts blurs that get no plan too. Those past the limit have no entry, and plan_for returns
    // null for them.
    if (++seen > max_per_frame) break;
    if (const auto plan = BackdropPlan::of(instances[index], frame)) {
      entries_.push_back({index, *plan});
    }
  }
  if (!entries_.empty()) size_pyramid();
}

/// Grows to what this frame needs, and shrinks only along with the window.
void BackdropBlur::size_pyramid() {
  const auto side_for = [](float pixels) {
    return gpu::round_up(base::saturate_cast<uint32_t>(std::ceil(pixels / 2)), size_step);
  };
  const Bounds frame = bounds_of(frame_);
  // Keeps the present size up to one step more than the window needs, so blurs that come and go
  // don't remake the textures.
  gpu::Extent size{std::min(pyramid_size_.width, side_for(frame.right) + size_step),
                   std::min(pyramid_size_.height, side_for(frame.bottom) + size_step)};
  for (const auto& [instance, plan] : entries_) {
    size.width = std::max(size.width, side_for(plan.region.right - plan.origin.x));
    size.height = std::max(size.height, side_for(plan.region.bottom - plan.origin.y));
  }
  if (size == pyramid_size_) return;

  pyramid_size_ = size;
  const auto make_levels = [&](std::span<BoundTexture> levels, std::string_view label) {
    for (uint32_t level = 0; level < levels.size(); ++level) {
      levels[level] = pipelines_.create_texture({label,
                                                 {size.width >> level, size.height >> level},
                                                 layer_format,
                                                 {.sampled = true, .attachment = true}});
    }
  };
  make_levels(down_, "backdrop blur down");
  make_levels(up_, "backdrop blur up");
}

const BackdropPlan* BackdropBlur::plan_for(uint32_t instance) const {
  const auto entry = std::ranges::find(entries_, instance, &Entry::instance);
  return entry == entries_.end() ? nullptr : &entry->plan;
}

Rect BackdropBlur::window(const BackdropPlan& plan) const {
  // Every level halves exactly and so covers this same rectangle, which lets one result serve for
  // all of them.
  return bounds_of(pyramid_size_).rect().scaled(cell_of(0)).translated(plan.origin);
}

const BoundTexture& BackdropBlur::capture(gpu::CommandEncoder& encoder, const gpu::Texture& target,
                                          const Bounds& target_bounds, const Bounds& area) {
  BoundTexture& copy = copies_[target.format()];
  if (!copy.texture) {
    copy = pipelines_.create_texture(
        {"effect backdrop", frame_, target.format(), {.sampled = true, .attachment = true}});
  }

  // A filtered read at the area's very edge takes in the pixel beyond it.
  const Bounds wanted = area.rounded_out().outset(1).intersection(bounds_of(frame_));
  const Bounds covered = wanted.intersection(target_bounds);
  // The target may hold only part of what is wanted. Clearing keeps an earlier capture from
  // showing in the rest.
  if (covered != wanted) {
    const gpu::RenderPass clear(encoder, {.target = copy.texture, .clear = gpu::ClearColor{}});
  }
  encoder.copy_texture_to_texture(target, region_within(target_bounds, covered), copy.texture,
                                  region_within(bounds_of(frame_), covered).origin);
  return copy;
}

const BoundTexture& BackdropBlur::blur(gpu::CommandEncoder& encoder, const BoundTexture& captured,
                                       const BackdropPlan& plan) {
  // The source, and the part of the window that it covers.
  const BoundTexture* source = &captured;
  Rect space = bounds_of(frame_).rect();

  const auto step_into = [&](const BoundTexture& output, uint32_t level, bool up, float share) {
    gpu::RenderPass pass(encoder, {.target = output.texture});
    // Texels outside may be left from another blur; the margin keeps filtered reads off them.
    pass.set_scissor(texels_of(plan, level, output.texture.size()));
    pass.set_immediates(
        StepConstants{.region = fractions_of(space, plan.region),
                      .scale = {cell_of(level) / space.width, cell_of(level) / space.height},
                      .offset = {(plan.origin.x - space.x) / space.width,
                                 (plan.origin.y - space.y) / space.height},
                      .coarse_share = share});
    draw_covering(pass, pipelines_.get({.program = Program::BackdropPyramid, .constants = {up}}),
                  *source, up ? down_.at(level) : *source);
    // Each step reads what the last one wrote, so the source and its space must change together:
    // the whole frame at first, the pyramid's window after that.
    source = &output;
    space = window(plan);
  };

  for (uint32_t level = 0; level <= plan.levels; ++level)
    step_into(down_.at(level), level, false, 1);
  // With 2 levels the passes write down 0, 1, 2 and then up 1, 0, each up pass also being given
  // the down texture of its own level. The coarse share applies just where the coarsest level
  // enters.
  for (uint32_t level = plan.levels; level-- > 0;) {
    step_into(up_.at(level), level, true, level + 1 == plan.levels ? plan.coarse_share : 1);
  }
  return *source;
}

}  // namespace weft::render
