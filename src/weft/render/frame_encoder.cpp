/*
 * Records a prepared frame as render passes. encode_frame walks the layers backwards, so that an
 * inner layer's picture is finished before the layer around it draws it, and then paints the
 * target, whole or region by region. Each canvas gets a CanvasPainter, which cuts its range at
 * layers, then at surfaces, then at slots, and draws the segments in between, so that everything
 * lands in list order. Backdrop blurs, and effects that read the backdrop, end the pass, copy the
 * canvas and go on in another pass over the same contents.
 */
#include "weft/render/frame_encoder.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/fatal.h"
#include "weft/display/footprint.h"
#include "weft/render/layer_blur.h"
#include "weft/render/pixel_bounds.h"
#include "weft/render/segment_bounds.h"
#include "weft/render/shader_interface.h"

namespace weft::render {
namespace {

using display::Bounds;
using display::Instance;

constexpr uint32_t quad_vertices = 4;
constexpr uint32_t glyph_group = 0;
constexpr uint32_t picture_group = 1;
constexpr uint32_t springs_group = 2;

/// The quads' push constants, laid out as shader_interface.list says.
struct CanvasConstants {
  Rect bounds;
  Rect backdrop_window;
  SpringTime clock;
  uint32_t srgb_blend = 0;
};
static_assert(gpu_layout::CanvasConstants<CanvasConstants>::matches);

/// Draws records into one canvas. Its pass is broken off wherever something must read the canvas.
class CanvasPainter {
 public:
  /// With `only`, draws over the canvas's contents in that region alone, clearing it first when
  /// there is a colour; the segments that lie clear of it are left out.
  CanvasPainter(PreparedFrame& frame, gpu::CommandEncoder& encoder, GuestPainter* guest,
                Canvas canvas, std::optional<gpu::ClearColor> clear,
                std::optional<gpu::PassTiming> timing, std::optional<gpu::Region> only = {})
      : frame_(frame), encoder_(encoder), guest_(guest), canvas_(std::move(canvas)), only_(only) {
    if (only_) {
      only_bounds_ =
          display::Bounds{static_cast<float>(only_->origin.x), static_cast<float>(only_->origin.y),
                          static_cast<float>(only_->origin.x + only_->size.width),
                          static_cast<float>(only_->origin.y + only_->size.height)};
    }
    // A pass's own clear colour would wipe the whole target, so with a region the pass starts from
    // what is there and clears the region alone.
    begin_pass(only_ ? std::nullopt : clear, std::move(timing));
    if (only_ && clear) pass_->clear(*only_, *clear);
  }

  /// A surface that lies at the range's very end is drawn too, unless `open_ended`.
  void draw(InstanceRange range, bool open_ended = false) {
    // With a layer at 3 to 6 in the range 0 to 10, this draws 0 to 3, the layer, and 7 to 10.
    // Nested layers aren't met here, since position jumps past the outer one's end marker.
    uint32_t position = range.begin;
    while (const Layer* layer = first_layer_in({position, range.end})) {
      draw_without_layers({position, layer->begin}, false);
      draw_layer(*layer);
      position = layer->end + 1;
    }
    draw_without_layers({position, range.end}, open_ended);
  }

  void draw_segment(const Segment& segment) {
    bind(frame_.springs ? Program::SpringQuads : Program::Quads, segment.variant, frame_.instances,
         frame_.atlases.glyph_page(segment.glyph_page),
         frame_.atlases.image_page(segment.image_page));
    pass_->draw(quad_vertices, segment.range.begin, segment.range.size());
  }

 private:
  // Without a colour the pass goes on from what the canvas holds, which the passes after a break
  // rely on. The scissor is state of the pass, so each new one has it set again.
  void begin_pass(std::optional<gpu::ClearColor> clear = {},
                  std::optional<gpu::PassTiming> timing = {}) {
    pass_.emplace(encoder_, gpu::RenderPassDesc{canvas_.texture, clear, extent_of(canvas_.bounds),
                                                std::move(timing)});
    restore_scissor();
  }

  void restore_scissor() {
    if (only_) {
      pass_->set_scissor(*only_);
    } else {
      pass_->reset_scissor();
    }
  }

  // The bounds are filled in only for a target drawn in regions, so they must not be read without
  // only_. They are those of the whole segment, even where just a part of it is about to be drawn.
  bool touches_only(size_t segment) const {
    return !only_ || !frame_.segment_bounds[segment].intersection(only_bounds_).empty();
  }

