/*
 * Drives a whole run over a fixed timeline: the windows are built and put on a desk, then `frame`
 * plays the due input, advances the windows by one step and offers the result to the outputs.
 * Drawing is pulled rather than pushed: the outputs call back into `capture`, which renders the
 * visible windows into their slots and composes them with the overlay on top. Without outputs no
 * GPU is opened, and the run still plays its input, publishes window frames and can write the
 * tree. Desk index, slot index and published-frame index are the same number throughout.
 */
#include "weft/tooling/virtual_desktop/run.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/debug_quoted.h"
#include "base/files.h"
#include "base/number.h"
#include "base/try.h"
#include "weft/display/display_list.h"
#include "weft/display/image_atlas.h"
#include "weft/render/gpu.h"
#include "weft/render/png.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/runtime.h"
#include "weft/text/text_system.h"
#include "weft/tooling/dump/trace.h"
#include "weft/tooling/dump/tree_json.h"
#include "weft/tooling/frame_times.h"
#include "weft/tooling/interaction/exporter.h"
#include "weft/tooling/interaction/watch.h"
#include "weft/tooling/keycaps/overlay.h"
#include "weft/tooling/record/frame_outputs.h"
#include "weft/tooling/script/headless_run.h"
#include "weft/tooling/script/script.h"
#include "weft/tooling/script/timeline.h"
#include "weft/tooling/virtual_desktop/composite.h"
#include "weft/tooling/virtual_desktop/desk.h"
#include "weft/tooling/virtual_desktop/player.h"

namespace weft::tooling::virtual_desktop {
namespace {

using nlohmann::json;

// Bounds `settle`, so windows that keep making each other stale cannot hold up a frame forever.
constexpr int most_settling_passes = 8;
constexpr gpu::Format output_format = gpu::Format::Rgba8UnormSrgb;

std::uint32_t pixels(float points, float scale) {
  // Rounds to the nearest pixel: 333.3 points at scale 1.5 is 499.95, so 500 pixels.
  return base::saturate_cast<std::uint32_t>(std::round(points * scale));
}

/// Without `--size`, the backdrop's pixels at the run's scale.
Outcome<std::optional<Size>> output_size(const Args& args) {
  if (args.size) return args.size;
  // `args.desktop` is dereferenced unchecked, so a caller must have either it or a size set.
  const auto bytes = base::read_file(*args.desktop);
  if (!bytes) return std::unexpected(bytes.error().message());
  const auto size = render::png_size(*bytes);
  if (!size) return failure("{}: {}", *args.desktop, size.error());
  // A backdrop of 2880x1800 pixels at scale 2 gives an output of 1440x900 points.
  return Size{float(size->first) / args.scale, float(size->second) / args.scale};
}

// One object serves one run. It keeps `args` by reference, so they must outlive it, and it passes
// itself to the outputs as their frame source, so it must stay where it is while they are open.
class DesktopRun final : public FrameSource {
 public:
  DesktopRun(const Args& args, Script script, Timeline timeline)
      : args_(args), script_(std::move(script)), timeline_(timeline) {}

  Outcome<> run(std::vector<app::Description> descriptions, std::size_t selected) {
    selected_ = selected;
    const VirtualDisplay& primary = script_.desktop.primary();
    origin_ = primary.frame.origin();
    output_ = args_.size.value_or(primary.frame.size());
    // For the application: the run as it begins, and where its windows go as it runs.
    headless_run::publish({.events = headless_run::public_events(script_.events),
                           .script = args_.script,
                           .backdrop = args_.desktop,
                           .frames = published_frames_,
                           .fps = timeline_.fps,
                           .viewport = output_,
                           .start = timeline_.time_of(timeline_.start),
                           .frame_count = timeline_.frames,
                           .end = timeline_.time_of(timeline_.end),
                           .scale = args_.scale});
    std::vector<std::unique_ptr<Window>> windows;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
      TRY_ASSIGN(auto window,
                 Window::make(std::move(descriptions[i]), args_, i == selected, script_.desktop));
      windows.push_back(std::move(window));
    }
    desk_.emplace(std::move(windows), origin_, args_.scale);
    // A new desk has no key window but counts as focused, so this also sends the first focus
    // message.
    desk_->choose_key();
    Window& chosen = (*desk_)[selected_];
    if (args_.trace) {
      TRY_ASSIGN(trace_, Trace::open(*args_.trace, chosen.runtime(),
                                     {.hz = timeline_.fps, .all = args_.trace_all}));
    }
    // Times the opening of the outputs and of the overlay together, reported later as GPU init.
    const Stopwatch opening;
    TRY(open_outputs());
    if (args_.keys || args_.pointer) {
      overlay_.emplace(chosen.description(), args_.keys, args_.keys_theme, args_.pointer,
                       overlay_env());
    }
    gpu_init_ms_ = opening.ms();

