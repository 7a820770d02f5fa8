#include "weft/runtime/runtime.h"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "base/overloaded.h"
#include "weft/core/clock_followers.h"
#include "weft/display/image_atlas.h"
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
#include "weft/runtime/frame_output.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/event_log.h"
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
#include "weft/runtime/input/stage_host.h"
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
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/state/input_scrolls.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/state/stage_look.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/text_system.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

// In the order of the folders in INCLUDES: a part works with those before it, and with later ones
// only through an interface. Parts are made in this order and destroyed in reverse.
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
    ClockFollowers,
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
    StageLook,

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
    StageHost,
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

Runtime::Runtime(Application application, const WindowSetup& env, Settings settings)
    : Runtime(std::move(application), env, std::move(settings), text::TextSystem()) {}

Runtime::Runtime(Application application, const WindowSetup& env, Settings settings,
                 text::TextSystem text)
    : whole_(std::make_unique<Whole>(std::move(text))),
      hands_requests_(settings.hand_requests),
      menus_at_rest_(settings.menus_at_rest),
      parts_(whole_->erased),
      state_(application.state) {
  Parts& parts = whole_->parts;
  parts.get<Application>() = std::move(application);
  parts.get<WindowEnv>() = WindowEnv(env);
  parts.get<weft_motion::Scene>().set_pixel_scale(env.scale);
  if (settings.real_clock) parts.get<Timeline>().use_real_clock(std::move(settings.real_clock));
  parts.get<ModifierKeys>().set_enabled(settings.route_modifiers);
  parts.get<EventLog>().log_events = settings.log_events;
  parts.get<PaintOptions>().native_help = settings.native_help;
  if (settings.live_waker) parts.get<LiveLatch>().set_waker(std::move(settings.live_waker));
  if (settings.title) parts.get<HostOutbox>().start_title(*settings.title, edge_key());
}

// The tooling may hold on to other parts, and the application outlives them all.
Runtime::~Runtime() {
  whole_->parts.get<Application>().stage.reset();
  whole_->parts.get<Application>().observer.reset();
}

Handled Runtime::handle(HostEvent event) {
  accept();
  Handled handled{.needs_frame = route(event)};
  if (!hands_requests_) return handled;
  HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  handled.titlebar_gesture = outbox.take_titlebar_gesture(edge_key());
  handled.drag_out = outbox.take_drag_out(edge_key());
  return handled;
}

