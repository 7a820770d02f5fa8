/*
 * Plays a script against a window's runtime in a plain loop, with time taken from the frame index
 * and not from a clock. The script and timeline are read first, then the runtime is made, then the
 * outputs that need it are opened. Each turn of the loop plays input up to the frame's time, steps
 * the runtime, hands the result to the outputs and records how long that took. Real clocks serve
 * only to measure. The first failure ends the run and is returned, which skips the closing report.
 */
#include "weft/tooling/headless.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "base/folders.h"
#include "base/number.h"
#include "base/try.h"
#include "weft/display/display_list.h"
#include "weft/playground/attach.h"
#include "weft/runtime/frame/window_events.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/input/host_replies.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/inspect/inspector.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/tool_edge.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/services/clipboard/memory_clipboard.h"
#include "weft/text/text_system.h"
#include "weft/tooling/dump/trace.h"
#include "weft/tooling/dump/tree_json.h"
#include "weft/tooling/frame_times.h"
#include "weft/tooling/interaction/exporter.h"
#include "weft/tooling/interaction/watch.h"
#include "weft/tooling/keycaps/overlay.h"
#include "weft/tooling/motion_lint.h"
#include "weft/tooling/record/frame_outputs.h"
#include "weft/tooling/script/headless_run.h"
#include "weft/tooling/script/player.h"
#include "weft/tooling/script/script.h"
#include "weft/tooling/virtual_window.h"

namespace weft::tooling {
namespace {

using nlohmann::json;

// Text that is no number means no wait. Infinity and NaN are turned away because they make no
// usable duration to sleep for.
void wait_if_asked() {
  const auto seconds =
      base::parse_number<double>(base::environment_variable("WEFT_HEADLESS_WAIT").value_or(""));
  if (seconds && std::isfinite(*seconds))
    std::this_thread::sleep_for(std::chrono::duration<double>(*seconds));
}

class HeadlessRun {
 public:
  // pixel_scale_ reads script_, not the parameter that was moved from, so script_ has to stay
  // declared ahead of it.
  HeadlessRun(app::Description& description, const Args& args, Script script, Timeline timeline,
              bool among_windows)
      : description_(description),
        args_(args),
        script_(std::move(script)),
        timeline_(timeline),
        pixel_scale_(among_windows ? script_.desktop.primary().scale : args.scale) {}

  Outcome<> run() {
    // Published before the runtime is made, so the run's facts are already there when the
    // application's own code starts.
    headless_run::publish({.events = headless_run::public_events(script_.events),
                           .script = args_.script,
                           .fps = timeline_.fps,
                           .viewport = viewport(),
                           .start = timeline_.time_of(timeline_.start),
                           .frame_count = timeline_.frames,
                           .end = timeline_.time_of(timeline_.end),
                           .scale = args_.scale});
    TRY(start_runtime());
    VirtualWindow window(description_, *runtime_, script_.desktop);
    TRY(open_outputs());
    clipboard::MemoryClipboard clipboard(*runtime_);
    Player player(script_.events, *runtime_, *description_.shared);
    player.reopen_with(description_.on_reopen);
    std::optional<keycaps::Overlay> overlay;
    if (args_.keys || args_.pointer) {
      overlay.emplace(description_, args_.keys, args_.keys_theme, args_.pointer,
                      weft::runtime::part<weft::runtime::WindowEnv>(*runtime_).values());
      player.show_on(*overlay);
      if (outputs_) outputs_->draw_over(overlay->runtime());
    }
    std::unique_ptr<MotionLint> lint = MotionLint::from_environment(*runtime_, timeline_.fps);
    if (lint) player.note_inputs_in(lint->sampler());

    // Telemetry times the run's interactions as a window's, each frame ending at its submit.
    const auto telemetry = interaction::Watch::attach_if_on(*runtime_);
    const auto submitted = [&] {
      if (telemetry) telemetry->finish(telemetry->clock().now(), std::nullopt);
    };
    // One frame, in a fixed order. Pending shortcuts are drained before the runtime's frame, so
    // that it can show their effect; the clipboard and the window's requests are served after it,
    // since the frame is what produces them. The overlay comes last and reads the environment as
    // the frame left it.
    auto step = [&](double time, double interval) {
      if (lint) lint->before_step();
      hot_keys_->drain();
      window.before_frame(time);
      const bool awake = runtime_->frame(interval);
      clipboard.flush();
      // The run has no desktop to close, title or show menus: the frame's menu is open now, and
      // its frame is carried out here.
      window.after_frame(time, runtime_->output().requests.window.frame);
      if (overlay)
        overlay->frame(background_is_dark(), time, interval,
                       weft::runtime::part<weft::runtime::WindowEnv>(*runtime_).values());
      return awake;
    };
    const Stopwatch loop;
    // An additional frame at time 0, ahead of the script's input. It goes to no output and isn't
    // recorded, and frame 0 below steps with an interval of 0 as well, so the clock doesn't move
    // twice.
    if (player.starts_at_once()) {
      step(0, 0);
      submitted();
    }
    // The end is included: an end of 59 runs 60 frames, which is the count that report() prints.
    for (std::uint64_t index = 0; index <= timeline_.end; ++index) {
      // Covers input, the runtime's frame and the outputs' work on it, but neither record() nor
      // the lint's check.
      const Stopwatch frame;
      TRY(player.play_until(timeline_.time_of(index)));
      const bool awake = step(timeline_.time_of(index), index == 0 ? 0 : timeline_.dt);
      if (outputs_) TRY(outputs_->frame(index));
      submitted();
      TRY(record(index, frame.ms(), window));
      if (lint) lint->frame(awake);
    }
    // The sender runs on a detached thread that would die with the process, so its queue is given
    // a bounded time to empty here.
    if (telemetry) {
      telemetry->end_run();
      interaction::flush();
    }
    // Outputs are finished before the lint gives its verdict, so a failing lint still leaves them
    // complete.
    if (outputs_) TRY(outputs_->finish());
    if (lint) TRY(lint->finish());
    report(loop.ms() / 1000);
    return {};
  }

