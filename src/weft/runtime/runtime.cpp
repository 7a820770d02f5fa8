/*
 * Connects a window's host to the parts that make up the runtime, which `Whole` owns and which are
 * looked up by type. Events come in through `handle`, which routes them at once or holds them
 * until a frame has caught up; commands come in through `post` and wait for the next call that
 * accepts them. `frame_split` drives a frame, then routes the held events and gathers requests for
 * the host, and `output` shows the result. Many methods call `accept` first, so that posted
 * commands take effect before anything is read.
 */
#include "weft/runtime/runtime.h"

#include <cstdio>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/overloaded.h"
#include "weft/core/clock_followers.h"
#include "weft/display/image_atlas.h"
#include "weft/runtime/assembled.h"
#include "weft/runtime/frame/frame_driver.h"
#include "weft/runtime/frame/frame_step.h"
#include "weft/runtime/frame/window_events.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/input_time.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/input/host_replies.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/input/modifier_keys.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/paint/paint_options.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/pointer/file_drops.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/pointer/pointer_scroll.h"
#include "weft/runtime/pointer/wheel_router.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/text_system.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {

// Members are initialised in the order of their declaration, and `parts` and `erased` are both
// taken from `assembled`, so `assembled` must stay first. It is then also destroyed last.
struct Runtime::Whole {
  explicit Whole(text::TextSystem text)
      : assembled(std::move(text)), parts(assembled.edge()), erased(assembled.all()) {}

  Assembled assembled;
  EdgeParts parts;
  std::span<const AnyState> erased;
};

Runtime::Runtime(Application application, const WindowSetup& env, Settings settings)
    : Runtime(std::move(application), env, std::move(settings), text::TextSystem()) {}