  // Relies on the layers being sorted by begin. An outer layer begins before those inside it, so
  // it is the one found.
  const Layer* first_layer_in(InstanceRange range) const {
    const auto layer = std::ranges::lower_bound(frame_.layers, range.begin, {}, &Layer::begin);
    return layer != frame_.layers.end() && layer->begin < range.end ? &*layer : nullptr;
  }

  void draw_layer(const Layer& layer) {
    if (layer.mode == LayerMode::InPlace) return draw({layer.begin + 1, layer.end});

    // The layer must be an element of frame_.layers and not a copy, because its place there is
    // also the index of its target and of its composite record.
    const auto index = static_cast<uint32_t>(&layer - frame_.layers.data());
    const LayerTarget* target = frame_.targets.uses()[index].target;
    if (target == nullptr) return;
    // Springs have already moved the layer's contents.
    const Features variant =
        frame_.costs.variant_with(features_for(frame_.composites.instances()[index]));
    bind(Program::Quads, variant, frame_.composites, frame_.atlases.glyph_page(0),
         target->picture.group);
    pass_->draw(quad_vertices, index);
  }

  void draw_without_layers(InstanceRange range, bool open_ended) {
    const std::vector<uint32_t>& positions = frame_.surface_positions;
    uint32_t position = range.begin;
    // A surface at position p is drawn before record p, and one at the range's end still belongs
    // to the range. With a layer at 3 to 6, the ranges 0 to 3, 4 to 6 and 7 to 10 thus take each
    // position from 0 to 10 once. An open-ended range leaves the surface at its end to a draw that
    // starts there.
    for (auto at = std::ranges::lower_bound(positions, range.begin);
         frame_.surfaces && at != positions.end() && *at < range.end + (open_ended ? 0 : 1); ++at) {
      draw_with_slots({position, *at});
      pass_->set_immediates(canvas_constants());
      frame_.surfaces->draw(*pass_, static_cast<size_t>(at - positions.begin()),
                            canvas_.texture.format(), canvas_.blend);
      position = *at;
    }
    draw_with_slots({position, range.end});
  }

  void draw_with_slots(InstanceRange range) {
    const std::span<const uint32_t> slots = frame_.batches.slots();
    uint32_t position = range.begin;
    for (auto slot = std::ranges::lower_bound(slots, range.begin);
         slot != slots.end() && *slot < range.end; ++slot) {
      draw_segments({position, *slot});
      const Instance& record = frame_.instances.instances()[*slot];
      if (record.kind() == display::Kind::BackdropBlur) {
        draw_backdrop_blur(*slot, record);
      } else if (guest_ != nullptr) {
        draw_effect(*slot, record);
      }
      position = *slot + 1;
    }
    draw_segments({position, range.end});
  }

  void draw_segments(InstanceRange range) {
    const std::span<const Segment> segments = frame_.batches.segments();
    // Finds the first segment that ends past the range's start. Slots never lie within a segment,
    // but surfaces can: one at 5 splits the segment 2 to 9 into the draws 2 to 5 and 5 to 9.
    auto segment = std::ranges::upper_bound(segments, range.begin, {},
                                            [](const Segment& other) { return other.range.end; });
    for (; segment != segments.end() && segment->range.begin < range.end; ++segment) {
      if (!touches_only(static_cast<size_t>(segment - segments.begin()))) continue;
      Segment part = *segment;
      part.range = {std::max(range.begin, part.range.begin), std::min(range.end, part.range.end)};
      draw_segment(part);
    }
  }

  void draw_backdrop_blur(uint32_t index, const Instance& record) {
    const BackdropPlan* plan = frame_.backdrop.plan_for(index);
    if (plan == nullptr || !canvas_.texture.usage().copy_source) return;
    // Outside the region the pyramid holds whatever was blurred before.
    const gpu::Region visible =
        region_within(canvas_.bounds,
                      Bounds::of(record.rect).intersection(record.clip).intersection(plan->region));
    // Decided before the pass is ended, so that a blur with nothing to show doesn't break it.
    if (visible.size.empty()) return;

    // Copies and further passes can't be recorded while a render pass is open, so it ends here,
    // and another begins once the blur is done.
    pass_.reset();
    const BoundTexture& blurred = frame_.backdrop.blur(encoder_, capture(plan->region), *plan);
    begin_pass();

    bind(Program::BackdropComposite, feature::any_outline, frame_.instances, blurred.group,
         blurred.group, frame_.backdrop.window(*plan));
    pass_->set_scissor(visible);
    pass_->draw(quad_vertices, index);
    restore_scissor();
  }