bool Runtime::route(HostEvent& event) {
  namespace on = host_event;
  WindowEvents& window = whole_->parts.get<WindowEvents>();
  Keyboard& keyboard = whole_->parts.get<Keyboard>();
  PointerRouter& pointer = whole_->parts.get<PointerRouter>();
  WheelRouter& wheel = whole_->parts.get<WheelRouter>();
  FileDrops& drops = whole_->parts.get<FileDrops>();
  HostReplies& replies = whole_->parts.get<HostReplies>();
  return std::visit(
      base::Overloaded{
          [&](on::Resized& resized) {
            switch (resized.kind) {
              case on::Resize::Outside: return window.set_viewport(resized.viewport, resized.scale);
              case on::Resize::Chosen:
                return window.change_viewport(resized.viewport, resized.scale);
              case on::Resize::Own: return window.own_resize(resized.viewport, resized.scale);
            }
            return false;
          },
          [&](on::Moved& moved) { return window.set_window_origin(moved.origin); },
          [&](on::AccentChanged& changed) {
            window.set_system_accent(changed.accent);
            return true;
          },
          [&](on::Focused& focused) {
            window.window_focus(focused.focused);
            return true;
          },
          [&](on::PhysicalKey& key) {
            if (key.records_modifiers) keyboard.observe_mods(key.input);
            return keyboard.physical_then(key.input, std::move(key.fallback));
          },
          [&](on::PhysicalOnly& key) {
            keyboard.physical_input(key.input);
            return true;
          },
          [&](on::ModifiersSeen& seen) {
            return keyboard.physical_observation({PhysicalInput::Kind::Modifiers, seen.modifiers});
          },
          [&](on::ReleaseAll&) {
            keyboard.physical_input({PhysicalInput::Kind::ReleaseAll});
            return true;
          },
          [&](on::KeyPressed& key) {
            keyboard.queue_key(std::move(key.event), key.repeat);
            return true;
          },
          [&](on::KeyRepeated& key) {
            keyboard.queue_key(std::move(key.event), true);
            return true;
          },
          [&](on::KeyReleased& key) { return keyboard.key_up(std::move(key.event)); },
          [&](on::InputMethod& ime) {
            whole_->parts.get<ActionQueue>().push(action::Ime{std::move(ime.ime)});
            return true;
          },
          [&](on::CompositionEnded&) {
            // An empty composition cancels the one under way.
            whole_->parts.get<ActionQueue>().push(action::Ime{Ime::preedit("")});
            whole_->parts.get<HostOutbox>().restart_input_method(edge_key());
            return true;
          },
          [&](on::PointerMoved& moved) {
            pointer.pointer_move(moved.point);
            return true;
          },
          [&](on::PointerLeft&) {
            pointer.pointer_leave();
            return true;
          },
          [&](on::PrimaryPressed& pressed) {
            whole_->parts.get<HostOutbox>().set_titlebar_band(pressed.titlebar_band, edge_key());
            pointer.pointer_down(pressed.point);
            return true;
          },
          [&](on::ButtonPressed& pressed) {
            pointer.button_down(pressed.button, pressed.point);
            return true;
          },
          [&](on::ButtonReleased& released) {
            pointer.button_up(released.button, released.point);
            return true;
          },
          [&](on::PointerCancelled&) {
            pointer.cancel_pointer();
            return true;
          },
          [&](on::Wheel& turned) {
            wheel.wheel_event(turned.wheel);
            return true;
          },
          [&](on::WheelLost&) {
            wheel.wheel_lost();
            return true;
          },
          [&](on::Fling& fling) {
            whole_->parts.get<PointerScroll>().fling_xy(fling.point, fling.velocity);
            return true;
          },
          [&](on::Magnify& gesture) {
            wheel.magnify_event(gesture.gesture);
            return true;
          },
          [&](on::Rotate& gesture) {
            wheel.rotate_event(gesture.gesture);
            return true;
          },
          [&](on::SmartMagnify& gesture) {
            wheel.smart_magnify(gesture.point);
            return true;
          },
          [&](on::FilesEntered& files) {
            drops.drag_files(std::move(files.paths), files.point);
            return true;
          },
          [&](on::FilesMoved& files) { return drops.drag_files_to(files.point); },
          [&](on::FilesDropped& files) {
            drops.drop_files(std::move(files.paths), files.point);
            return true;
          },
          [&](on::FilesLeft&) {
            drops.drag_files_leave();
            return true;
          },
          [&](on::DragOutEnded& ended) {
            whole_->parts.get<HostOutbox>().add_drag_out_end(std::move(ended.end), edge_key());
            return true;
          },
          [&](on::PopupClosed& closed) {
            if (!replies.popup_open()) return false;
            if (const auto resolved = replies.resolve_popup(closed.id); !resolved) {
              fmt::print(stderr, "weft: {}\n", resolved.error());
              std::ignore = replies.resolve_popup(std::nullopt);
            }
            return true;
          },
          [&](on::DialogClosed& closed) {
            replies.answer_file_dialog(closed.id, std::move(closed.path));
            return true;
          },
          [&](on::DialogRefused& refused) {
            replies.refuse_file_dialog(std::move(refused.reason));
            return true;
          },
          [&](on::ClipboardRead& read) {
            whole_->parts.get<ActionQueue>().push(
                action::ClipboardReply{std::move(read.content), read.id});
            return true;
          },
          [&](on::Pasted& pasted) {
            whole_->parts.get<ActionQueue>().push(
                action::Paste{std::move(pasted.content), std::move(pasted.target)});
            return true;
          },
          [&](on::Assisted& asked) {
            const NodeTree& tree = whole_->parts.get<NodeTree>();
            const std::optional<NodeIndex> index = tree.find(std::string_view(asked.path));
            if (!index || !tree.reachable(*index)) return false;
            const Node& node = tree[*index];
            ActionQueue& actions = whole_->parts.get<ActionQueue>();
            switch (asked.act) {
              case on::Assisted::Act::Press:
                if (!node.handlers->on_press) return false;
                actions.push(action::Press{node.path});
                return true;
              case on::Assisted::Act::Focus:
                if (!node.takes_focus()) return false;
                actions.push(action::Focus{node.path});
                return true;
            }
            return false;
          },
          [&](on::PopupsCancelled&) {
            replies.cancel_popups();
            return true;
          },
          [&](on::DialogsCancelled&) {
            replies.cancel_file_dialogs();
            return true;
          },
      },
      event);
}

