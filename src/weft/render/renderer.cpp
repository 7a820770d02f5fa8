#include "weft/render/renderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <utility>

#include "base/fatal.h"
#include "weft/render/frame_encoder.h"
#include "weft/render/pipeline_record.h"
#include "weft/render/pixel_bounds.h"
#include "weft/render/prepared_frame.h"

namespace weft::render {
namespace {

using display::Instance;

// Atomic because renderers may be constructed on several threads at once, and no two may get the
// same id.
std::atomic<uint64_t> next_id = 0;

/// The layer's begin record, made to draw the layer's target.
Instance composite_record(const Instance& begin, const Layer& layer, const LayerTarget& target) {
  // A cached picture is stretched when its layer has changed size since.
  const Size used{static_cast<float>(target.used.width), static_cast<float>(target.used.height)};
  // A target used at 200 by 100 for a layer that is now 240 by 100 passes {200, 100}; when the
  // extents agree, an empty size is passed instead.
  const bool stretched = target.used != extent_of(layer.bounds);
  return begin.composited(layer.bounds.rect(), stretched ? used : Size{});
}

/// The variants of the program that have pipelines, for any target.
VariantSet made_variants(const PipelineCache& pipelines, Program program) {
  VariantSet made = 0;
  for (const PipelineKey& key : pipelines.keys()) {
    if (key.program != program) continue;
    // Bits follow the order of `shader_variants`: a made pipeline with the features of index 3
    // sets bit 3, which is 8. A key whose features match no variant exactly is left out.
    if (const std::optional<uint8_t> index = variant_index(key.constants[0])) made |= 1 << *index;
  }
  return made;
}

/// The cheapest made pipeline that draws what `key` would, with records that need `needs`.
std::optional<PipelineKey> made_standing_in(const PipelineCache& pipelines, PipelineKey key,
                                            Features needs) {
  // The table runs from cheapest to the whole shader, so the first hit is the cheapest. Only the
  // features of `key` are replaced; its program, format and blend stay, because a pipeline that
  // differs in those could not draw into the same target.
  for (const ShaderVariant& variant : shader_variants) {
    key.constants[0] = variant.features;
    if (variant.has(needs) && pipelines.has(key)) return key;
  }
  return std::nullopt;
}

uint64_t bytes_written(const InstanceBuffer& buffer) {
  uint64_t records = 0;
  // Ranges count records, so two of 3 and 5 records come to 8 times the size of an `Instance`.
  for (const InstanceRange range : buffer.written()) records += range.size();
  return records * sizeof(Instance);
}

}  // namespace

// Held through a pointer, so moving a `Renderer` leaves these members where they are, and
// references to them, such as the one `staging()` returns, stay good.
struct Renderer::State {
  State(const gpu::Device& gpu, gpu::Format target_format)
      : device(gpu), staging(gpu), frame(gpu), format(target_format) {}

  gpu::Buffer upload_storage(std::string_view label, std::span<const std::byte> bytes);
  void recover_from_losses();
  void prepare_layers(const display::DisplayList& list, gpu::Extent size);
  void make_frame_pipelines(gpu::Format window_format);

  const uint64_t id = next_id++;
  gpu::Device device;
  gpu::Staging staging;
  PreparedFrame frame;
  gpu::Format format;

  // The length `prepare` holds every list to when there are springs; otherwise it stays 0 and is
  // not consulted.
  size_t spring_id_count = 0;
  double springs_settle_at = 0;

  uint64_t lost_chunks = 0;
  /// Set when passes that drew layers were recorded but never ran.
  std::shared_ptr<std::atomic<bool>> layers_lost = std::make_shared<std::atomic<bool>>(false);

