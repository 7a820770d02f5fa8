#include "weft/window/gpu_graphics.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <malloc.h>

#include "base/try.h"
#include "weft/display/image_atlas.h"
#include "weft/drag_out/image.h"
#include "weft/gpu/instance.h"
#include "weft/platform/window.h"
#include "weft/render/pipeline_record.h"
#include "weft/render/pixel_bounds.h"
#include "weft/render/prewarm.h"
#include "weft/render/surface_alpha.h"
#include "weft/runtime/frame_output.h"
#include "weft/text/atlas.h"

namespace weft::window {
namespace {

using gpu::SurfaceStatus;

class GpuCanvas final : public Canvas {
 public:
  /// After its launch the canvas leaves the pipelines that it needed in `record`, unless they are
  /// those of `known`.
  GpuCanvas(platform::Window& window, gpu::Surface surface, std::shared_ptr<render::Gpu> gpu,
            render::Renderer renderer, bool transparent, std::optional<std::string> record,
            std::optional<render::PipelineRecord> known)
      : window_(window),
        record_path_(std::move(record)),
        known_record_(std::move(known)),
        gpu_(std::move(gpu)),
        surface_(std::move(surface)),
        capabilities_(surface_.capabilities(gpu_->adapter)),
        renderer_(std::move(renderer)) {
    config_.copy_source = capabilities_.copy_source;
    config_.copy_target = capabilities_.copy_target;
    config_.frame_latency = 1;
    config_.alpha_mode = alpha_mode(transparent);
    translucent_ = transparent && config_.alpha_mode != gpu::AlphaMode::Opaque;
  }
  ~GpuCanvas() override { release_surface(); }

  bool can_present() { return choose_formats(config_, capabilities_, false); }

  bool translucent() const override { return translucent_; }
  bool busy(const std::function<void()>& free) override {
    return surface_ && surface_.presenting(free);
  }
  bool finished() override { return (!surface_ || !surface_.presenting()) && gpu_->device.poll(); }
  void end_launch() override {
    config_.frame_latency = 2;
    if (std::exchange(launched_, true)) return;
    if (record_path_) remember_pipelines(*record_path_);
    // After what the record holds, so that it stays what the launch drew with.
    renderer_.make_colour_text_aside();
    // What the launch's shaders and first uploads needed, and no frame after it will.
    malloc_trim(0);
  }

  void release_surface() override {
    gpu_->device.wait_idle();
    surface_ = {};
    configured_.reset();
    retained_ = {};
  }

  std::optional<drag_out::DragImage> snapshot(const runtime::FrameOutput& output, Rect rect,
                                              float scale) override {
    // Drawn from the frame that was last prepared, which is what the window shows.
    if (drawn_size_.empty()) return std::nullopt;
    return drag_out::snapshot(gpu_->device, renderer_, drawn_size_, output.clear_color, rect,
                              scale);
  }

  std::optional<std::uint64_t> present_sequence() const override {
    return window_.present_number();
  }
  std::vector<app::PresentTime> take_present_times() override {
    return present_times(window_.take_present_times());
  }
  std::vector<app::PresentTime> settle_present_times(double patience) override {
    return present_times(window_.settle_present_times(patience));
  }

  std::expected<void, Missed> present(const runtime::FrameOutput& output, gpu::Extent size,
                                      const runtime::Damage& damage) override {
    // The frame before went to the display on the surface's thread while this one was stepped
    // (the frame loop asks `busy` first, so nothing here waits for it); a present that the
    // display refused is this frame's miss, and the next configures again.
    if (const auto shown = surface_ ? surface_.settle_present() : std::nullopt;
        shown && *shown != SurfaceStatus::Good) {
      configured_.reset();
      if (const auto missed = missed_by(*shown)) return std::unexpected(*missed);
    }
    const bool blend_srgb = output.blend_srgb;
    config_.size = {std::max(size.width, 1U), std::max(size.height, 1U)};
    choose_formats(config_, capabilities_, blend_srgb);
    TRY_ASSIGN(const gpu::Texture frame, acquire());

    if (renderer_.format() != config_.target_format()) {
      renderer_.set_format(config_.target_format());
      straight_alpha_.reset();
    }
    renderer_.set_srgb_blend(blend_srgb);
    draw(output, frame, damage);

    window_.about_to_present();
    const SurfaceStatus status = surface_.present(changed_);
    if (status == SurfaceStatus::Good) return {};
    // The next frame finds the surface configured again.
    configured_.reset();
    if (const auto missed = missed_by(status)) return std::unexpected(*missed);
    return {};
  }