void Runtime::post(HostCommand command) {
  commands_.push_back(std::move(command));
}

void Runtime::accept() {
  // A command may not post another, so the list stays as it is while it is carried out.
  for (HostCommand& command : commands_) apply(command);
  commands_.clear();
}

void Runtime::apply(HostCommand& command) {
  namespace asked = host_command;
  WindowEnv& env = whole_->parts.get<WindowEnv>();
  HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  const Lifecycle& lifecycle = whole_->parts.get<Lifecycle>();
  const Passkey<Runtime> key(lifecycle);
  const auto set = [&](auto field, auto value) { env.change(field, value, key); };
  // Changes what a view can see, so the view runs again.
  const auto seen = [&](auto field, auto value) {
    if (env.change(field, value, key)) invalidate();
  };
  // Changes what paint leaves out or adds, so the view runs again.
  const auto paint_option = [&](bool PaintOptions::* option, bool on) {
    if (std::exchange(whole_->parts.get<PaintOptions>().*option, on) != on) invalidate();
  };
  std::visit(
      base::Overloaded{
          [&](asked::SetDark& dark) { seen(&WindowSetup::dark, dark.dark); },
          [&](asked::SetReducedMotion& reduced) {
            seen(&WindowSetup::system_reduced_motion, reduced.reduced);
          },
          [&](asked::SetTitlebarInset& inset) { seen(&WindowSetup::titlebar_inset, inset.inset); },
          [&](asked::SetFullKeyboardAccess& all) {
            seen(&WindowSetup::full_keyboard_access, all.all);
          },
          [&](asked::SetDoubleClickInterval& interval) {
            set(&WindowSetup::double_click_interval, interval.seconds);
          },
          [&](asked::SetTransparent& transparent) {
            set(&WindowSetup::transparent, transparent.transparent);
          },
          [&](asked::SetFrameSteady& steady) {
            set(&WindowSetup::content_resize_check, steady.steady);
          },
          [&](asked::SetPresentsAt& at) { set(&WindowSetup::presents_at, at.time); },
          [&](asked::SetVisible& visible) {
            visible_ = visible.visible;
            whole_->parts.get<WindowEvents>().set_visible(visible.visible);
          },
          [&](asked::Settle&) { whole_->parts.get<WindowEvents>().settle(); },
          [&](asked::Invalidate&) { invalidate(); },
          [&](asked::ForgetMotionWait&) { whole_->parts.get<Timeline>().motion_wait.reset(); },
          [&](asked::AskFrame& frame) {
            outbox.ask_frame(frame.request, HostOutbox::WindowKey(Passkey<Runtime>(lifecycle)));
          },
          [&](asked::Minimize&) {
            outbox.ask_minimize(HostOutbox::WindowKey(Passkey<Runtime>(lifecycle)));
          },
          [&](asked::ShowMaterialsNatively& native) {
            paint_option(&PaintOptions::native_materials, native.on);
          },
          [&](asked::TintNativeMaterials& tint) {
            paint_option(&PaintOptions::tint_native_materials, tint.on);
          },
          [&](asked::KeepSpringIds& keep) { paint_option(&PaintOptions::spring_ids, keep.on); },
          [&](asked::SetLinkOpener& opener) {
            outbox.set_link_opener(std::move(opener.open), key);
          },
          [&](asked::SetAppMenu& menu) { outbox.set_app_menu(std::move(menu.make), key); },
          [&](asked::SetClipboardFlush& flush) {
            clipboard_flush_ = std::move(flush.flush);
            std::function<void()> at_latch;
            if (clipboard_flush_) at_latch = [this] { clipboard_flush_(take_clipboard_asks()); };
            outbox.set_clipboard_flush(std::move(at_latch), key);
          },
      },
      command);
}

