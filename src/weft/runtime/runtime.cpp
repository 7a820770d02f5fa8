#include "weft/runtime/runtime.h"

#include <utility>

#include "weft/display/image_atlas.h"
#include "weft/recorder/session.h"
#include "weft/runtime/assembly.h"
#include "weft/runtime/commit/committer.h"
#include "weft/runtime/commit/layout_reads.h"
#include "weft/runtime/flight/flights.h"
#include "weft/runtime/flight/text_flights.h"
#include "weft/runtime/frame/action_loop.h"
#include "weft/runtime/frame/commit_scheduler.h"
#include "weft/runtime/frame/frame_driver.h"
#include "weft/runtime/frame/frame_step.h"
#include "weft/runtime/frame/motion_step.h"
#include "weft/runtime/frame/paint_reports.h"
#include "weft/runtime/frame/scroll_requests.h"
#include "weft/runtime/frame/window_events.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/frame_output.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/input/action_dispatcher.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/input/focus_keys.h"
#include "weft/runtime/input/host_replies.h"
#include "weft/runtime/input/key_dispatch.h"
#include "weft/runtime/input/key_router.h"
#include "weft/runtime/input/key_up_router.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/input/modifier_keys.h"
#include "weft/runtime/input/text_inputs.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/input/window_keys.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/inspect/inspector.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/motion/motion_applier.h"
#include "weft/runtime/motion/node_clocks.h"
#include "weft/runtime/paint/box_painter.h"
#include "weft/runtime/paint/content_painter.h"
#include "weft/runtime/paint/help_tips.h"
#include "weft/runtime/paint/layer_cache.h"
#include "weft/runtime/paint/layer_stack.h"
#include "weft/runtime/paint/node_placer.h"
#include "weft/runtime/paint/paint_options.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/paint/region_recorder.h"
#include "weft/runtime/paint/row_placer.h"
#include "weft/runtime/paint/text_painter.h"
#include "weft/runtime/pointer/file_drops.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/pointer/hover_looks.h"
#include "weft/runtime/pointer/hover_reports.h"
#include "weft/runtime/pointer/hover_tracker.h"
#include "weft/runtime/pointer/pointer_cursor.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/pointer/pointer_scroll.h"
#include "weft/runtime/pointer/press_effects.h"
#include "weft/runtime/pointer/secondary_clicks.h"
#include "weft/runtime/pointer/wheel_router.h"
#include "weft/runtime/scroll/fold_holds.h"
#include "weft/runtime/scroll/layout_motion.h"
#include "weft/runtime/scroll/motion_tracks.h"
#include "weft/runtime/scroll/reveal_targets.h"
#include "weft/runtime/scroll/revealer.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/caret.h"
#include "weft/runtime/selection/input_clicks.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/state/input_scrolls.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/text_system.h"
#include "weft/video/shared.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

// By layer, as in LAYERS: a part works with those before it, and with later ones only through an
// interface. Parts are made in this order and destroyed in reverse.
// clang-format off
using Parts = Assembly<
    text::TextSystem,
    Lifecycle,

    // tree/: the committed nodes and what was drawn of them.
    NodeTree,
    LayerOrder,
    PaintRecords,
    LiveValues,

    // host/: the window, the application and what other threads change.
    Application,
    WindowEnv,
    Timeline,
    Invalidation,
    CommitLedger,
    ActionQueue,
    HostOutbox,
    EventLog,
    LiveLatch,

    // state/: what motion and input leave behind, the scene, and the commit budget.
    weft_motion::Scene,
    MotionState,
    KeyboardState,
    PointerState,
    HelpState,
    InputScrolls,
    CommitBudget,

    // text/.
    TextLinks,

    // flight/.
    TextFlights,
    Flights,

    // scroll/.
    ScrollModel,
    LayoutMotion,
    RevealTargets,
    ScrollHolds,
    MotionTracks,
    FoldHolds,
    Revealer,

    // selection/.
    Caret,
    SelectableTexts,
    SelectionModel,
    InputClicks,

    // inspect/: questions about the frame.
    Inspector,
    ElementList,

    // pointer/.
    HitTest,
    HoverReports,
    HoverLooks,
    HoverTracker,
    PointerScroll,
    WheelRouter,
    FileDrops,
    PressEffects,
    SecondaryClicks,
    PointerCursor,
    PointerRouter,

    // input/: calling the application, and keys.
    Transactions,
    FocusController,
    HostReplies,
    ModifierKeys,
    KeyUpRouter,
    TextInputs,
    FocusKeys,
    WindowKeys,
    KeyRouter,
    KeyDispatch,
    Keyboard,
    ActionDispatcher,

    // paint/, and the display list it fills.
    PaintOptions,
    display::DisplayList,
    display::ImageAtlas,
    display::ResidentLayers,
    RowPlacer,
    NodePlacer,
    LayerCache,
    LayerStack,
    BoxPainter,
    TextPainter,
    ContentPainter,
    RegionRecorder,
    Painter,
    HelpTips,

    // motion/.
    NodeClocks,
    MotionApplier,

    // commit/.
    LayoutReads,
    Committer,

    // frame/.
    PaintReports,
    MotionStep,
    ScrollRequests,
    CommitScheduler,
    ActionLoop,
    FrameStep,
    FrameDriver,
    WindowEvents>;