 private:
  static std::vector<app::PresentTime> present_times(
      const std::vector<platform::PresentedAt>& told) {
    std::vector<app::PresentTime> times;
    times.reserve(told.size());
    for (const platform::PresentedAt& presented : told) {
      times.push_back({presented.number, presented.at});
    }
    return times;
  }

  /// On a thread of its own: reading what the driver compiled and writing the two files took the
  /// main thread 7 to 40 ms on the software device, and a launch may end while a frame still
  /// moves. The record is taken here, before anything made after the launch joins it.
  void remember_pipelines(const std::string& path) {
    auto record = render::PipelineRecord::of(renderer_.format(), renderer_.used_pipelines());
    std::optional<render::PipelineRecord> changed;
    if (record != known_record_) changed = std::move(record);
    remembering_ = std::jthread([gpu = gpu_, path, changed = std::move(changed)] {
      if (const auto written = render::write_pipeline_cache(path, gpu->device.pipeline_cache());
          !written) {
        fmt::print(stderr, "weft: the GPU's compiled pipelines were not kept: {}\n",
                   written.error().message());
      }
      if (!changed) return;
      if (const auto written = changed->write(path, gpu->adapter.info().identity); !written) {
        fmt::print(stderr, "weft: the GPU pipelines were not remembered: {}\n",
                   written.error().message());
      }
    });
  }

  gpu::AlphaMode alpha_mode(bool transparent) const {
    const auto& modes = capabilities_.alpha_modes;
    const bool can_be_opaque =
        modes.empty() || std::ranges::count(modes, gpu::AlphaMode::Opaque) > 0;
    if (!transparent && can_be_opaque) return gpu::AlphaMode::Opaque;
    return render::translucent_mode(capabilities_).value_or(gpu::AlphaMode::Opaque);
  }

  std::expected<void, std::string> configure() {
    if (!surface_) {
      TRY_ASSIGN(surface_, window_.create_surface(gpu_->instance));
    }
    TRY(surface_.configure(gpu_->device, config_));
    configured_ = config_;
    return {};
  }

  /// An outdated surface is repaired and asked once more.
  std::expected<gpu::Texture, Missed> acquire() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (const auto ready =
              configured_ == config_ ? std::expected<void, std::string>() : configure();
          !ready) {
        fmt::print(stderr, "weft: a surface refused its configuration: {}\n", ready.error());
        return std::unexpected(Missed::Refused);
      }
      gpu::SurfaceFrame frame = surface_.acquire();
      if (frame.texture) return std::move(frame.texture);
      const Missed missed = missed_by(frame.status).value_or(Missed::Timeout);
      if (missed == Missed::Timeout) return std::unexpected(missed);
      configured_.reset();
      if (missed == Missed::Occluded) return std::unexpected(missed);
    }
    return std::unexpected(Missed::Outdated);
  }