  void draw_effect(uint32_t index, const Instance& record) {
    const gpu::Region visible = region_within(canvas_.bounds, Bounds::of(record.rect));
    if (visible.size.empty()) return;

    EffectSite site{index, record.as_effect_slot(), canvas_};
    // Only an effect that reads the backdrop is prepared, which happens between two passes; the
    // others draw in the current one. The copy takes in the whole canvas rather than the slot's
    // rect.
    if (site.slot.reads_backdrop && canvas_.texture.usage().copy_source) {
      pass_.reset();
      site.backdrop = capture(display::unbounded).texture;
      guest_->prepare_effect(encoder_, site);
      begin_pass();
    }
    pass_->set_scissor(visible);
    guest_->draw_effect(*pass_, site);
    restore_scissor();
  }

  const BoundTexture& capture(const Bounds& area) {
    return frame_.backdrop.capture(encoder_, canvas_.texture, canvas_.bounds, area);
  }

  /// Sets all the state of a draw. The pass drops what hasn't changed.
  void bind(Program program, Features variant, const InstanceBuffer& records,
            const gpu::BindGroup& glyphs, const gpu::BindGroup& picture,
            const Rect& backdrop_window = {}) {
    pass_->set_pipeline(
        frame_.pipeline({program, canvas_.texture.format(), canvas_.blend, {variant}}));
    pass_->set_vertex_buffer(records.buffer());
    pass_->set_bind_group(glyph_group, glyphs);
    pass_->set_bind_group(picture_group, picture);
    if (program == Program::SpringQuads) pass_->set_bind_group(springs_group, frame_.springs);
    pass_->set_immediates(canvas_constants(backdrop_window));
  }

  CanvasConstants canvas_constants(const Rect& backdrop_window = {}) const {
    return {canvas_.bounds.rect(), backdrop_window, frame_.clock, canvas_.srgb_blend};
  }