Passkey<Runtime> Runtime::edge_key() const {
  return Passkey<Runtime>(whole_->parts.get<Lifecycle>());
}

float Runtime::content_height() {
  accept();
  return whole_->parts.get<WindowEvents>().content_height();
}

ClipboardAsks Runtime::take_clipboard_asks() {
  HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  const Passkey<Runtime> key = edge_key();
  ClipboardAsks asks = outbox.take_clipboard(key);
  if (auto target = outbox.take_paste(key)) {
    const KeyboardState& keyboard = whole_->parts.get<KeyboardState>();
    const PasteForms forms = paste_forms(whole_->parts.get<NodeTree>(), keyboard,
                                         whole_->parts.get<Application>(), *target);
    asks.paste.emplace(std::move(*target), forms);
  }
  return asks;
}

bool Runtime::popup_anchor_may_move() {
  const HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  return !outbox.popups().empty() &&
         std::holds_alternative<std::string>(outbox.popups().front().anchor) && layout_pending();
}

bool Runtime::popup_ready() {
  const HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  if (outbox.popups().empty() || whole_->parts.get<HostReplies>().popup_open()) return false;
  // Placed by an element that the next frame may move, it opens where the element comes to rest.
  return !(menus_at_rest_ && visible_ && popup_anchor_may_move());
}

bool Runtime::requests_waiting() {
  if (!hands_requests_) return false;
  const HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  const ClipboardRequests& clipboard = outbox.clipboard();
  const bool clipboard_asks = !clipboard_flush_ && (clipboard.clear || clipboard.write ||
                                                    clipboard.paste || !clipboard.read_ids.empty());
  const std::optional<PendingFileDialog>& dialog = outbox.file_dialogs().pending;
  return outbox.window_request() || outbox.minimize() || outbox.frame_request() ||
         outbox.title_changed() || outbox.ime_reset() || clipboard_asks ||
         (dialog && !dialog->shown) || popup_ready();
}

HostRequests Runtime::take_requests() {
  HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  HostReplies& replies = whole_->parts.get<HostReplies>();
  const Passkey<Runtime> key = edge_key();
  HostRequests taken;
  taken.window = {.request = outbox.take_window_request(key),
                  .minimize = outbox.take_minimize(key),
                  .frame = outbox.take_frame_request(key)};
  taken.title = outbox.take_title(key);
  taken.ime_reset = outbox.take_ime_reset(key);
  if (!clipboard_flush_) taken.clipboard = take_clipboard_asks();
  if (popup_ready()) taken.popup = replies.take_popup();
  taken.file_dialog = replies.take_file_dialog();
  return taken;
}

double Runtime::now() {
  accept();
  return whole_->parts.get<Timeline>().now();
}

bool Runtime::frame_split(double idle, double frame) {
  accept();
  whole_->parts.get<FrameDriver>().frame_split(idle, frame);
  // A clipboard that answers at once hears what the last latch left, such as the paste key's.
  if (clipboard_flush_) clipboard_flush_(take_clipboard_asks());
  if (hands_requests_) handed_ = take_requests();
  return animating();
}

bool Runtime::animating() const {
  return whole_->parts.get<FrameStep>().animating();
}

bool Runtime::stale() {
  accept();
  return whole_->parts.get<FrameDriver>().stale();
}

RestingWake Runtime::resting_wake() {
  accept();
  return whole_->parts.get<FrameDriver>().resting_wake();
}

void Runtime::resting_wake_frame(bool latch) {
  accept();
  whole_->parts.get<FrameDriver>().resting_wake_frame(latch);
}