    player_.emplace(script_.events, *desk_, selected_);
    if (overlay_) player_->show_on(*overlay_);
    const Stopwatch loop;
    // Input at time 0 finds the windows committed and laid out.
    if (player_->starts_at_once()) {
      drain(0);
      for (const auto& window : desk_->windows()) window->advance(0);
      drain(0);
    }
    // Starts from 0 even when the timeline's start is later, since the windows' state depends on
    // the input and steps before it. The end is included: an end of 10 plays 11 frames.
    for (std::uint64_t index = 0; index <= timeline_.end; ++index) TRY(frame(index));
    for (const auto& window : desk_->windows()) {
      if (window->telemetry()) window->telemetry()->end_run();
    }
    interaction::flush();
    // Comes after the last frame, so what is still being read back is delivered before the run
    // reports.
    if (outputs_) TRY(outputs_->finish());
    report(loop.ms() / 1000);
    return {};
  }

  // Drawing, for the outputs: only the frames they take are drawn.

  Outcome<> capture(Delivery deliver) override {
    TRY_ASSIGN(gpu::Buffer buffer, readbacks_->next(*target_));
    const gpu::Device& device = gpu_->device;
    std::vector<Composite::Layer> layers;
    // The desk's order is back to front, as the compositor wants its layers.
    for (const std::size_t i : desk_->order()) {
      Window& window = (*desk_)[i];
      if (!window.visible()) continue;
      const Rect place = desk_->on_output(i);
      // A window with no area still gets a texture of one pixel a side, since a texture can't be
      // empty.
      const gpu::Extent size{std::max(pixels(place.width, args_.scale), 1u),
                             std::max(pixels(place.height, args_.scale), 1u)};
      const std::uint32_t largest = device.max_texture_side();
      if (size.width > largest || size.height > largest) {
        return failure("--desktop: window {} is {}x{} pixels, over the GPU's {} a side",
                       base::debug_quoted(window.key()), size.width, size.height, largest);
      }
      std::optional<Slot>& slot = slots_[i];
      // Textures are rebuilt only when the pixel size changes; a window that merely moves keeps
      // its slot.
      if (!slot || slot->size() != size) slot.emplace(*composite_, size, args_.scale);
      window.render(device, *slot);
      // `place` is already on the pixel grid but in points, and rounding removes what the division
      // left: 100.5 points at scale 2 is pixel 201.
      slot->place({std::round(args_.scale * place.x), std::round(args_.scale * place.y)},
                  composite_->output(), window.radius(), args_.scale, desk_->is_key(i));
      // The layer points into `slots_`, which must not be resized before the draw below has used
      // it. It gets its size once, in `open_outputs`.
      layers.push_back({&*slot, window.shadow()});
    }
    gpu::CommandEncoder encoder = device.create_command_encoder();
    composite_->draw(encoder, target_->texture(), layers);
    // Recorded after the windows and before the copy, so keycaps and ripples cover the windows and
    // are in the pixels read back.
    draw_overlay(encoder);
    target_->copy_to(encoder, buffer);
    readbacks_->sent(std::move(buffer), device.submit(std::move(encoder)), std::move(deliver));
    return {};
  }

  Outcome<> collect() override { return readbacks_->collect(*target_); }
  Outcome<> finish() override { return readbacks_->finish(*target_); }

 private:
  runtime::WindowSetup overlay_env() const { return {.viewport = output_, .scale = args_.scale}; }

  Outcome<> open_outputs() {
    // Leaves the GPU members empty; `frame` then skips the outputs, so `capture` is not reached.
    if (!FrameOutputs::wanted_by(args_)) return {};
    TRY_ASSIGN(gpu_, render::Gpu::headless());
    const gpu::Extent size{pixels(output_.width, args_.scale), pixels(output_.height, args_.scale)};
    const std::uint32_t largest = gpu_->device.max_texture_side();
    // Checked before any texture of this size is made, so the user gets a message about the size
    // and scale in place of a GPU error.
    if (size.empty() || size.width > largest || size.height > largest) {
      return failure(
          "--desktop: the output, {}x{} points at --scale {}, must be 1 to {} pixels a side",
          output_.width, output_.height, args_.scale, largest);
    }
    TRY_ASSIGN(composite_, Composite::open(gpu_->device, *args_.desktop, size));
    TRY_ASSIGN(target_, render::Offscreen::with_format(gpu_->device, size, output_format));
    readbacks_.emplace(gpu_->device);
    slots_.resize(desk_->size());
    // Opened last because it receives this object as its frame source, and `capture` needs the
    // composite, target, readbacks and slots above.
    TRY_ASSIGN(outputs_, FrameOutputs::open_for(args_, timeline_, size, *this));
    return {};
  }