  PreparedFrame& frame_;
  gpu::CommandEncoder& encoder_;
  GuestPainter* guest_;
  Canvas canvas_;
  std::optional<gpu::Region> only_;
  display::Bounds only_bounds_;
  // Empty only while a slot that reads the canvas has its copy made and filtered. As the last
  // member it is destroyed first, which ends the pass while canvas_ still exists.
  std::optional<gpu::RenderPass> pass_;
};

void encode_layer(PreparedFrame& frame, gpu::CommandEncoder& encoder, GuestPainter* guest,
                  const Layer& layer, LayerTarget& target, std::optional<gpu::PassTiming> timing) {
  const Canvas canvas{.texture = target.picture.texture,
                      .bounds = layer.bounds,
                      .blend = layer.plus_lighter ? gpu::Blend::Add : gpu::Blend::Over,
                      .is_layer = true,
                      .srgb_blend = frame.srgb_blend};
  // The painter is a temporary, so its pass has ended by the time the blur reads the picture. The
  // range leaves out the begin marker, since draw would otherwise find this same layer again.
  CanvasPainter(frame, encoder, guest, canvas, gpu::ClearColor{}, std::move(timing))
      .draw({layer.begin + 1, layer.end});
  if (layer.blur > 0) {
    LayerBlur(target.used, layer.blur, layer.plus_lighter)
        .encode(encoder, frame.pipelines, target.picture, target.scratch);
  }
  target.is_drawn = true;
}

bool splits(const Layer& layer, uint32_t position) {
  // With a layer at 3 to 6, a range may start or end at 3 or at 7, but 4, 5 or 6 would part the
  // two markers.
  return position > layer.begin && position <= layer.end;
}

/// Whether the layer's picture shows in one of the regions that a frame drawn in parts draws. It
/// reaches the window through its outermost enclosing layer with a target: the scopes above that
/// are in place, and move nothing.
bool shows_in(const PreparedFrame& frame, uint32_t index, std::span<const gpu::Region> regions) {
  uint32_t outermost = index;
  // Climbs all the way to the root instead of stopping at the first target, since each later hit
  // lies further out and replaces the one before.
  for (std::optional<uint32_t> at = index; at; at = frame.layers[*at].parent) {
    if (frame.targets.uses()[*at].target != nullptr) outermost = *at;
  }
  const Bounds shown = display::footprint(frame.composites.instances()[outermost]);
  return std::ranges::any_of(regions, [&](const gpu::Region& region) {
    const Bounds part{static_cast<float>(region.origin.x), static_cast<float>(region.origin.y),
                      static_cast<float>(region.origin.x + region.size.width),
                      static_cast<float>(region.origin.y + region.size.height)};
    return !part.intersection(shown).empty();
  });
}

}  // namespace

void encode_frame(PreparedFrame& frame, gpu::CommandEncoder& encoder, const gpu::Texture& target,
                  const DrawOptions& options) {
  const auto count = static_cast<uint32_t>(frame.instances.instances().size());
  // The default end is the largest uint32_t, which the clamp turns into the end of the list.
  const InstanceRange range{std::min(options.begin, count), std::min(options.end, count)};
  base::require(range.begin <= range.end, "a range of instances must not run backwards");
  std::optional<gpu::PassTiming> timing = options.timing;

  for (size_t index = frame.layers.size(); index-- > 0;) {
    const Layer& layer = frame.layers[index];
    base::require(!splits(layer, range.begin) && !splits(layer, range.end),
                  "draw_range must not split a layer scope");
    const TargetUse use = frame.targets.uses()[index];
    // A cached layer is drawn whole all the same: paint leaves out the contents of one that the
    // renderer lists as held.
    const bool shows = options.regions.empty() || layer.key ||
                       shows_in(frame, static_cast<uint32_t>(index), options.regions);
    // The layer's begin alone tells whether it lies in the range, since the check above has ruled
    // out a cut through it.
    if (use.redraw && shows && layer.begin >= range.begin && layer.begin < range.end) {
      // The exchange empties timing, which moving out of an optional would not, so that only the
      // first pass recorded is timed.
      encode_layer(frame, encoder, options.guest, layer, *use.target, std::exchange(timing, {}));
    }
  }

  const Canvas canvas{
      .texture = target, .bounds = bounds_of(target.size()), .srgb_blend = frame.srgb_blend};
  if (options.regions.empty()) {
    CanvasPainter(frame, encoder, options.guest, canvas, options.clear, std::move(timing))
        .draw(range, range.end < count);
    return;
  }
  // touches_only looks these up by segment, so they must be there before the first region is
  // painted.
  bound_segments(frame.batches.segments(), frame.instances.instances(), frame.segment_bounds);
  for (const gpu::Region region : options.regions) {
    // Adding in 64 bits keeps a huge origin from wrapping round: in 32 bits, 4294967295 + 2 would
    // come out as 1 and pass.
    base::require(uint64_t{region.origin.x} + region.size.width <= target.size().width &&
                      uint64_t{region.origin.y} + region.size.height <= target.size().height,
                  "a region to draw outside its target");
    if (region.size.empty()) continue;
    CanvasPainter(frame, encoder, options.guest, canvas, options.clear, std::exchange(timing, {}),
                  region)
        .draw(range, range.end < count);
  }
}

void encode_rehearsal(PreparedFrame& frame, gpu::CommandEncoder& encoder,
                      std::span<const PipelineKey> keys, std::span<const gpu::Texture> targets) {
  for (const gpu::Texture& target : targets) {
    gpu::RenderPass pass(encoder, {target, gpu::ClearColor{}, target.size()});
    for (const PipelineKey& key : keys) {
      // Pipelines of other programs are passed over, as are those for spring quads when the frame
      // has no springs to bind.
      const bool draws =
          key.program == Program::Quads || (key.program == Program::SpringQuads && frame.springs);
      if (key.format != target.format() || !draws) continue;
      pass.set_pipeline(frame.pipelines.ready(key));
      pass.set_vertex_buffer(frame.instances.buffer());
      pass.set_bind_group(glyph_group, frame.atlases.glyph_page(0));
      pass.set_bind_group(picture_group, frame.atlases.image_page(0));
      if (key.program == Program::SpringQuads) pass.set_bind_group(springs_group, frame.springs);
      pass.set_immediates(CanvasConstants{.bounds = bounds_of(target.size()).rect(),
                                          .clock = frame.clock,
                                          .srgb_blend = frame.srgb_blend});
      // Reads record 0 of the instance buffer, so the list must hold at least one record.
      pass.draw(quad_vertices, 0, 1);
    }
  }
}

}  // namespace weft::render