 private:
  // A size from the arguments wins, then one in pixels, then the window's own. 1600 by 1200 pixels
  // at a scale of 2 make 800 by 600.
  Size viewport() const {
    const auto& options = description_.window_options;
    return args_.size.value_or(options.pixel_size ? *options.pixel_size / pixel_scale_
                                                  : description_.size);
  }

  Outcome<> start_runtime() {
    const auto& options = description_.window_options;
    const Size size = viewport();
    const float inset = lights_ && !options.borderless ? lights_->titlebar_inset() : 0;
    // Wraps the application's init to note when its state is ready. This has to happen before
    // make_runtime, which is given the description.
    description_.init =
        [this, init = std::move(description_.init)](const app::Arguments& arguments) mutable {
          auto application = init(arguments);
          state_ms_ = since_start_.ms();
          return application;
        };
    description_.shared->menu.attach();
    TRY_ASSIGN(runtime_, app::make_runtime(description_, {args_.extra,
                                                          args_.scene,
                                                          {.viewport = size,
                                                           .scale = args_.scale,
                                                           .titlebar_inset = inset,
                                                           .dark = args_.is_dark()},
                                                          {.hand_requests = true}}));
    // What is left after the application's init: if that returned at 12 ms and the runtime is
    // ready at 30 ms, this is 18. Time spent before init counts towards state_ms_.
    runtime_ms_ = since_start_.ms() - state_ms_;
    if (const auto attached = playground::attach(
            description_, *runtime_,
            {.story = args_.playground, .variant = args_.variant, .live_window = false});
        !attached) {
      return std::unexpected(attached.error());
    }
    // Scripts fire the global shortcuts; the desktop is never asked for them.
    hot_keys_.emplace(shortcuts::service::Guard::attach(description_.shared->hot_keys, {}, true, {},
                                                        description_.shared->hot_key_activation()));
    // Asked for before the first frame, so that warnings from early frames are kept too.
    if (args_.tree) runtime::ToolEdge(*runtime_).keep_warnings();
    return {};
  }

  Outcome<> open_outputs() {
    // When no output needs frames this is skipped, outputs_ stays null and the GPU time is
    // reported as 0.
    if (FrameOutputs::wanted_by(args_)) {
      const Stopwatch opening;
      TRY_ASSIGN(outputs_,
                 FrameOutputs::open(args_, timeline_, *runtime_, runtime_->output().viewport,
                                    args_.chrome ? lights_ : std::nullopt));
      gpu_init_ms_ = opening.ms();
    }
    if (args_.trace) {
      TRY_ASSIGN(trace_, Trace::open(*args_.trace, *runtime_,
                                     {.hz = timeline_.fps, .all = args_.trace_all}));
    }
    return {};
  }

  /// The application's backdrop when it tells, else the run's appearance.
  bool background_is_dark() {
    // Asked anew for each overlay frame, because the application may change its backdrop during
    // the run.
    return runtime::part<runtime::Inspector>(*runtime_).backdrop_dark().value_or(args_.is_dark());
  }