  void draw(const runtime::FrameOutput& output, const gpu::Texture& frame,
            const runtime::Damage& damage) {
    if (translucent_ && config_.alpha_mode == gpu::AlphaMode::PostMultiplied) {
      if (!straight_alpha_) straight_alpha_.emplace(gpu_->device, renderer_.format(), frame.size());
      straight_alpha_->resize(frame.size());
    }
    const std::size_t made_before = renderer_.pipelines().size();
    renderer_.prepare_surfaces(output.list.surfaces);
    renderer_.prepare({output.glyphs, output.images, output.resident_layers}, output.list,
                      frame.size());
    drawn_size_ = frame.size();
    gpu::CommandEncoder encoder = gpu_->device.create_command_encoder();
    changed_.clear();
    if (straight_alpha_ || !config_.copy_target) {
      retained_ = {};
      renderer_.draw(encoder, straight_alpha_ ? straight_alpha_->target() : frame,
                     output.clear_color);
      if (straight_alpha_) straight_alpha_->draw(encoder, frame);
    } else {
      draw_retained(encoder, frame, damage, output.clear_color);
    }
    // A launch's frame that made pipelines has the device compile their draw state first, and
    // once it has, the compilers' code is given back: it would be resident as the frame draws, at
    // the peak of the launch. A thread of its own waits for that, so the main thread goes on.
    if (!launched_) {
      if (const auto rehearsals = renderer_.submit_rehearsals_after(made_before)) {
        give_back_compiler_code_after(*rehearsals);
      }
    }
    renderer_.submit(std::move(encoder));
    // The software device compiles more of a pipeline's code when a frame first draws with it in
    // a state that its rehearsal did not have, and what that ran would stay mapped for good.
    if (!launched_) give_back_compiler_code_after(gpu_->device.last_submission());
  }

  /// Joining one that is still waiting would wait for the device after all, so only those that
  /// have ended are joined.
  void give_back_compiler_code_after(gpu::Submission submission) {
    std::erase_if(settling_, [](const Settling& settling) { return settling.ended->load(); });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    settling_.push_back({std::jthread([device = gpu_->device, submission, ended] {
                           if (device.wait_quietly(submission)) gpu::release_idle_compiler_code();
                           ended->store(true);
                         }),
                         ended});
  }

  /// Draws what changed into the picture that the canvas keeps of its last frame, and copies that
  /// into the frame: the swapchain's images hold nothing that can be counted on.
  void draw_retained(gpu::CommandEncoder& encoder, const gpu::Texture& frame,
                     const runtime::Damage& damage, gpu::ClearColor clear) {
    if (!retained_.texture || retained_.texture.size() != frame.size() ||
        retained_.texture.format() != renderer_.format()) {
      retained_ = {gpu_->device.create_texture({"window picture",
                                                frame.size(),
                                                renderer_.format(),
                                                {.attachment = true, .copy_source = true}}),
                   std::make_shared<std::atomic<bool>>(true)};
    }
    if (retained_.stale->exchange(false) || damage.whole || !renderer_.draws_in_parts()) {
      renderer_.draw(encoder, retained_.texture, clear);
    } else {
      for (const display::Bounds& part : damage.regions) {
        changed_.push_back(render::region_within(render::bounds_of(frame.size()), part));
      }
      renderer_.draw(encoder, retained_.texture, {.clear = clear, .regions = changed_});
    }
    encoder.copy_texture_to_texture(retained_.texture, {{}, frame.size()}, frame, {});
    encoder.on_completion([stale = retained_.stale](bool ran) {
      if (!ran) stale->store(true);
    });
  }

  /// The last frame drawn. Stale while new, and once the GPU did not run a frame's work, until a
  /// frame is drawn whole again.
  struct Retained {
    gpu::Texture texture;
    std::shared_ptr<std::atomic<bool>> stale;
  };

  platform::Window& window_;
  std::optional<std::string> record_path_;
  std::optional<render::PipelineRecord> known_record_;
  std::shared_ptr<render::Gpu> gpu_;
  gpu::Surface surface_;
  gpu::SurfaceCapabilities capabilities_;
  render::Renderer renderer_;
  std::optional<render::AlphaSurface> straight_alpha_;
  Retained retained_;
  /// What the last frame drew again, which the present tells the display.
  std::vector<gpu::Region> changed_;