// clang-format on

}  // namespace

struct Runtime::Whole {
  explicit Whole(text::TextSystem text) : parts(std::move(text)) {}

  Parts parts;
  decltype(parts.all()) erased = parts.all();
};

Runtime::Runtime(Application application, const WindowEnv& env)
    : Runtime(std::move(application), env, text::TextSystem()) {}

Runtime::Runtime(Application application, const WindowEnv& env, text::TextSystem text)
    : whole_(std::make_unique<Whole>(std::move(text))),
      parts_(whole_->erased),
      state_(application.state) {
  find<Application>() = std::move(application);
  find<WindowEnv>() = env;
  find<weft_motion::Scene>().set_pixel_scale(env.scale);
  // Recordings take in the old clock's last time before it starts again at 0.
  recorder::headless_reset();
  video::headless_reset();
}

// The tooling may hold on to other parts, and the application outlives them all.
Runtime::~Runtime() {
  application().stage.reset();
  application().observer.reset();
}

bool Runtime::frame_split(double idle, double frame) {
  find<FrameDriver>().frame_split(idle, frame);
  return animating();
}

bool Runtime::animating() const {
  return whole_->parts.get<FrameStep>().animating();
}

bool Runtime::stale() const {
  return whole_->parts.get<FrameDriver>().stale();
}

double Runtime::motion_time() {
  return find<weft_motion::Scene>().store().time();
}

RestingWake Runtime::resting_wake() {
  return find<FrameDriver>().resting_wake();
}

void Runtime::resting_wake_frame(bool latch) {
  find<FrameDriver>().resting_wake_frame(latch);
}

void Runtime::cancel_timer_frame() {
  find<FrameDriver>().cancel_timer_frame();
}

bool Runtime::poll_hidden() {
  return find<FrameDriver>().poll_hidden();
}

bool Runtime::update_if(const el::Handler<bool(el::Tx&)>& change) {
  return find<FrameDriver>().update_if(change);
}

void Runtime::update(const el::Handler<void(el::Tx&)>& change) {
  update_if([&](States states, el::Tx& tx) {
    change(states, tx);
    return true;
  });
}

void Runtime::invalidate() {
  find<Invalidation>().dirty = true;
}

bool Runtime::layout_pending() {
  const Invalidation& invalidation = whole_->parts.get<Invalidation>();
  return invalidation.dirty || invalidation.relayout;
}

bool Runtime::follow_chosen_fonts() {
  if (!whole_->parts.get<text::TextSystem>().follow_chosen()) return false;
  whole_->parts.get<Invalidation>().fonts_changed();
  return true;
}

FrameOutput Runtime::output() {
  return {.list = whole_->parts.get<display::DisplayList>(),
          .glyphs = whole_->parts.get<text::TextSystem>().atlas(),
          .images = whole_->parts.get<display::ImageAtlas>(),
          .resident_layers = whole_->parts.get<display::ResidentLayers>(),
          .clear_color = whole_->parts.get<Painter>().clear_color(),
          .blend_srgb = whole_->parts.get<WindowEnv>().blend_srgb};
}

std::vector<ElementInfo> Runtime::shown_elements() {
  return find<ElementList>().nodes();
}

void Runtime::forget_resident_layers() {
  whole_->parts.get<display::ResidentLayers>().clear();
}

void Runtime::set_live_waker(std::function<void()> wake) {
  whole_->parts.get<LiveLatch>().set_waker(std::move(wake));
}

bool Runtime::live_wants_frame() {
  return whole_->parts.get<LiveLatch>().wants_frame();
}

void Runtime::route_modifiers(bool enabled) {
  whole_->parts.get<ModifierKeys>().set_enabled(enabled);
}

void Runtime::log_events(bool enabled) {
  whole_->parts.get<EventLog>().log_events = enabled;
}

void Runtime::show_help_natively() {
  whole_->parts.get<PaintOptions>().native_help = true;
}

void Runtime::show_materials_natively(bool on) {
  bool& native = whole_->parts.get<PaintOptions>().native_materials;
  if (std::exchange(native, on) != on) invalidate();
}

void Runtime::tint_native_materials(bool on) {
  bool& tint = whole_->parts.get<PaintOptions>().tint_native_materials;
  if (std::exchange(tint, on) != on) invalidate();
}

void Runtime::keep_spring_ids(bool on) {
  bool& keep = whole_->parts.get<PaintOptions>().spring_ids;
  if (std::exchange(keep, on) != on) invalidate();
}

std::span<const MaterialDraw> Runtime::materials() {
  return find<PaintRecords>().materials;
}

}  // namespace weft::runtime