  // One for each layer, by layer index. A member rather than a local, so its storage is reused
  // from frame to frame.
  std::vector<Instance> composite_records;
  uint64_t atlas_bytes = 0;
};

gpu::Buffer Renderer::State::upload_storage(std::string_view label,
                                            std::span<const std::byte> bytes) {
  // The bytes are only staged here: the caller has to submit the staging before the buffer is
  // read.
  gpu::Buffer buffer = device.create_buffer({label, bytes.size(), gpu::BufferUse::Storage});
  staging.write_buffer(buffer, 0, bytes);
  return buffer;
}

void Renderer::State::recover_from_losses() {
  const bool uploads_lost = std::exchange(lost_chunks, staging.lost()) != lost_chunks;
  if (uploads_lost) {
    frame.atlases.forget();
    frame.instances.forget();
    frame.composites.forget();
  }
  // The exchange stands first so that it runs even when uploads were lost too. Were it second,
  // `||` would skip it, the flag would stay set, and the next frame would throw away its layers
  // again.
  if (layers_lost->exchange(false) || uploads_lost) frame.targets.forget_contents();
}

void Renderer::State::prepare_layers(const display::DisplayList& list, gpu::Extent size) {
  // Needs the scope markers of this frame's list, so `batches.update` must have run. Targets are
  // then assigned from the planned layers.
  plan_layers(list, frame.batches.scope_markers(), {size, device.max_texture_side()}, frame.layers);
  frame.targets.assign(frame.layers);

  // Layers without a target keep a default record, so that one index serves the layers, their
  // target uses and the composites alike; `make_frame_pipelines` relies on that.
  composite_records.assign(frame.layers.size(), {});
  for (size_t index = 0; index < frame.layers.size(); ++index) {
    const Layer& layer = frame.layers[index];
    if (const LayerTarget* target = frame.targets.uses()[index].target) {
      composite_records[index] = composite_record(list.instances[layer.begin], layer, *target);
    }
  }
  frame.composites.upload(composite_records, staging);
}

void Renderer::State::make_frame_pipelines(gpu::Format window_format) {
  frame.stand_ins.clear();
  if (frame.batches.segments().empty()) return;
  // What a record at this position is drawn into: its innermost layer that has a target of its
  // own, or else the window. Layers come after the layers that enclose them.
  const auto canvas_key = [&](uint32_t position, Program program, Features variant) {
    PipelineKey key{program, window_format, gpu::Blend::Over, {variant}};
    for (size_t index = 0; index < frame.layers.size(); ++index) {
      const Layer& layer = frame.layers[index];
      // Both comparisons are strict, so a layer's own begin record counts as outside it and is
      // drawn into the canvas around it. With targets for layers 2 to 20 and 5 to 9, position 7
      // gets the inner layer, positions 5 and 12 the outer one, and position 2 the window. The
      // loop runs on after a match so that the innermost layer has the last word.
      if (layer.begin < position && position < layer.end && layer.mode != LayerMode::InPlace &&
          frame.targets.uses()[index].target != nullptr) {
        key.format = layer_format;
        // Set either way, so that a plain layer inside a `plus_lighter` one does not keep the
        // outer blend.
        key.blend = layer.plus_lighter ? gpu::Blend::Add : gpu::Blend::Over;
      }
    }
    return key;
  };
  // By pipeline missing, what the records that it would draw need between them.
  std::vector<std::pair<PipelineKey, Features>> missing;
  const auto add = [&](const PipelineKey& key, Features needs) {
    if (frame.pipelines.has(key)) return;
    const auto known = std::ranges::find(missing, key, &std::pair<PipelineKey, Features>::first);
    if (known == missing.end()) {
      missing.emplace_back(key, needs);
    } else {
      known->second |= needs;
    }
  };
  const Program program = frame.springs ? Program::SpringQuads : Program::Quads;
  for (const Segment& segment : frame.batches.segments()) {
    if (segment.range.size() > 0) {
      // The first record speaks for the whole segment, which counts on no segment crossing the
      // edge of a layer that has its own target.
      add(canvas_key(segment.range.begin, program, segment.variant), segment.needs);
    }
  }
  for (size_t index = 0; index < frame.layers.size(); ++index) {
    const Layer& layer = frame.layers[index];
    if (layer.mode == LayerMode::InPlace || frame.targets.uses()[index].target == nullptr) continue;
    const Features needs = features_for(frame.composites.instances()[index]);
    // Composites take the plain program even when springs are bound: they are numbered by layer,
    // while spring ids go by position in the list. Passing `layer.begin` picks the canvas that
    // encloses the layer, not the layer's own target.
    add(canvas_key(layer.begin, Program::Quads, frame.costs.variant_with(needs)), needs);
  }
  if (missing.empty()) return;

  // A frame waits only for what no made pipeline can draw: the rest is made on the side, and drawn
  // with once it is ready. Any variant that has what the records need draws them alike.
  std::vector<PipelineKey> now;
  std::vector<PipelineKey> soon;
  for (const auto& [key, needs] : missing) {
    // A made whole shader, for instance, has every feature bit, so it can stand in for any variant
    // of the same program, format and blend.
    if (const std::optional<PipelineKey> made = made_standing_in(frame.pipelines, key, needs)) {
      soon.push_back(key);
      frame.stand_ins.emplace_back(key, *made);
    } else {
      now.push_back(key);
    }
  }
  frame.pipelines.make_soon(soon);
  // One made aside may have been ready.
  std::erase_if(frame.stand_ins,
                [&](const auto& stand_in) { return frame.pipelines.has(stand_in.first); });
  // Comes last, so the pipelines wanted soon have been handed over before this call holds up the
  // frame.
  if (!now.empty()) frame.pipelines.make(now);
}

Renderer::Renderer(gpu::Device device, gpu::Format format)
    : state_(std::make_unique<State>(device, format)) {
  add_format(format);
}

Renderer::Renderer(gpu::Device device, gpu::Format format, std::span<const PipelineKey> warm,
                   std::span<const PipelineKey> aside)
    : state_(std::make_unique<State>(device, format)) {
  // Begun before the warm-up, so that these threads work while this one is busy making and
  // rehearsing.
  make_aside(aside);
  std::vector<PipelineKey> keys(warm.begin(), warm.end());
  keys.push_back(commonest_pipeline(format));
  warm_up(keys);
}

Renderer::Renderer(gpu::Device device, gpu::Format format, std::span<const SpringNode> nodes,
                   std::span<const uint32_t> ids)
    : state_(std::make_unique<State>(device, format)) {
  // Checked first because taking the maximum of an empty range, as the next lines do, is
  // undefined.
  base::require(!nodes.empty() && !ids.empty(), "spring tracks need at least one node and one id");
  // Ids {0, 2} need at least three nodes; a larger id would read past the end of the node buffer.
  base::require(std::ranges::max(ids) < nodes.size(), "every spring id must name a spring node");

  state_->frame.springs = state_->frame.pipelines.bind_springs(
      state_->upload_storage("spring nodes", std::as_bytes(nodes)),
      state_->upload_storage("spring ids", std::as_bytes(ids)));
  // Sends the node and id bytes at once, without waiting for the first frame's uploads.
  state_->staging.submit();
  state_->spring_id_count = ids.size();
  state_->springs_settle_at = std::ranges::max(nodes, {}, &SpringNode::settles_at).settles_at();
  // Has to follow the binding of the springs: `commonest_pipeline` chooses the spring program by
  // whether they are there.
  add_format(format);
}

// Defaulted here rather than in the header, because destroying the `unique_ptr` needs the complete
// `State`.
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

uint64_t Renderer::id() const {
  return state_->id;
}

const gpu::Device& Renderer::device() const {
  return state_->device;
}

gpu::Format Renderer::format() const {
  return state_->format;
}

void Renderer::set_format(gpu::Format format) {
  // The exchange returns the old format, so setting the same one again leaves a blend chosen
  // through `set_srgb_blend` alone.
  if (std::exchange(state_->format, format) == format) return;
  set_srgb_blend(!gpu::is_srgb(format));
  add_format(format);
}

void Renderer::add_format(gpu::Format format) {
  state_->frame.pipelines.ready(commonest_pipeline(format));
}

PipelineKey Renderer::commonest_pipeline(gpu::Format format) const {
  const Program program = state_->frame.springs ? Program::SpringQuads : Program::Quads;
  return {program, format, gpu::Blend::Over, {state_->frame.costs.commonest()}};
}

void Renderer::warm_up(std::span<const PipelineKey> pipelines) {
  State& state = *state_;
  // A single unit box gives the rehearsal draws an instance to read.
  state.frame.instances.upload(std::array{Instance::box({.rect = {0, 0, 1, 1}})}, state.staging);
  // The device compiles each while the next ones are being made.
  rehearse(state.frame.pipelines.keys());
  // The line above covers pipelines that were there already; the callback submits a rehearsal for
  // each one as it is made.
  state.frame.pipelines.make(pipelines, [&](const PipelineKey& key) { rehearse({&key, 1}); });
  // The buffer holds the rehearsal box rather than a list, so it must not be taken for the
  // previous frame's records when the next list is uploaded.
  state.frame.instances.forget();
}

void Renderer::make_aside(std::span<const PipelineKey> pipelines) {
  state_->frame.pipelines.make_aside(pipelines);
}

void Renderer::make_colour_text_aside() {
  const auto key = colour_text_pipeline(state_->device.type(), state_->format);
  if (key && !state_->frame.pipelines.has(*key)) make_aside({&*key, 1});
}

bool Renderer::rehearse_pipelines_after(std::size_t count) {
  const std::optional<gpu::Submission> rehearsals = submit_rehearsals_after(count);
  if (rehearsals) state_->device.wait(*rehearsals);
  return rehearsals.has_value();
}

std::optional<gpu::Submission> Renderer::submit_rehearsals_after(std::size_t count) {
  const std::span<const PipelineKey> keys = state_->frame.pipelines.keys();
  // With five pipelines made, a `count` of 3 rehearses the last two, and 5 or more rehearses none.
  // The check also keeps `subspan` within its range.
  if (keys.size() <= count) return std::nullopt;
  return rehearse(keys.subspan(count));
}

gpu::Submission Renderer::rehearse(std::span<const PipelineKey> keys) {
  State& state = *state_;
  std::vector<gpu::Texture> targets;
  for (const PipelineKey& key : keys) {
    // One texel-sized target serves all keys of a format: three keys in two formats make two
    // textures.
    if (std::ranges::none_of(targets,
                             [&](const auto& target) { return target.format() == key.format; })) {
      targets.push_back(
          state.device.create_texture({"rehearsal", {1, 1}, key.format, {.attachment = true}}));
    }
  }
  gpu::CommandEncoder encoder = state.device.create_command_encoder();
  encode_rehearsal(state.frame, encoder, keys, targets);
  // Not through `submit`, which would report the native surfaces drawn.
  state.staging.submit();
  return state.device.submit(std::move(encoder));
}

std::span<const PipelineKey> Renderer::pipelines() const {
  return state_->frame.pipelines.keys();
}

std::span<const PipelineKey> Renderer::used_pipelines() const {
  return state_->frame.pipelines.used();
}

bool Renderer::srgb_blend() const {
  return state_->frame.srgb_blend;
}

void Renderer::set_srgb_blend(bool on) {
  state_->frame.srgb_blend = on;
  // The frame keeps the setting as well, since a surface renderer is created only when the first
  // surface appears and takes it from there.
  if (state_->frame.surfaces) state_->frame.surfaces->set_srgb_blend(on);
}

void Renderer::prepare_surfaces(std::span<const display::SurfaceDraw> surfaces) {
  PreparedFrame& frame = state_->frame;
  // Once there is a surface renderer, an empty list still goes through to it, so that it learns
  // that the surfaces are gone.
  if (!frame.surfaces && surfaces.empty()) return;
  if (!frame.surfaces) {
    frame.surfaces = std::make_unique<SurfaceRenderer>(state_->device, state_->staging);
    frame.surfaces->set_srgb_blend(frame.srgb_blend);
  }
  frame.surfaces->prepare(surfaces);
}

void Renderer::set_spring_clock(double seconds) {
  state_->frame.clock = SpringTime::at(seconds);
}

double Renderer::springs_settle_at() const {
  return state_->springs_settle_at;
}

void Renderer::prepare(PaintResources resources, const display::DisplayList& list,
                       gpu::Extent size) {
  State& state = *state_;
  PreparedFrame& frame = state.frame;
  base::require(!frame.springs || list.instances.size() == state.spring_id_count,
                "a renderer with spring tracks needs one instance for each spring id");
  // Goes before the uploads below, so that whatever has been forgotten is written again within
  // this same frame.
  state.recover_from_losses();

  // Taken before the batches are cut, so that `made_variants` counts pipelines that have just
  // become ready.
  frame.pipelines.take_made();
  state.atlas_bytes = frame.atlases.upload_glyphs(resources.glyphs, state.staging) +
                      frame.atlases.upload_images(resources.images, state.staging);
  frame.instances.upload(list.instances, state.staging);
  const Program program = frame.springs ? Program::SpringQuads : Program::Quads;
  // Follows the instance upload because it works from the ranges which that upload wrote.
  frame.batches.update(list.instances, frame.instances.written(), static_cast<bool>(frame.springs),
                       made_variants(frame.pipelines, program));

  frame.surface_positions.clear();
  for (const display::SurfaceDraw& draw : list.surfaces) {
    frame.surface_positions.push_back(draw.instance_at);
  }

  state.prepare_layers(list, size);
  frame.targets.list_resident(resources.resident_layers);
  frame.backdrop.prepare(list.instances, frame.batches.slots(), size);
  state.staging.submit();
}

void Renderer::make_frame_pipelines(gpu::Format target) {
  state_->make_frame_pipelines(target);
}

bool Renderer::making_pipelines() const {
  return state_->frame.pipelines.making();
}

void Renderer::await_pipelines() {
  // The argument asks to wait, where `prepare` passes none and takes what is ready.
  state_->frame.pipelines.take_made(true);
}

bool Renderer::draws_in_parts() const {
  const PreparedFrame& frame = state_->frame;
  return !frame.springs && frame.batches.slots().empty() && frame.surface_positions.empty();
}

void Renderer::draw(gpu::CommandEncoder& encoder, const gpu::Texture& target,
                    const DrawOptions& options) {
  base::require(options.regions.empty() || draws_in_parts(),
                "a frame drawn in parts must be one that can be");
  make_frame_pipelines(target.format());
  SurfaceRenderer* surfaces = state_->frame.surfaces.get();
  if (surfaces == nullptr || options.timing) {
    encode_frame(state_->frame, encoder, target, options);
  } else {
    // A frame that draws surfaces times its pass for them, unless someone else times it.
    DrawOptions timed = options;
    timed.timing = surfaces->pass_timing();
    encode_frame(state_->frame, encoder, target, timed);
  }
  if (std::ranges::any_of(state_->frame.targets.uses(), &TargetUse::redraw)) {
    // The callback holds its own share of the flag, so it may run after the renderer is gone. The
    // flag is atomic because completion can be reported from another thread; the next `prepare`
    // reads and clears it. Frames that redraw no layer put no cached picture at risk and need no
    // callback.
    encoder.on_completion([lost = state_->layers_lost](bool ran) {
      if (!ran) *lost = true;
    });
  }
}

gpu::Submission Renderer::submit(gpu::CommandEncoder encoder) {
  state_->staging.submit();
  SurfaceRenderer* surfaces = state_->frame.surfaces.get();
  // Surfaces get the encoder before it is moved into the device's submission, and start watching
  // only once that submission has been made.
  if (surfaces != nullptr) surfaces->submit(encoder);
  const gpu::Submission submission = state_->device.submit(std::move(encoder));
  if (surfaces != nullptr) surfaces->watch();
  return submission;
}

gpu::Staging& Renderer::staging() {
  return state_->staging;
}

RenderStats Renderer::stats() const {
  const PreparedFrame& frame = state_->frame;
  const LayerStats layers = frame.targets.stats();
  const SurfaceFrameCounts videos =
      frame.surfaces ? frame.surfaces->frame_counts() : SurfaceFrameCounts{};
  // The atlas part was recorded by `prepare`; the others are counted from the ranges last written
  // to each buffer.
  return {.uploaded_bytes = state_->atlas_bytes + bytes_written(frame.instances) +
                            bytes_written(frame.composites),
          .segments = frame.batches.segments().size(),
          .layer_passes = layers.passes,
          .layer_allocations = layers.allocations,
          .video_frames_aliased = videos.aliased,
          .video_frames_imported = videos.imported,
          .video_frames_uploaded = videos.uploaded};
}

}  // namespace weft::render