  // Called once per frame in order, since FrameTimes treats the first time it gets as the first
  // frame. The trace wants milliseconds, so the timeline's seconds are multiplied by 1000.
  Outcome<> record(std::uint64_t index, double cpu_ms, const VirtualWindow& window) {
    times_.add(cpu_ms, runtime_->animating());
    if (trace_) trace_->frame(timeline_.time_of(index) * 1000, cpu_ms);
    if (index == 0 && args_.first_pixels) TRY(report_first_pixels(cpu_ms));
    // The light report and the tree describe a single moment, the frame numbered timeline_.at;
    // other frames stop here.
    if (index != timeline_.at) return {};
    if (args_.chrome && lights_)
      fmt::print(stderr, "{}",
                 lights_->report(runtime::part<runtime::ElementList>(*runtime_).elements()));
    return args_.tree ? write_tree(window) : Outcome<>();
  }

  Outcome<> write_tree(const VirtualWindow& window) {
    json tree = tree_json(*runtime_, timeline_.time_of(timeline_.at));
    // Present only if the window was placed at some point, so readers of the tree must allow for
    // its absence.
    if (const json* placed = window.last_placement()) tree["placed"] = *placed;
    const auto written = base::write_file(*args_.tree, json_text(tree, 2));
    if (!written) return std::unexpected(written.error().message());
    return {};
  }

  // Needs outputs_ to be open. The stopwatch starts just before the read-back, so readback_ms
  // holds that wait alone, while headless_ms counts from the construction of the run.
  Outcome<> report_first_pixels(double cpu_ms) {
    const Stopwatch waiting;
    TRY_ASSIGN(const std::size_t bytes, outputs_->read_back());
    const json figures{
        {"frame_cpu_ms", cpu_ms}, {"gpu_init_ms", gpu_init_ms_}, {"headless_ms", since_start_.ms()},
        {"pixel_bytes", bytes},   {"readback_ms", waiting.ms()}, {"runtime_ms", runtime_ms_},
        {"state_ms", state_ms_}};
    fmt::print("weft-first-pixels {}\n", figures.dump());
    // The run goes on after this line, so without the flush a program reading through a pipe might
    // get it only at the end.
    std::fflush(stdout);
    return {};
  }

  // Goes to standard error, which leaves standard output to results that programs read. The rate
  // is over wall time: 120 frames in 0.5 s print as 240.0 frames/s, whatever the script's fps.
  void report(double wall_seconds) {
    const std::uint64_t frames = timeline_.end + 1;
    if (timeline_.frames > 0) {
      fmt::print(stderr, "weft: {} frames in {:.2f} s wall ({:.1f} frames/s)\n", frames,
                 wall_seconds, frames / wall_seconds);
    }
    const runtime::FrameOutput output = runtime_->output();
    fmt::print(stderr, "weft: {} frames at {} fps, gpu init {:.1f} ms, {}, {} instances\n", frames,
               timeline_.fps, gpu_init_ms_, times_.overall(), output.list.instances.size());
    fmt::print(stderr, "weft: {}, layout nodes {}, glyphs {}\n", times_.by_activity(),
               weft::runtime::part<weft::runtime::NodeTree>(*runtime_).live_nodes().size(),
               output.glyphs.glyphs().size());
  }

  // Declared first so that it starts before the other members are built, as the start-up figures
  // count from here.
  const Stopwatch since_start_;
  app::Description& description_;
  const Args& args_;
  const Script script_;
  const Timeline timeline_;
  /// What a size in pixels is divided by.
  const float pixel_scale_;
  // Initialized from description_, so it must stay declared after it. None when the chrome has no
  // such lights.
  const std::optional<TrafficLights> lights_ = TrafficLights::of(description_.chrome);
  // Declared before the outputs and the trace, which are opened on it: members are destroyed in
  // reverse, so it outlives them.
  std::unique_ptr<runtime::Runtime> runtime_;
  std::optional<shortcuts::service::Guard> hot_keys_;
  std::unique_ptr<FrameOutputs> outputs_;
  std::unique_ptr<Trace> trace_;
  FrameTimes times_;
  double state_ms_ = 0, runtime_ms_ = 0, gpu_init_ms_ = 0;
};

}  // namespace

Outcome<> run_headless(app::Description window, const Args& args, bool among_windows) {
  wait_if_asked();
  // Answered before the script is read, so listing scenes works even when the script would fail to
  // load.
  if (args.list_scenes) {
    for (const app::Scene& scene : window.scenes) fmt::print("{}\n", scene.name);
    return {};
  }
  TRY_ASSIGN(Script script, read_script(args.script, args.scale));
  TRY_ASSIGN(const Timeline timeline, Timeline::of(args, script.events));
  return HeadlessRun(window, args, std::move(script), timeline, among_windows).run();
}

}  // namespace weft::tooling