  /// What the next frame needs, and what the surface has.
  gpu::SurfaceConfig config_;
  std::optional<gpu::SurfaceConfig> configured_;
  bool translucent_ = false;
  bool launched_ = false;
  /// The size of the frame that the renderer last prepared.
  gpu::Extent drawn_size_;
  /// Each waits for a launch frame, or for the rehearsals of its new pipelines, and then gives
  /// the compiler's code back. Last, so that they are joined first.
  struct Settling {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<Settling> settling_;
  /// Writes what the launch drew with.
  std::jthread remembering_;
};

}  // namespace

gpu::Format likely_window_format(bool blend_srgb) {
  gpu::SurfaceConfig config;
  choose_formats(config, {.formats = {gpu::Format::Bgra8UnormSrgb, gpu::Format::Bgra8Unorm}},
                 blend_srgb);
  return config.target_format();
}

std::optional<Missed> missed_by(SurfaceStatus status) {
  switch (status) {
    case SurfaceStatus::Good:
    case SurfaceStatus::Suboptimal: return std::nullopt;
    case SurfaceStatus::Timeout: return Missed::Timeout;
    case SurfaceStatus::Occluded: return Missed::Occluded;
    // A lost surface is made anew as an outdated one is configured again.
    case SurfaceStatus::Outdated:
    case SurfaceStatus::Lost: return Missed::Outdated;
  }
  return Missed::Timeout;
}

bool choose_formats(gpu::SurfaceConfig& config, const gpu::SurfaceCapabilities& capabilities,
                    bool blend_srgb) {
  const std::vector<gpu::Format>& offered = capabilities.formats;
  if (offered.empty()) return false;
  const auto srgb = std::ranges::find_if(offered, gpu::is_srgb);
  config.format = srgb == offered.end() ? offered.front() : *srgb;
  config.view_format.reset();
  if (!blend_srgb) return true;

  const gpu::Format plain = gpu::without_srgb(config.format);
  if (std::ranges::count(offered, plain) > 0) {
    config.format = plain;
  } else {
    config.view_format = plain;
  }
  return true;
}

std::expected<std::unique_ptr<Canvas>, std::string> GpuGraphics::open(platform::Window& window,
                                                                      bool transparent) {
  std::shared_ptr<render::Gpu> gpu = shared_.lock();
  std::optional<render::Renderer> renderer;
  std::optional<render::PipelineRecord> known;
  if (auto prewarmed = gpu ? std::nullopt : render::Prewarm::shared().take()) {
    gpu = std::make_shared<render::Gpu>(std::move(prewarmed->gpu));
    renderer = std::move(prewarmed->renderer);
    known = std::move(prewarmed->record);
  }

  TRY_ASSIGN(const gpu::Instance instance,
             gpu ? gpu->instance : gpu::Instance::create({.presentation = true}));
  TRY_ASSIGN(gpu::Surface surface, window.create_surface(instance));
  if (!gpu || !gpu->serves(surface, transparent)) {
    const std::vector<std::byte> cache =
        record_path_ ? render::read_pipeline_cache(*record_path_) : std::vector<std::byte>();
    TRY_ASSIGN(render::Gpu opened, render::Gpu::try_for(instance, &surface, transparent, cache));
    gpu = std::make_shared<render::Gpu>(std::move(opened));
    renderer.reset();
  }
  shared_ = gpu;
  if (!renderer) {
    renderer.emplace(gpu->device, window_format_);
    if (record_path_)
      renderer->make_aside(render::likely_pipelines(gpu->device.type(), window_format_));
  }

  // Only the first window's launch is what the next start prewarms for.
  auto canvas = std::make_unique<GpuCanvas>(
      window, std::move(surface), std::move(gpu), std::move(*renderer), transparent,
      std::exchange(record_path_, std::nullopt), std::move(known));
  if (!canvas->can_present())
    return std::unexpected("the GPU adapter can't present to this window");
  return canvas;
}

}  // namespace weft::window