// `application.state` must be read in the initialiser list, before the body moves `application`
// into its part. `whole_` must likewise be initialised before `parts_`, which is built from
// `whole_->erased`.
Runtime::Runtime(Application application, const WindowSetup& env, Settings settings,
                 text::TextSystem text)
    : whole_(std::make_unique<Whole>(std::move(text))),
      hands_requests_(settings.hand_requests),
      menus_at_rest_(settings.menus_at_rest),
      parts_(whole_->erased),
      state_(application.state) {
  const EdgeParts& parts = whole_->parts;
  parts.get<Application>() = std::move(application);
  parts.get<WindowEnv>() = WindowEnv(env);
  parts.get<weft_motion::Scene>().set_pixel_scale(env.scale);
  if (settings.real_clock) {
    parts.get<Timeline>().use_real_clock(std::move(settings.real_clock), settings.clock_origin);
  }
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

// Applies posted commands before the event, so a `SetDark` posted earlier already holds for it. A
// held event returns early with `needs_frame` set, since it is routed only after a frame, and so
// its answer carries no titlebar gesture and no drag.
Handled Runtime::handle(HostEvent event) {
  accept();
  if (holds(event)) {
    // The time of arrival is stored with the event, which may be routed several frames later.
    held_.push_back({std::move(event), input::time::current()});
    return {.needs_frame = true};
  }
  Handled handled{.needs_frame = route(event)};
  if (!hands_requests_) return handled;
  HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  handled.titlebar_gesture = outbox.take_titlebar_gesture(edge_key());
  handled.drag_out = outbox.take_drag_out(edge_key());
  return handled;
}

namespace {

namespace on = host_event;

/// Hands each host event to the part that routes it, one function for each kind of event; each
/// answers whether the window needs a frame for it.
class EventRouter {
 public:
  // The overloads take their event by mutable reference so that paths, text and replies can be
  // moved out, which leaves the event spent after one call. `std::visit` needs an overload for
  // each kind in `HostEvent`, so a new kind must be added here before the code compiles.
  EventRouter(const EdgeParts& parts, Passkey<Runtime> key) : parts_(parts), key_(key) {}

  bool operator()(on::Resized& resized) {
    switch (resized.kind) {
      case on::Resize::Outside:
        return parts_.get<WindowEvents>().set_viewport(resized.viewport, resized.scale);
      case on::Resize::Chosen:
        return parts_.get<WindowEvents>().change_viewport(resized.viewport, resized.scale);
      case on::Resize::Own:
        return parts_.get<WindowEvents>().own_resize(resized.viewport, resized.scale);
    }
    return false;
  }
  bool operator()(on::Moved& moved) {
    return parts_.get<WindowEvents>().set_window_origin(moved.origin);
  }
  bool operator()(on::AccentChanged& changed) {
    parts_.get<WindowEvents>().set_system_accent(changed.accent);
    return true;
  }
  bool operator()(on::Focused& focused) {
    parts_.get<WindowEvents>().window_focus(focused.focused);
    return true;
  }
  bool operator()(on::PhysicalKey& key) {
    // Recorded first, so that the keyboard knows the modifiers by the time it handles the key.
    if (key.records_modifiers) parts_.get<Keyboard>().observe_mods(key.input);
    return parts_.get<Keyboard>().physical_then(key.input, std::move(key.fallback));
  }
  bool operator()(on::PhysicalOnly& key) {
    parts_.get<Keyboard>().physical_input(key.input);
    return true;
  }
  bool operator()(on::ModifiersSeen& seen) {
    return parts_.get<Keyboard>().physical_observation(
        {PhysicalInput::Kind::Modifiers, seen.modifiers});
  }
  bool operator()(on::ReleaseAll&) {
    parts_.get<Keyboard>().physical_input({PhysicalInput::Kind::ReleaseAll});
    return true;
  }
  bool operator()(on::KeyPressed& key) {
    parts_.get<Keyboard>().queue_key(std::move(key.event), key.repeat);
    return true;
  }
  // A repeat by its kind, while `KeyPressed` carries a flag that says whether it is one.
  bool operator()(on::KeyRepeated& key) {
    parts_.get<Keyboard>().queue_key(std::move(key.event), true);
    return true;
  }
  bool operator()(on::KeyReleased& key) {
    return parts_.get<Keyboard>().key_up(std::move(key.event));
  }
  bool operator()(on::InputMethod& ime) {
    parts_.get<ActionQueue>().push(action::Ime{std::move(ime.ime)});
    return true;
  }
  bool operator()(on::CompositionEnded&) {
    // An empty composition cancels the one under way.
    parts_.get<ActionQueue>().push(action::Ime{Ime::preedit("")});
    parts_.get<HostOutbox>().restart_input_method(key_);
    return true;
  }
  bool operator()(on::PointerMoved& moved) {
    parts_.get<PointerRouter>().pointer_move(moved.point);
    return true;
  }
  bool operator()(on::PointerLeft&) {
    parts_.get<PointerRouter>().pointer_leave();
    return true;
  }
  bool operator()(on::PrimaryPressed& pressed) {
    // The band is in place before the press is routed, and `handle` collects a titlebar gesture
    // from the outbox right after.
    parts_.get<HostOutbox>().set_titlebar_band(pressed.titlebar_band, key_);
    parts_.get<PointerRouter>().pointer_down(pressed.point);
    return true;
  }
  bool operator()(on::ButtonPressed& pressed) {
    parts_.get<PointerRouter>().button_down(pressed.button, pressed.point);
    return true;
  }
  bool operator()(on::ButtonReleased& released) {
    parts_.get<PointerRouter>().button_up(released.button, released.point);
    return true;
  }
  bool operator()(on::PointerCancelled&) {
    parts_.get<PointerRouter>().cancel_pointer();
    return true;
  }
  // Asks for a frame in every case, even for a still `Changed` event that the router drops.
  bool operator()(on::Wheel& turned) {
    parts_.get<WheelRouter>().wheel_event(turned.wheel);
    return true;
  }
  bool operator()(on::WheelLost&) {
    parts_.get<WheelRouter>().wheel_lost();
    return true;
  }
  bool operator()(on::Fling& fling) {
    parts_.get<PointerScroll>().fling_xy(fling.point, fling.velocity);
    return true;
  }
  bool operator()(on::Magnify& gesture) {
    parts_.get<WheelRouter>().magnify_event(gesture.gesture);
    return true;
  }
  bool operator()(on::Rotate& gesture) {
    parts_.get<WheelRouter>().rotate_event(gesture.gesture);
    return true;
  }
  bool operator()(on::SmartMagnify& gesture) {
    parts_.get<WheelRouter>().smart_magnify(gesture.point);
    return true;
  }
  bool operator()(on::FilesEntered& files) {
    parts_.get<FileDrops>().drag_files(std::move(files.paths), files.point);
    return true;
  }
  bool operator()(on::FilesMoved& files) {
    return parts_.get<FileDrops>().drag_files_to(files.point);
  }
  bool operator()(on::FilesDropped& files) {
    parts_.get<FileDrops>().drop_files(std::move(files.paths), files.point);
    return true;
  }
  bool operator()(on::FilesLeft&) {
    parts_.get<FileDrops>().drag_files_leave();
    return true;
  }
  bool operator()(on::DragOutEnded& ended) {
    parts_.get<HostOutbox>().add_drag_out_end(std::move(ended.end), key_);
    return true;
  }
  bool operator()(on::PopupClosed& closed) {
    // A close that arrives while no popup is open is ignored and needs no frame.
    if (!parts_.get<HostReplies>().popup_open()) return false;
    // An id that does not resolve is reported on stderr, and the popup is then resolved with
    // `std::nullopt` in place of the id. The answer to that second try is ignored on purpose.
    if (const auto resolved = parts_.get<HostReplies>().resolve_popup(closed.id); !resolved) {
      fmt::print(stderr, "weft: {}\n", resolved.error());
      std::ignore = parts_.get<HostReplies>().resolve_popup(std::nullopt);
    }
    return true;
  }
  bool operator()(on::DialogClosed& closed) {
    parts_.get<HostReplies>().answer_file_dialog(closed.id, std::move(closed.path));
    return true;
  }
  bool operator()(on::DialogRefused& refused) {
    parts_.get<HostReplies>().refuse_file_dialog(std::move(refused.reason));
    return true;
  }
  bool operator()(on::ClipboardRead& read) {
    parts_.get<ActionQueue>().push(action::ClipboardReply{std::move(read.content), read.id});
    return true;
  }
  bool operator()(on::Pasted& pasted) {
    parts_.get<ActionQueue>().push(
        action::Paste{std::move(pasted.content), std::move(pasted.target)});
    return true;
  }
  bool operator()(on::Assisted& asked) {
    const NodeTree& tree = parts_.get<NodeTree>();
    const std::optional<NodeIndex> index = tree.find(std::string_view(asked.path));
    // The request may name an element that has since gone or cannot be reached; both are refused
    // without a frame.
    if (!index || !tree.reachable(*index)) return false;
    const Node& node = tree[*index];
    ActionQueue& actions = parts_.get<ActionQueue>();
    switch (asked.act) {
      case on::Assisted::Act::Press:
        if (!node.handlers->on_press) return false;
        // Queued, not carried out: true means that a press is waiting, not that it was handled.
        actions.push(action::Press{node.path});
        return true;
      case on::Assisted::Act::Focus:
        if (!node.takes_focus()) return false;
        actions.push(action::Focus{node.path});
        return true;
    }
    return false;
  }
  bool operator()(on::PopupsCancelled&) {
    parts_.get<HostReplies>().cancel_popups();
    return true;
  }
  bool operator()(on::DialogsCancelled&) {
    parts_.get<HostReplies>().cancel_file_dialogs();
    return true;
  }

 private:
  const EdgeParts& parts_;
  Passkey<Runtime> key_;
};

}  // namespace

bool Runtime::route(HostEvent& event) {
  return std::visit(EventRouter(whole_->parts, edge_key()), event);
}

namespace {

template <class Kind, class... Kinds>
constexpr bool kIsAnyOf = (std::is_same_v<Kind, Kinds> || ...);

/// What the user does with the pointer and the keys, which must reach the window in the order it
/// was done; what happens to the window itself may overtake it.
bool from_the_user(const HostEvent& event) {
  return std::visit(
      []<class Kind>(const Kind&) {
        // A kind that is not listed here may overtake held input, so a new kind of user input must
        // be added. A `Resized` or a `ClipboardRead` overtakes; `Pasted` does not, and so keeps
        // its place among the keys.
        return kIsAnyOf<Kind, on::PhysicalKey, on::PhysicalOnly, on::ModifiersSeen, on::ReleaseAll,
                        on::KeyPressed, on::KeyRepeated, on::KeyReleased, on::InputMethod,
                        on::CompositionEnded, on::PointerMoved, on::PointerLeft, on::PrimaryPressed,
                        on::ButtonPressed, on::ButtonReleased, on::PointerCancelled, on::Wheel,
                        on::WheelLost, on::Fling, on::Magnify, on::Rotate, on::SmartMagnify,
                        on::Pasted>;
      },
      event);
}

}  // namespace

// Only a press can start the holding, and once one is held, later user input waits behind it to
// keep its order. Say a click has queued `action::Press` and the frame is late: a second
// `PrimaryPressed` is held, the `PointerMoved` after it is held because `held_` is no longer
// empty, and a `Resized` still goes straight through.
bool Runtime::holds(const HostEvent& event) const {
  if (!from_the_user(event)) return false;
  if (!held_.empty()) return true;
  if (!std::holds_alternative<on::PrimaryPressed>(event) &&
      !std::holds_alternative<on::ButtonPressed>(event)) {
    return false;
  }
  // A press that a slow step let bunch up behind a click would be aimed by a tree from before the
  // click, where what it was meant for may not take it yet.
  const ActionQueue& actions = whole_->parts.get<ActionQueue>();
  return actions.any<action::Press>() || actions.any<action::DoublePress>() ||
         actions.any<action::Link>() || actions.any<action::Dismiss>();
}

// Takes the list out first, because `holds` answers true for user input as long as `held_` has
// anything in it. Each event then passes the same test again. Say a press, a release and a press
// were held, and the queue has no click left: the first two are routed, and if they queue an
// `action::Press`, the last press goes back into `held_` with its old time, and the user input
// behind it follows in order.
void Runtime::route_held() {
  std::vector<Held> waiting = std::exchange(held_, {});
  for (Held& each : waiting) {
    if (holds(each.event)) {
      held_.push_back(std::move(each));
      continue;
    }
    // While the event is routed, the input time is that of its arrival, not that of this frame.
    const input::time::Scope stamped(each.at);
    route(each.event);
  }
  // Only the host's own handling of each event could act on these, and it has passed.
  HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  (void)outbox.take_titlebar_gesture(edge_key());
}

// Only stores the command, so nothing changes until a method calls `accept`. Two posts for one
// setting are both applied, in the order they were posted.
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
  // Drops the answer of `change`, unlike `seen`: these settings do not make the view run again.
  const auto set = [&](auto field, auto value) { env.change(field, value, key); };
  // Changes what a view can see, so the view runs again.
  const auto seen = [&](auto field, auto value) {
    if (env.change(field, value, key)) invalidate();
  };
  // Changes what paint leaves out or adds, so the view runs again.
  const auto paint_option = [&](bool PaintOptions::* option, bool on) {
    // `std::exchange` stores the new value and returns the old one, so setting an option to what
    // it already is invalidates nothing.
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
            // `popup_ready` reads this copy, so that a hidden window does not hold its menus back
            // until they are at rest.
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
            // The closure reads `clipboard_flush_` through `this` at each call, so it must not be
            // called after the runtime is gone. An empty flush hands the outbox an empty function,
            // and clipboard asks then go out with `take_requests` again.
            std::function<void()> at_latch;
            if (clipboard_flush_) at_latch = [this] { clipboard_flush_(take_clipboard_asks()); };
            outbox.set_clipboard_flush(std::move(at_latch), key);
          },
      },
      command);
}

