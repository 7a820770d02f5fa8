/*
 * Turns surface draws into GPU draws through steps that follow one order. `prepare` brings new
 * frames to the GPU and fills one entry per draw, `pass_timing` and `draw` work from those
 * entries, `submit` reports what was drawn and hangs the completion report on the encoder, and
 * `watch` wakes the polling thread. Imports are kept by surface and reused while its latest frame
 * stays the same. The planes of a pixel buffer start at the route chosen at construction and fall
 * back to the less direct ones.
 */
#include "weft/render/surface_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/fatal.h"
#include "embedded/surface_frag.h"
#include "embedded/surface_vert.h"

namespace weft::render {
namespace {

// A strip of four vertices makes the two triangles of a rectangle. No vertex buffer is bound for
// it.
constexpr uint32_t strip_vertices = 4;

float format_code(PixelFormat format) {
  return static_cast<float>(static_cast<uint8_t>(format));
}

// The tolerance forgives float rounding: 12.0004 counts as whole, 12.002 does not.
bool near_whole(float value) {
  return std::abs(value - std::round(value)) < 0.001f;
}

gpu::ShaderModule module_of(const gpu::Device& device, std::string_view spirv) {
  return device.create_shader_module(std::as_bytes(std::span(spirv)));
}

/// How the device would have the planes of a picture laid out to sample them where they lie.
std::optional<PlanarLayout> planar_layout_of(const gpu::Device& device, uint32_t width,
                                             uint32_t height) {
  // Full size for the first plane and half of each side for the other two: 1920 by 1080 gives 960
  // by 540.
  const std::array<gpu::Extent, 3> sizes{
      {{width, height}, {width / 2, height / 2}, {width / 2, height / 2}}};
  PlanarLayout planar;
  for (size_t plane = 0; plane < sizes.size(); ++plane) {
    const auto layout = device.host_texture_layout(gpu::Format::R8Unorm, sizes[plane]);
    // Both values are narrowed to 32 bits below, so one that would not fit is refused rather than
    // cut short. One refused plane refuses the whole picture.
    if (!layout || layout->row_pitch > std::numeric_limits<uint32_t>::max() ||
        layout->alignment > std::numeric_limits<uint32_t>::max()) {
      return std::nullopt;
    }
    planar.row_pitch[plane] = static_cast<uint32_t>(layout->row_pitch);
    planar.size[plane] = layout->size;
    // The planes share one alignment, so the largest is kept: 64, 256 and 64 give 256.
    planar.alignment = std::max(planar.alignment, static_cast<uint32_t>(layout->alignment));
  }
  return planar;
}

}  // namespace

PlaneRoute most_direct_plane_route() {
  const char* value = std::getenv("WEFT_VIDEO_PLANES");
  // An unset variable comes back as null, which a string_view must not be made from. Unset,
  // "aliased" and unknown words all end at `Aliased`.
  const std::string_view route = value == nullptr ? "" : value;
  if (route == "copied") return PlaneRoute::Copied;
  if (route == "staged") return PlaneRoute::Staged;
  return PlaneRoute::Aliased;
}

SurfaceUniforms surface_uniforms(const display::SurfaceDraw& draw, const SurfaceFrame& frame,
                                 bool mirrored, bool srgb_blend) {
  const Rect& box = draw.rect;
  const auto width = static_cast<float>(frame.width);
  const auto height = static_cast<float>(frame.height);
  // A quarter turn swaps the sides, so a 1920 by 1080 frame is fitted as 1080 by 1920. The shader
  // still gets the unturned size in `sampling`.
  const bool turned = frame.orient.quarter_turn();
  const float shown_width = turned ? height : width;
  const float shown_height = turned ? width : height;

  float scale = 1;
  if (!draw.align.natural) {
    // For 1920 by 1080 in a 960 by 960 box, `across` is 0.5 and `down` about 0.889. Fitting takes
    // the smaller, for 960 by 540; covering takes the larger, for about 1707 by 960.
    const float across = box.width / shown_width;
    const float down = box.height / shown_height;
    scale = draw.cover ? std::max(across, down) : std::min(across, down);
  }
  Rect image{0, 0, scale * shown_width, scale * shown_height};
  // The factor shares out the space left over: 0 puts the image at the box's left edge, 0.5
  // centres it, 1 puts it at the right. When covering, the space is negative and the image starts
  // outside the box.
  image.x = box.x + (box.width - image.width) * draw.align.factor.x;
  image.y = box.y + (box.height - image.height) * draw.align.factor.y;
  // Centring can leave an unscaled image on half a pixel, which would blur it: an offset of 50.5
  // becomes 51. A scaled image is resampled anyway and keeps its fraction.
  if (std::abs(scale - 1) < 1e-6f) {
    image.x = std::round(image.x);
    image.y = std::round(image.y);
  }
  // Exact reads need one texel per pixel, so both the size and the position are tested, on the
  // final rectangle.
  const bool exact = std::abs(image.width - shown_width) < 0.001f &&
                     std::abs(image.height - shown_height) < 0.001f && near_whole(image.x) &&
                     near_whole(image.y);

  // `srgb_blend` is tested first, so a BT.709 frame also gets 2 while it is on.
  const float transfer = srgb_blend ? 2 : frame.transfer_709 ? 1 : 0;
  const Orient& orient = frame.orient;
  return {
      .node = box,
      .image = image,
      .radii = draw.radii,
      .clip = draw.clip.bounds,
      .fade = draw.clip.fade,
      .color = {format_code(frame.format), frame.matrix_709 ? 1.f : 0.f, transfer, draw.opacity},
      .sampling = {exact ? 1.f : 0.f, width, height, mirrored ? 1.f : 0.f},
      .orient = {static_cast<float>(orient.a), static_cast<float>(orient.b),
                 static_cast<float>(orient.c), static_cast<float>(orient.d)}};
}

/// Polls the device while drawn frames are outstanding, so that their completion reports arrive
/// promptly even when nothing else waits on the GPU.
class SurfaceRenderer::Completions {
 public:
  explicit Completions(gpu::Device device)
      : device_(std::move(device)), thread_([this](const std::stop_token& stop) { run(stop); }) {
    pthread_setname_np(thread_.native_handle(), "weft-video-comp");
  }