  void draw_overlay(gpu::CommandEncoder& encoder) {
    if (!overlay_) return;
    runtime::Runtime& overlay = overlay_->runtime();
    const runtime::FrameOutput output = overlay.output();
    if (output.list.instances.empty()) return;
    // The renderer is made at the first frame with something to show, so a run whose overlay stays
    // empty never pays for it.
    if (!overlay_renderer_) overlay_renderer_.emplace(gpu_->device, output_format);
    overlay_renderer_->prepare({output.glyphs, output.images, output.resident_layers}, output.list,
                               target_->size());
    overlay_renderer_->draw(encoder, target_->texture(), render::DrawOptions{});
    // Its uploads go ahead of the encoder that draws them.
    overlay_renderer_->staging().submit();
  }

  // The order matters: input is played first, so this frame shows its effect; requests are drained
  // before the step and again after it, since both can raise them; and the windows settle before
  // their places are published and drawn. The time measured includes what the outputs do for the
  // frame.
  Outcome<> frame(std::uint64_t index) {
    const Stopwatch started;
    const double t = timeline_.time_of(index);
    // The first frame shows the starting state, so no time passes before it.
    const double dt = index == 0 ? 0 : timeline_.dt;
    TRY(player_->play_until(t));
    drain(t);
    for (const auto& window : desk_->windows()) window->advance(dt);
    drain(t);
    settle(t);
    publish_frames(t);
    if (overlay_) overlay_->frame(overlay_dark(), t, dt, overlay_env());
    if (outputs_) TRY(outputs_->frame(index));
    const double cpu_ms = started.ms();
    times_.push_back(cpu_ms);
    if (trace_) trace_->frame(t * 1000, cpu_ms);
    if (index == 0 && args_.first_pixels) TRY(report_first_pixels(cpu_ms));
    if (index == timeline_.at && args_.tree) TRY(write_tree(t));
    return {};
  }

  void drain(double t) { desk_->drain(t); }

  /// Appends a change for each window whose place, visibility or focus differs from what was
  /// published of it last, or of which nothing was yet.
  void publish_frames(double t) {
    last_published_.resize(desk_->size());
    // The application holds the same list through the shared pointer, so both the lock and the
    // append are needed under its mutex.
    const std::lock_guard lock(published_frames_->mutex);
    for (std::size_t i = 0; i < desk_->size(); ++i) {
      headless_run::WindowFrame now{.window = (*desk_)[i].key(),
                                    .t = t,
                                    .frame = desk_->on_output(i),
                                    .visible = (*desk_)[i].visible(),
                                    .focused = desk_->is_key(i)};
      std::optional<headless_run::WindowFrame>& last = last_published_[i];
      // The time is left out of the comparison; otherwise a window at rest would add a change at
      // every frame.
      if (last && last->frame == now.frame && last->visible == now.visible &&
          last->focused == now.focused) {
        continue;
      }
      last = now;
      published_frames_->changes.push_back(std::move(now));
    }
  }

  // Brings stale visible windows up to date within the same frame, with steps of zero so that no
  // animation moves on. Draining after a pass can make other windows stale, so it repeats until a
  // pass finds nothing to do. After 8 passes what is left waits for the next frame.
  void settle(double t) {
    for (int pass = 0; pass < most_settling_passes; ++pass) {
      bool stepped = false;
      for (const auto& window : desk_->windows()) {
        if (!window->visible() || !window->stale()) continue;
        window->advance(0);
        stepped = true;
      }
      if (!stepped) return;
      drain(t);
    }
  }

  /// The key window's background when it tells, else the run's appearance.
  bool overlay_dark() {
    // An unfocused desktop has no window to follow, even though a key window is still remembered.
    if (const auto key = desk_->key(); key && desk_->focused()) {
      if (const auto dark = (*desk_)[*key].backdrop_dark()) return *dark;
    }
    return args_.is_dark();
  }