// The key is made from the `Lifecycle` part, and the outbox wants it for the calls that take
// something out.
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
    // The forms are worked out from the tree and the focus as they are now, and before `*target`
    // is moved into the answer below.
    const PasteForms forms = paste_forms(whole_->parts.get<NodeTree>(), keyboard,
                                         whole_->parts.get<Application>(), *target);
    asks.paste.emplace(std::move(*target), forms);
  }
  return asks;
}

// Looks only at the first popup, and only when its anchor is a string, which names an element.
// `layout_pending` applies posted commands, so this is more than a query, and so are `popup_ready`
// and `requests_waiting`, which lead here.
bool Runtime::popup_anchor_may_move() {
  const HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  return !outbox.popups().empty() &&
         std::holds_alternative<std::string>(outbox.popups().front().anchor) && layout_pending();
}

// Popups are handed out one at a time: the next stays in the outbox while one is open. With
// `menus_at_rest_`, a visible window also waits as long as a layout is pending.
bool Runtime::popup_ready() {
  const HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  if (outbox.popups().empty() || whole_->parts.get<HostReplies>().popup_open()) return false;
  // Placed by an element that the next frame may move, it opens where the element comes to rest.
  return !(menus_at_rest_ && visible_ && popup_anchor_may_move());
}

// Tells whether `take_requests` would find something, so the two must be changed together. A
// request left out here could wait without the host knowing, and one counted here but never taken
// would keep the host asking.
bool Runtime::requests_waiting() {
  if (!hands_requests_) return false;
  const HostOutbox& outbox = whole_->parts.get<HostOutbox>();
  const ClipboardRequests& clipboard = outbox.clipboard();
  // While a flush is set, `take_requests` leaves the clipboard alone, so its asks do not count
  // here.
  const bool clipboard_asks = !clipboard_flush_ && (clipboard.clear || clipboard.write ||
                                                    clipboard.paste || !clipboard.read_ids.empty());
  // A dialog can still be pending once it is shown, so only one that is not yet shown counts as
  // waiting.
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
  // The same test as in `requests_waiting`; a popup that is not ready stays in the outbox for a
  // later call.
  if (popup_ready()) taken.popup = replies.take_popup();
  taken.file_dialog = replies.take_file_dialog();
  return taken;
}