  // The stop request also ends the polling loop, so the join that follows, when `thread_` is
  // destroyed, does not wait for the GPU to finish.
  ~Completions() {
    thread_.request_stop();
    signal_.notify_all();
  }

  /// Without waiting; a burst of signals wakes the thread once.
  void signal() {
    {
      // The flag is set under the mutex, so a signal cannot slip in between the thread's test of
      // it and its going to sleep. Notifying after the unlock spares the woken thread a wait for
      // the lock.
      const std::lock_guard lock(mutex_);
      pending_ = true;
    }
    signal_.notify_one();
  }

 private:
  void run(const std::stop_token& stop) {
    while (true) {
      {
        std::unique_lock lock(mutex_);
        signal_.wait(lock, stop, [&] { return pending_; });
        // The wait also returns on a stop request, with `pending_` possibly still false.
        if (stop.stop_requested()) return;
        // Cleared before polling starts, so that a signal arriving during the polling leads to
        // another round instead of being lost.
        pending_ = false;
      }
      // Goes on until `poll` answers true, the device is lost or a stop is requested. The lock is
      // not held here, so `signal` does not wait for the GPU.
      while (!device_.poll() && !device_.is_lost() && !stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  gpu::Device device_;
  std::mutex mutex_;
  std::condition_variable_any signal_;
  bool pending_ = false;
  // Declared last because the thread starts during construction and uses the members above at
  // once. They are built before it runs, and destroyed after it has been joined.
  std::jthread thread_;
};

/// Eight pairs of timestamps, so that as many frames can be timed while in flight; a frame that
/// finds none free goes untimed.
class SurfaceRenderer::TimingPool {
 public:
  static constexpr uint32_t pairs = 8;

  // The 16 timestamps are handed out by the index of a pair's first: 0, 2, and so on up to 14. The
  // end of a pair is at `first + 1`.
  explicit TimingPool(const gpu::Device& device) : queries_(device.create_query_set(pairs * 2)) {
    for (uint32_t pair = 0; pair < pairs; ++pair) free_.push_back(pair * 2);
  }

  const gpu::QuerySet& queries() const { return queries_; }

  // Takes the shared pointer because the slot must keep the pool alive: a completion callback can
  // hold a slot after the renderer has gone. Null means that no pair is free.
  static std::shared_ptr<TimingSlot> take(const std::shared_ptr<TimingPool>& pool) {
    uint32_t first = 0;
    {
      const std::lock_guard lock(pool->mutex_);
      if (pool->free_.empty()) return nullptr;
      first = pool->free_.back();
      pool->free_.pop_back();
    }
    // Made in place: a slot gives its pair back when it goes, copies included.
    return std::shared_ptr<TimingSlot>(new TimingSlot{pool, first});
  }

  // Runs on whichever thread drops the last holder of a slot, hence the lock.
  void give_back(uint32_t first) {
    const std::lock_guard lock(mutex_);
    free_.push_back(first);
  }

 private:
  gpu::QuerySet queries_;
  std::mutex mutex_;
  std::vector<uint32_t> free_;
};

SurfaceRenderer::TimingSlot::~TimingSlot() {
  if (pool) pool->give_back(first);
}

SurfaceRenderer::SurfaceRenderer(gpu::Device device, gpu::Staging staging)
    : device_(std::move(device)),
      staging_(std::move(staging)),
      route_(most_direct_plane_route()),
      layout_(device_.create_bind_group_layout(
          {gpu::BindingType::UniformBuffer, gpu::BindingType::Texture, gpu::BindingType::Texture,
           gpu::BindingType::Sampler, gpu::BindingType::Texture})),
      pipeline_layout_(device_.create_pipeline_layout({layout_}, gpu::max_immediate_bytes)),
      vertex_(module_of(device_, spirv::surface_vert())),
      fragment_(module_of(device_, spirv::surface_frag())),
      sampler_(device_.create_sampler(gpu::Filter::Linear)),
      completions_(std::make_unique<Completions>(device_)),
      timing_pool_(device_.has_timestamps() ? std::make_shared<TimingPool>(device_) : nullptr) {
  // Without host imports `layouts_` stays null, which makes `alias` give up at once, and no layout
  // is offered to decoders.
  if (route_ == PlaneRoute::Aliased && device_.host_import_alignment()) {
    // Decoders ask again for sizes that had none, so the answers are kept.
    struct Known {
      std::mutex mutex;
      std::map<std::pair<uint32_t, uint32_t>, std::optional<PlanarLayout>> layouts;
    };
    // The function owns a device handle and the shared cache, so it does not depend on the
    // renderer's members. The mutex lets several threads ask at once.
    layouts_ = std::make_shared<const PlanarLayouts>(
        [device = device_, known = std::make_shared<Known>()](uint32_t width, uint32_t height) {
          const std::lock_guard lock(known->mutex);
          // A new size first gets an empty entry, and `added` tells that the device has yet to be
          // asked. A refusal is kept as well, as an empty layout, so it is not asked for again.
          const auto [found, added] = known->layouts.try_emplace({width, height});
          if (added) found->second = planar_layout_of(device, width, height);
          return found->second;
        });
    offer_planar_layouts(layouts_);
  }
}

// Defined here because `Completions` is incomplete in the header, where its unique_ptr could not
// be destroyed.
SurfaceRenderer::~SurfaceRenderer() = default;

std::optional<std::array<gpu::Texture, 3>> SurfaceRenderer::alias(const PixelBuffer& buffer) {
  if (!layouts_) return std::nullopt;
  // Rows laid out otherwise, as a decoder lays them out before it is offered a layout, are not
  // tried: the device would refuse them.
  const std::optional<PlanarLayout> wanted = (*layouts_)(buffer.width, buffer.height);
  if (!wanted ||
      std::ranges::any_of(std::views::iota(size_t{0}, buffer.planes.size()), [&](size_t plane) {
        // The pitch must match exactly and the offset must be a multiple of the alignment. Where
        // 2048 bytes a row are wanted, rows of 1920 are turned away, and so is an offset of 100 at
        // an alignment of 64.
        return buffer.planes[plane].bytes_per_row != wanted->row_pitch[plane] ||
               buffer.planes[plane].offset % wanted->alignment != 0;
      })) {
    return std::nullopt;
  }
  const uint32_t half_width = buffer.width / 2;
  const uint32_t half_height = buffer.height / 2;
  const std::array<gpu::Extent, 3> sizes{
      {{buffer.width, buffer.height}, {half_width, half_height}, {half_width, half_height}}};
  std::array<gpu::HostTexels, 3> texels;
  for (size_t plane = 0; plane < texels.size(); ++plane) {
    texels[plane] = {.offset = buffer.planes[plane].offset,
                     .row_pitch = buffer.planes[plane].bytes_per_row,
                     .size = sizes[plane],
                     .format = gpu::Format::R8Unorm};
  }
  auto made = device_.import_host_textures(buffer.memory, buffer.owner, texels, "video plane");
  // The import can still fail with a matching layout; the empty answer sends `import` on to
  // copying.
  if (!made) return std::nullopt;
  return std::array{std::move((*made)[0]), std::move((*made)[1]), std::move((*made)[2])};
}

bool SurfaceRenderer::copy_in_place(const PixelBuffer& buffer,
                                    std::span<const gpu::Texture, 3> planes) {
  // Copies start on whole words of the buffer.
  constexpr size_t copy_offset_alignment = 4;
  if (std::ranges::any_of(buffer.planes, [](const PlaneRows& rows) {
        return rows.offset % copy_offset_alignment != 0;
      })) {
    return false;
  }
  const auto memory = device_.import_host_memory(buffer.memory, buffer.owner, "video frame");
  if (!memory) return false;
  // The first buffer copied in a preparation makes the encoder and later ones add to it, so that
  // `prepare` submits all the copies together.
  if (!plane_copies_) plane_copies_ = device_.create_command_encoder();
  for (size_t plane = 0; plane < planes.size(); ++plane) {
    const PlaneRows& rows = buffer.planes[plane];
    plane_copies_->copy_buffer_to_texture({*memory, rows.offset, rows.bytes_per_row}, planes[plane],
                                          {.size = planes[plane].size()});
  }
  return true;
}

// Makes the textures for one frame, by its pixel buffer if it has one and else by its format.
// Success clears the surface's import error; null leaves one set and makes `prepare` drop the
// draw.
std::shared_ptr<const SurfaceRenderer::Imported> SurfaceRenderer::import(
    const std::shared_ptr<NativeSurface>& surface,
    const std::shared_ptr<const SurfaceFrame>& frame) {
  const uint32_t most = device_.max_texture_side();
  // Checked before a texture is made, as one larger than the device's limit cannot be created.
  if (frame->width > most || frame->height > most) {
    surface->set_import_error("video dimensions exceed this GPU device's texture limit");
    return nullptr;
  }
  const auto plane_texture = [&](uint32_t width, uint32_t height, gpu::Format format) {
    return device_.create_texture({"video plane", {width, height}, format, {.sampled = true}});
  };
  const auto upload = [&](uint32_t width, uint32_t height, gpu::Format format,
                          std::span<const uint8_t> bytes) {
    gpu::Texture texture = plane_texture(width, height, format);
    staging_.write_texture_rows(texture, 0, std::as_bytes(bytes));
    return texture;
  };
  auto imported = std::make_shared<Imported>();
  imported->frame = frame;
  if (const std::optional<PixelBuffer>& buffer = frame->buffer) {
    std::optional<std::array<gpu::Texture, 3>> aliased;
    if (route_ == PlaneRoute::Aliased) aliased = alias(*buffer);
    if (aliased) {
      ++counts_.aliased;
      imported->plane0 = (*aliased)[0];
      imported->plane1 = (*aliased)[1];
      imported->plane2 = (*aliased)[2];
      surface->set_import_error(std::nullopt);
      return imported;
    }
    const uint32_t half_width = frame->width / 2;
    const uint32_t half_height = frame->height / 2;
    // Both remaining routes write into textures of the GPU's own, so these are made once, before
    // it is known which route works.
    const std::array planes{plane_texture(frame->width, frame->height, gpu::Format::R8Unorm),
                            plane_texture(half_width, half_height, gpu::Format::R8Unorm),
                            plane_texture(half_width, half_height, gpu::Format::R8Unorm)};
    // Reached with `Aliased` too, when aliasing failed, so that route still gets a GPU copy before
    // the CPU does the work. `Staged` skips the attempt.
    if (route_ != PlaneRoute::Staged && copy_in_place(*buffer, planes)) {
      ++counts_.imported;
    } else {
      // Where the GPU cannot read the decoder's memory, its rows are copied as they are.
      for (size_t plane = 0; plane < planes.size(); ++plane) {
        const PlaneRows& rows = buffer->planes[plane];
        const gpu::Extent size = planes[plane].size();
        // The last row counts without its padding, which the buffer need not contain. For 1080
        // rows of 1920 bytes at a pitch of 2048 that is 2048 * 1079 + 1920 = 2211712 bytes. The
        // `size_t` keeps the product from wrapping at 32 bits.
        const size_t length = size_t{rows.bytes_per_row} * (size.height - 1) + size.width;
        staging_.write_texture_rows(planes[plane], 0, buffer->memory.subspan(rows.offset, length),
                                    rows.bytes_per_row);
      }
      ++counts_.uploaded;
    }
    imported->plane0 = planes[0];
    imported->plane1 = planes[1];
    imported->plane2 = planes[2];
  } else if (frame->format == PixelFormat::Bgra) {
    imported->plane0 = upload(frame->width, frame->height, gpu::Format::Bgra8Unorm, frame->plane0);
    // The bind group layout has three texture entries whatever the format, so the single BGRA
    // texture fills them all.
    imported->plane1 = imported->plane0;
    imported->plane2 = imported->plane0;
    ++counts_.uploaded;
  } else {
    imported->plane0 = upload(frame->width, frame->height, gpu::Format::R8Unorm, frame->plane0);
    // This format carries both chroma channels in one plane of two bytes per texel, at half the
    // width and height.
    imported->plane1 =
        upload(frame->width / 2, frame->height / 2, gpu::Format::Rg8Unorm, frame->plane1);
    imported->plane2 = imported->plane1;
    ++counts_.uploaded;
  }
  surface->set_import_error(std::nullopt);
  return imported;
}

void SurfaceRenderer::prepare(std::span<const display::SurfaceDraw> draws) {
  timestamps_written_ = false;
  // Gives back the pair of a frame that never got to use it; one that `submit` passed on has
  // already left `slot_`.
  slot_.reset();
  if (timing_pool_ && !draws.empty()) slot_ = TimingPool::take(timing_pool_);
  // Surfaces that are no longer drawn lose their import, so their textures and frames are not held
  // for them.
  std::erase_if(imports_, [&](const auto& entry) {
    return std::ranges::none_of(
        draws, [&](const display::SurfaceDraw& draw) { return draw.surface.get() == entry.first; });
  });
  // Entries are matched by position, so a draw that keeps its index and its import also keeps its
  // buffer and bind group.
  prepared_.resize(draws.size());
  for (size_t index = 0; index < draws.size(); ++index) {
    const display::SurfaceDraw& draw = draws[index];
    std::optional<Prepared>& prepared = prepared_[index];
    // A draw without a surface gets an empty `Latest` and takes the same way out as a surface
    // without a frame.
    const NativeSurface::Latest latest =
        draw.surface ? draw.surface->latest_mirrored() : NativeSurface::Latest{};
    if (!latest.frame) {
      if (draw.surface) imports_.erase(draw.surface.get());
      prepared.reset();
      continue;
    }
    // An empty rectangle shows nothing, but the surface's import is left in place, so that nothing
    // is uploaded again if the draw regains its size with the same frame.
    if (draw.rect.width <= 0 || draw.rect.height <= 0) {
      prepared.reset();
      continue;
    }
    // The lookup adds an empty entry for a new surface. Draws that show the same frame of one
    // surface share a single import.
    std::shared_ptr<const Imported>& imported = imports_[draw.surface.get()];
    // Comparing pointers is enough: the import holds its frame, so a new frame cannot turn up at
    // the old address.
    if (!imported || imported->frame != latest.frame) {
      imported = import(draw.surface, latest.frame);
      if (!imported) {
        // Without this an empty entry would stay behind. The next preparation tries the import
        // again.
        imports_.erase(draw.surface.get());
        prepared.reset();
        continue;
      }
    }

    const SurfaceUniforms uniforms =
        surface_uniforms(draw, *latest.frame, latest.mirrored, srgb_blend_);
    // A bind group names the textures it reads, so a new import needs a new one. While the import
    // stays, only the uniforms are written again.
    if (!prepared || prepared->imported != imported) {
      gpu::Buffer buffer =
          device_.create_buffer({"video node", sizeof(SurfaceUniforms), gpu::BufferUse::Uniform});
      gpu::BindGroup group = device_.create_bind_group(
          layout_, {buffer, imported->plane0, imported->plane1, sampler_, imported->plane2});
      prepared = Prepared{.uniforms = std::move(buffer), .group = std::move(group)};
    }
    prepared->surface = draw.surface;
    prepared->imported = imported;
    prepared->drawn = false;
    staging_.write_buffer(prepared->uniforms, 0, std::as_bytes(std::span(&uniforms, 1)));
  }
  // Submitted now so that the copies are queued ahead of the frame's own encoder, whose passes
  // sample these textures. The exchange leaves no encoder, so the next preparation starts a fresh
  // one.
  if (plane_copies_) device_.submit(*std::exchange(plane_copies_, std::nullopt));
}

// Makes a pipeline at the first use of a format and blend and keeps it. The reference points into
// a vector, so it holds until another pipeline is added; use it straight away.
const gpu::RenderPipeline& SurfaceRenderer::pipeline(gpu::Format format, gpu::Blend blend) {
  for (const PipelineFor& made : pipelines_) {
    if (made.format == format && made.blend == blend) return made.pipeline;
  }
  return pipelines_
      .emplace_back(format, blend,
                    device_.create_render_pipeline({.label = "video",
                                                    .layout = pipeline_layout_,
                                                    .vertex = vertex_,
                                                    .fragment = fragment_,
                                                    .topology = gpu::Topology::TriangleStrip,
                                                    .format = format,
                                                    .blend = blend}))
      .pipeline;
}

// Call it after `prepare`, which clears the flag set here. That flag lets `submit` hand the pair
// to the completion callback; without it the pair would be read though no pass wrote it.
std::optional<gpu::PassTiming> SurfaceRenderer::pass_timing() {
  if (!slot_ ||
      std::ranges::none_of(prepared_, [](const auto& prepared) { return prepared.has_value(); })) {
    return std::nullopt;
  }
  timestamps_written_ = true;
  return gpu::PassTiming{timing_pool_->queries(), slot_->first};
}

void SurfaceRenderer::draw(gpu::RenderPass& pass, size_t index, gpu::Format format,
                           gpu::Blend blend) {
  if (index >= prepared_.size() || !prepared_[index]) return;
  Prepared& prepared = *prepared_[index];
  // Marks the entry for `submit`, which reports drawn entries and passes over those that were
  // merely prepared.
  prepared.drawn = true;
  pass.set_pipeline(pipeline(format, blend));
  pass.set_bind_group(0, prepared.group);
  pass.draw(strip_vertices);
}

void SurfaceRenderer::submit(gpu::CommandEncoder& encoder) {
  struct Drawn {
    std::shared_ptr<NativeSurface> surface;
    FrameTiming timing;
  };
  std::vector<Drawn> drawn;
  const auto now = std::chrono::steady_clock::now();
  for (std::optional<Prepared>& prepared : prepared_) {
    // Taking the flag back means that a second `submit` without new draws reports nothing.
    if (!prepared || !std::exchange(prepared->drawn, false)) continue;
    drawn.push_back(
        {prepared->surface, {.submitted = now, .serial = prepared->imported->frame->serial}});
  }
  if (drawn.empty()) return;
  // Reported before the callback is registered, so a surface hears of the submission before the
  // completion.
  for (const Drawn& frame : drawn) frame.surface->report(frame.timing);
  // The callback takes over the pair, which keeps it out of the pool until its times have been
  // read. An unwritten pair stays in `slot_` until the next `prepare`.
  std::shared_ptr<TimingSlot> slot = timestamps_written_ ? std::move(slot_) : nullptr;
  encoder.on_completion([drawn = std::move(drawn), slot = std::move(slot)](bool ran) mutable {
    // Work that did not run gets no completion report. The pair still returns to the pool once the
    // callback is destroyed.
    if (!ran) return;
    const auto completed = std::chrono::steady_clock::now();
    std::optional<double> gpu_start;
    std::optional<double> gpu_end;
    if (slot) {
      const gpu::QuerySet& queries = slot->pool->queries();
      const std::optional<uint64_t> start = queries.nanoseconds(slot->first);
      const std::optional<uint64_t> end = queries.nanoseconds(slot->first + 1);
      // A missing time, an end of 0 or an end before the start leaves both times empty. Valid ones
      // become seconds: 2500000 ns is 0.0025.
      if (start && end && *end >= *start && *end != 0) {
        gpu_start = static_cast<double>(*start) * 1e-9;
        gpu_end = static_cast<double>(*end) * 1e-9;
      }
    }
    // The timestamps span a pass and not a single surface, so all the frames drawn together get
    // the same times.
    for (Drawn& frame : drawn) {
      frame.timing.completed = completed;
      frame.timing.gpu_start = gpu_start;
      frame.timing.gpu_end = gpu_end;
      frame.surface->report(frame.timing);
    }
  });
  awaiting_completion_ = true;
}

void SurfaceRenderer::watch() {
  // Signals only after a `submit` that registered a callback. It has to follow the encoder's
  // submission, or the thread could find nothing outstanding and go back to sleep.
  if (std::exchange(awaiting_completion_, false)) completions_->signal();
}

}  // namespace weft::render