  // What the run writes.

  Outcome<> write_tree(double t) {
    // The tree itself covers only the selected window; the others appear just in the added
    // "windows" list, in desk order.
    json tree = (*desk_)[selected_].tree(t);
    json windows = json::array();
    for (std::size_t i = 0; i < desk_->size(); ++i) windows.push_back(desk_->snapshot(i));
    tree["windows"] = std::move(windows);
    const auto written = base::write_file(*args_.tree, json_text(tree, 2));
    if (!written) return std::unexpected(written.error().message());
    return {};
  }

  Outcome<> report_first_pixels(double cpu_ms) {
    // Stays 0 when the run has no outputs, as nothing is drawn then.
    std::size_t bytes = 0;
    if (outputs_) {
      TRY_ASSIGN(bytes, outputs_->read_back());
    }
    const json figures{{"frame_cpu_ms", cpu_ms},
                       {"gpu_init_ms", gpu_init_ms_},
                       {"headless_ms", since_start_.ms()},
                       {"pixel_bytes", bytes}};
    fmt::print("weft-first-pixels {}\n", figures.dump());
    // Standard output to a pipe is buffered in blocks; without the flush a waiting reader would
    // see the line only later.
    std::fflush(stdout);
    return {};
  }

  void report(double wall_seconds) const {
    double sum = 0;
    for (const double ms : times_) sum += ms;
    fmt::print(stderr,
               "weft: desktop of {} windows, {} frames in {:.2f} s wall, gpu init {:.1f} ms, frame "
               "cpu mean {:.3f} ms\n",
               desk_->size(), times_.size(), wall_seconds, gpu_init_ms_,
               times_.empty() ? 0 : sum / double(times_.size()));
  }

  // Declared first, so the clock starts before the other members are built.
  const Stopwatch since_start_;
  const Args& args_;
  const Script script_;
  const Timeline timeline_;
  std::size_t selected_ = 0;
  Point origin_;
  Size output_;
  // Members are destroyed in reverse order, so the player, which refers to the desk, and the
  // trace, opened on a window's runtime, both go before the desk does.
  std::optional<Desk> desk_;
  std::optional<DeskPlayer> player_;

  // Declared ahead of what is made from its device, and so destroyed after it.
  std::optional<render::Gpu> gpu_;
  std::optional<Composite> composite_;
  std::optional<render::Offscreen> target_;
  std::optional<ReadbackRing> readbacks_;
  // Empty until a window is first drawn; one that is never visible in a captured frame gets no
  // textures.
  std::vector<std::optional<Slot>> slots_;
  std::unique_ptr<FrameOutputs> outputs_;
  std::optional<keycaps::Overlay> overlay_;
  std::optional<render::Renderer> overlay_renderer_;
  std::unique_ptr<Trace> trace_;
  // Shared ownership lets the application keep reading the list after this run is gone.
  const std::shared_ptr<headless_run::WindowFrames> published_frames_ =
      std::make_shared<headless_run::WindowFrames>();
  std::vector<std::optional<headless_run::WindowFrame>> last_published_;
  std::vector<double> times_;
  double gpu_init_ms_ = 0;
};

}  // namespace

// Reads the script just for its desktop and drops the rest; `run` reads it again. Without a
// backdrop the output stays unset and the script reader is told of no size.
Outcome<VirtualDesktop> desktop_of(const Args& args) {
  std::optional<Size> output;
  if (args.desktop) {
    TRY_ASSIGN(output, output_size(args));
  }
  TRY_ASSIGN(Script script, read_script(args.script, args.scale, output));
  return std::move(script.desktop);
}

Outcome<> run(std::vector<app::Description> windows, std::size_t selected, const Args& args) {
  // Options that make sense for a single window are refused before any file is read.
  if (args.list_scenes) return failure("--list-scenes lists one window's scenes; drop --desktop");
  if (args.crop) return failure("--crop KEY crops one window's snapshot; drop --desktop");
  TRY_ASSIGN(const std::optional<Size> output, output_size(args));
  TRY_ASSIGN(Script script, read_script(args.script, args.scale, output));
  TRY_ASSIGN(const Timeline timeline, Timeline::of(args, script.events));
  // The temporary lives until the end of the full expression, so it outlasts the whole run, and
  // the outcome is returned by value.
  return DesktopRun(args, std::move(script), timeline).run(std::move(windows), selected);
}

}  // namespace weft::tooling::virtual_desktop