double Runtime::now() {
  accept();
  return whole_->parts.get<Timeline>().now();
}

// The order is what makes held input work: the frame comes first, so that a held press is aimed by
// the tree that the click before it led to. Clipboard asks go to the flush before `take_requests`
// runs, which skips them while a flush is set. What is gathered stays in `handed_` until the next
// frame, and `output` reports it as `requests`.
bool Runtime::frame_split(double idle, double frame) {
  accept();
  whole_->parts.get<FrameDriver>().frame_split(idle, frame);
  route_held();
  // A clipboard that answers at once hears what the last latch left, such as the paste key's.
  if (clipboard_flush_) clipboard_flush_(take_clipboard_asks());
  if (hands_requests_) handed_ = take_requests();
  return animating();
}

// Does not apply posted commands, which go on waiting for a call that accepts them.
bool Runtime::animating() const {
  return whole_->parts.get<FrameStep>().animating();
}

// Held input counts as stale because only `frame_split` routes it: otherwise a held press could
// wait until something else caused a frame.
bool Runtime::stale() {
  accept();
  return !held_.empty() || whole_->parts.get<FrameDriver>().stale();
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

// The wrapper answers true each time, whereas a handler given to `update_if` can also answer
// false.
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

// Invalidates without comparing, so attaching the same stage again still makes the view run.
void Runtime::attach_stage(std::shared_ptr<Stage> stage) {
  whole_->parts.get<Application>().stage = std::move(stage);
  invalidate();
}

// True when the next frame may move elements: the view is to run again, layout is to be redone, or
// live text has changed its size. `popup_anchor_may_move` relies on it, so a new cause of movement
// belongs here too.
bool Runtime::layout_pending() {
  accept();
  const Invalidation& invalidation = whole_->parts.get<Invalidation>();
  return invalidation.dirty() || invalidation.relayout() || invalidation.live_text_resized();
}

// When `follow_chosen` answers false, nothing is marked and no layout is caused.
bool Runtime::follow_chosen_fonts() {
  if (!whole_->parts.get<text::TextSystem>().follow_chosen()) return false;
  whole_->parts.get<Invalidation>().fonts_changed(
      Invalidation::FontsKey(Passkey<Runtime>(whole_->parts.get<Lifecycle>())));
  return true;
}

// `requests` and `requests_waiting` speak of different times: the first is what the last
// `frame_split` gathered, the second what lies in the outbox now. Without a flush, a clipboard
// write asked for after a frame shows in the second, and moves to the first with the next frame.
// `popup_waiting` is also true for a popup that is held back until layout rests, which
// `requests_waiting` leaves out.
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

// Lists the elements as they are now, without applying posted commands first.
std::vector<ElementInfo> Runtime::shown_elements() {
  return find<ElementList>().nodes();
}

void Runtime::forget_resident_layers() {
  whole_->parts.get<display::ResidentLayers>().clear();
}

// The reference is to a part that the runtime owns, so it must not be used after the runtime is
// gone.
ClockSubscription& Runtime::media_clock() {
  return whole_->parts.get<ClockFollowers>();
}

}  // namespace weft::runtime