void Runtime::cancel_timer_frame() {
  accept();
  whole_->parts.get<FrameDriver>().cancel_timer_frame();
}

bool Runtime::poll_hidden() {
  accept();
  return whole_->parts.get<FrameDriver>().poll_hidden();
}

bool Runtime::update_if(const el::Handler<bool(el::Tx&)>& change) {
  accept();
  return whole_->parts.get<FrameDriver>().update_if(change);
}

void Runtime::update(const el::Handler<void(el::Tx&)>& change) {
  update_if([&](States states, el::Tx& tx) {
    change(states, tx);
    return true;
  });
}

void Runtime::invalidate() {
  whole_->parts.get<Invalidation>().mark_dirty(
      Invalidation::ViewKey(Passkey<Runtime>(whole_->parts.get<Lifecycle>())));
}

const Application& Runtime::hosted() const {
  return whole_->parts.get<Application>();
}

void Runtime::attach_stage(std::shared_ptr<Stage> stage) {
  whole_->parts.get<Application>().stage = std::move(stage);
  invalidate();
}

bool Runtime::layout_pending() {
  accept();
  const Invalidation& invalidation = whole_->parts.get<Invalidation>();
  return invalidation.dirty() || invalidation.relayout() || invalidation.live_text_resized();
}

bool Runtime::follow_chosen_fonts() {
  if (!whole_->parts.get<text::TextSystem>().follow_chosen()) return false;
  whole_->parts.get<Invalidation>().fonts_changed(
      Invalidation::FontsKey(Passkey<Runtime>(whole_->parts.get<Lifecycle>())));
  return true;
}

FrameOutput Runtime::output() {
  accept();
  const WindowEnv& env = whole_->parts.get<WindowEnv>();
  const HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  const KeyboardState& keyboard = whole_->parts.get<KeyboardState>();
  const ActionQueue& actions = whole_->parts.get<ActionQueue>();
  const Timeline& timeline = whole_->parts.get<Timeline>();
  return {
      .list = whole_->parts.get<display::DisplayList>(),
      .glyphs = whole_->parts.get<text::TextSystem>().atlas(),
      .images = whole_->parts.get<display::ImageAtlas>(),
      .resident_layers = whole_->parts.get<display::ResidentLayers>(),
      .clear_color = whole_->parts.get<Painter>().clear_color(),
      .blend_srgb = env.blend_srgb(),
      .viewport = env.viewport(),
      .scale = env.scale(),
      .origin = env.origin(),
      .focused = env.focused(),
      .dark = env.dark(),
      .transparent = env.transparent(),
      .title = outbox.title(),
      .cursor = whole_->parts.get<PointerRouter>().cursor(),
      .ime_area = outbox.ime_area(),
      .secure_input = is_secure_input(whole_->parts.get<NodeTree>(), keyboard, keyboard.focus),
      .help = whole_->parts.get<HelpState>().regions,
      .materials = whole_->parts.get<PaintRecords>().materials,
      .requests = handed_,
      .requests_waiting = requests_waiting(),
      .actions_waiting = !actions.empty(),
      .dialog_answers_waiting = actions.any<action::FileDialog>(),
      .frame_request_waiting = outbox.frame_request().has_value(),
      .popup_open = whole_->parts.get<HostReplies>().popup_open(),
      .popup_waiting = !outbox.popups().empty() && !whole_->parts.get<HostReplies>().popup_open(),
      .live_changed = whole_->parts.get<LiveLatch>().wants_frame(),
      .clock = timeline.clock(),
      .motion_time = whole_->parts.get<weft_motion::Scene>().store().time(),
      .next_wake = timeline.next_wake(),
      .timer_deadline = timeline.timer_deadline()};
}

std::vector<ElementInfo> Runtime::shown_elements() {
  return find<ElementList>().nodes();
}

void Runtime::forget_resident_layers() {
  whole_->parts.get<display::ResidentLayers>().clear();
}

ClockSubscription& Runtime::media_clock() {
  return whole_->parts.get<ClockFollowers>();
}

}  // namespace weft::runtime
