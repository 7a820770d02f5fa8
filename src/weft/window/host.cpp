/*
 * Carries one window from start to close, turning desktop events, application requests and what
 * the runtime asks into frames and window calls. An event passes through window_event to a handler
 * here or to input_, which change state and request a frame. When the loop is about to wait,
 * about_to_wait drains the application's requests, runs the frame, then serves what that frame
 * asked. Other code reaches this loop through wakers, which set a flag in the shared Wakes and
 * interrupt the main queue. window_, shown_ and finished_ hold the window's state: shown_ is set
 * only once window_ exists and is cleared before it is released, and finished_ makes events and
 * turns return early.
 */
#include "weft/window/host.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/try.h"
#include "weft/app/app_menu.h"
#include "weft/platform/main_queue.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/host/input_time.h"
#include "weft/runtime/runtime.h"
#include "weft/services/ready_receipt.h"
#include "weft/text/text_system.h"
#include "weft/window/drag_picture.h"

namespace weft::window {
namespace {

namespace event = platform::event;
namespace command = runtime::host_command;
namespace told = runtime::host_event;

platform::Stacking stacking_of(const app::WindowOptions& options) {
  using enum platform::Stacking;
  // An explicit level wins over always_on_top, and only its sign counts: 3 gives Above, -1 gives
  // Below, and 0 gives Normal even when always_on_top is set.
  if (!options.level) return options.always_on_top ? Above : Normal;
  return *options.level > 0 ? Above : *options.level < 0 ? Below : Normal;
}

runtime::WindowSetup starting_env(const app::Description& description, const Options& options,
                                  platform::Platform& platform) {
  const std::vector<platform::Display> displays = platform.displays();
  // There is no window to ask yet, so the first display stands in for the one it will open on.
  // With no display the scale is 1, which leaves a pixel size undivided.
  const float scale = displays.empty() ? 1 : displays.front().scale;
  const std::optional<Size> pixel_size = description.window_options.pixel_size;
  const platform::Settings settings = platform.settings();
  // A pixel size comes first, then the size from the options, then the description's own. A pixel
  // size of 1600 by 1200 at scale 2 gives a viewport of 800 by 600.
  return {.viewport = pixel_size ? *pixel_size / scale : options.size.value_or(description.size),
          .scale = scale,
          .dark = options.dark.value_or(settings.dark),
          .full_keyboard_access = settings.full_keyboard_access,
          .desktop_text_keys = true,
          .drag_out_allowed = true};
}

}  // namespace

std::expected<std::unique_ptr<Host>, std::string> Host::start(app::Description description,
                                                              const Options& options,
                                                              LoopContext& loop) {
  // Shared and not owned by the Host alone, since the runtime's waker is made before there is a
  // Host, and a waker may still be called after the Host is gone.
  auto wakes = std::make_shared<Wakes>();
  // The runtime's clock counts from here.
  const double origin = loop.platform.now();
  const app::Start start{
      .arguments = options.arguments,
      .scene = options.scene,
      .env = starting_env(description, options, loop.platform),
      .settings = {
          .hand_requests = true,
          .log_events = false,
          .native_help = loop.platform.capabilities().native_tooltips,
          // A menu that an element places opens where the element comes to rest.
          .menus_at_rest = true,
          .real_clock = [&platform = loop.platform, origin] { return platform.now() - origin; },
          .clock_origin = origin,
          .live_waker = waker(wakes, &Wakes::live, loop.platform)}};
  TRY_ASSIGN(auto runtime, app::make_runtime(description, start));
  // Runs on the finished runtime before the Host is built, so before any window exists, and while
  // the description has not yet been moved away.
  if (options.attach) options.attach(description, *runtime);
  return std::unique_ptr<Host>(new Host(std::move(description), std::move(runtime), options, loop,
                                        std::move(wakes), origin));
}

// The parts take the runtime and the description by reference, so both must be set up before them.
// A terminate request takes the larger of the two exit values and so cannot lower an exit that is
// already set.
Host::Host(app::Description description, std::unique_ptr<runtime::Runtime> runtime,
           const Options& options, LoopContext& loop, std::shared_ptr<Wakes> wakes, double origin)
    : loop_(loop),
      description_(std::move(description)),
      dark_(options.dark),
      wakes_(std::move(wakes)),
      runtime_(std::move(runtime)),
      placement_(loop.platform, *runtime_, description_),
      input_(
          *runtime_, description_, [&loop] { loop.exit = std::max(loop.exit, Exit::Terminate); },
          [this] { frames_.step_waiting(); }),
      shell_(loop.platform, *runtime_, loop.clipboard, waker(&Wakes::application)),
      frames_(loop.platform, *runtime_, description_, placement_, origin,
              [queue = loop.platform.main_queue()] { queue->interrupt(); }) {
  // Where the desktop cannot draw a hidden window there is no launcher_, and a launcher window
  // opens through show() as others do.
  if (description_.window_options.launcher && loop.platform.capabilities().hidden_drawing) {
    launcher_.emplace();
  }
  frames_.set_continuous(options.continuous);
  shell_.apply_settings(dark_);
  shared().set_waker(waker(&Wakes::application));
  shared().wake();
  shared().menu.attach();
  shared().hot_keys.set_name(description_.title);
  hot_keys_.emplace(shortcuts::service::Guard::attach(
      shared().hot_keys, waker(&Wakes::application), false,
      [&platform = loop.platform] { return platform.hot_keys(); }, shared().hot_key_activation()));
}

// Withdrawing needs the window and its canvas, so it comes before their release. The waker and
// show_about are cleared because shared() is used beyond this object, and show_about captures
// `this`.
Host::~Host() {
  hot_keys_.reset();
  withdraw();
  release_window();
  shared().set_waker({});
  shared().show_about = nullptr;
  shared().menu.detach();
}

app::Waker Host::waker(std::shared_ptr<Wakes> wakes, std::atomic<bool> Wakes::* flag,
                       platform::Platform& platform) {
  // Captures the flags and the queue but no Host, so a call that comes late touches nothing that
  // has been destroyed.
  return [wakes = std::move(wakes), flag, main = platform.main_queue()] {
    // Only the call that turns the flag from false to true interrupts the queue: ten calls before
    // the next turn cost one interrupt. The reader must therefore clear the flag before it does
    // the work, or a request made meanwhile would go unseen.
    if (!((*wakes).*flag).exchange(true)) main->interrupt();
  };
}

// Pending updates run first, so they can act before the window is made. A launcher gets its window
// even when it does not open at start, since it draws its first frame hidden.
void Host::resume() {
  shared().run_updates(*runtime_);
  if (launcher_) ensure_window();
  if (!description_.open_at_start) return;
  if (description_.window_options.visible) {
    open(true);
  } else {
    // A window that starts invisible is still created, with its canvas, and merely not shown.
    ensure_window();
  }
}

// The answer tells whether the application has a hook for addresses, not what the hook made of
// this one.
bool Host::deliver_url(const std::string& url) {
  if (!description_.on_open_url) return false;
  runtime_->update([&](States states, el::Tx& tx) { description_.on_open_url(states, url, tx); });
  frames_.request_frame();
  return true;
}

// A window that was never created or is hidden is neither visible nor minimized. A larger
// hide_order means hidden more recently.
platform::reopen::Candidate Host::reopen_candidate(bool main) const {
  // A window out of sight while shown is taken for minimized.
  const bool shown = window_ && shown_;
  return {.hide_order = hide_stamp_,
          .reopenable = !finished_ && !description_.window_options.panel,
          .visible = shown && frames_.in_sight(),
          .minimized = shown && !frames_.in_sight(),
          .keeps_loop = main};
}

// Answers true only when the hook says that it dealt with the reopen. The hook runs inside the
// update, which must be over before `handled` is read.
bool Host::reopen_hook(bool any_visible) {
  if (!description_.on_reopen || finished_) return false;
  bool handled = false;
  runtime_->update([&](States states, el::Tx& tx) {
    handled = description_.on_reopen(states, any_visible, tx);
  });
  frames_.request_frame();
  shared().shown = shown_;
  return handled;
}

void Host::reopen() {
  if (finished_) return;
  open(true);
  // Checked again because open() can leave the window unshown: its creation may fail, and a
  // launcher only notes the request and is revealed in a later turn.
  if (window_ && shown_) window_->focus();
  shared().shown = shown_;
}

// One turn.

void Host::new_events() {
  frames_.fire_timers();
}

void Host::window_event(const platform::Event& event) {
  if (finished_) return;
  // What the user did, and not what the desktop did to the window, sets the input time that
  // actions and transactions count their latency from.
  const bool input = std::visit(
      [](const auto& what) {
        using What = std::decay_t<decltype(what)>;
        if constexpr (std::is_same_v<What, event::PointerMoved>) return !what.entered;
        return std::is_same_v<What, event::Key> || std::is_same_v<What, event::Ime> ||
               std::is_same_v<What, event::PointerLeft> || std::is_same_v<What, event::Button> ||
               std::is_same_v<What, event::Wheel> || std::is_same_v<What, event::Gesture>;
      },
      event.what);
  // Lives to the end of the function, so that the handlers and a drag started below both run under
  // this event's input time.
  std::optional<input::time::Scope> input_time;
  if (input) {
    input::time::arrived(loop_.platform.now());
    input_time.emplace(event.time);
  }
  // The panel sees the pointer before the handlers do, as a handler may close the window and, with
  // it, release the panel.
  if (panel_) follow_panel_pointer(event.what);
  // The choice is made at compile time for each event type: a handler of the Host's own wins, then
  // one of input_, and a type that neither takes is dropped. Input counts only while the window is
  // shown, and the shown_ test also guards the dereference of window_.
  const auto dispatch = [this](const auto& what) {
    if constexpr (requires { this->handle(what); }) {
      handle(what);
    } else if constexpr (requires { input_.handle(what, *window_); }) {
      if (shown_ && input_.handle(what, *window_)) frames_.request_frame();
    }
  };
  std::visit(dispatch, event.what);
  // Started here, after the press that armed it, and never from a frame: the desktop's drag may
  // run to its end before this returns.
  start_drag_out();
}

void Host::follow_panel_pointer(const platform::Event::What& what) {
  using enum panel::PointerEventKind;
  if (const auto* button = std::get_if<event::Button>(&what);
      button && button->button.kind == el::Button::Primary) {
    panel_->pointer_event({button->pressed ? LeftDown : LeftUp, button->point});
  } else if (const auto* moved = std::get_if<event::PointerMoved>(&what)) {
    // A move does not say whether a button is held, so the platform is asked, and that tells a
    // drag from a plain move.
    panel_->pointer_event({loop_.platform.left_button_down() ? LeftDragged : Moved, moved->point});
  }
}

void Host::start_drag_out() {
  const std::optional<runtime::DragOutStart> request = input_.take_drag_out();
  if (!request) return;
  const runtime::DragOutStart& start = *request;
  if (!window_ || !shown_ || dragging_) {
    // A drag that cannot start is still answered, as cancelled, so that the runtime does not go on
    // waiting for its end. A second drag during a first one ends this way too.
    runtime_->handle(told::DragOutEnded{{start.path, drag_out::DragOutcome::Cancelled}});
    frames_.request_frame();
    return;
  }
  // Set before start_drag, since the drag may end inside that call. Set after it, the DragEnded
  // handler would find nothing to end, and the path would then stay here and refuse every later
  // drag.
  dragging_ = start.path;
  std::optional<drag_out::DragImage> snapshot;
  // The element's own picture is drawn only if the item brings no image and there is a canvas to
  // draw with.
  if (!start.item.image && frames_.canvas()) {
    const runtime::FrameOutput output = runtime_->output();
    snapshot = frames_.canvas()->snapshot(output, start.visible, output.scale);
  }
  DragPicture picture = drag_picture(start, std::move(snapshot));
  window_->start_drag(start.item, std::move(picture.png), picture.size, picture.hot_spot);
}

void Host::handle(const event::DragEnded& ended) {
  // The path is taken out when the end is told, so a second end, or one for a drag not begun here,
  // does nothing.
  if (!dragging_) return;
  runtime_->handle(told::DragOutEnded{{*std::exchange(dragging_, std::nullopt), ended.outcome}});
  frames_.request_frame();
}

void Host::settings_changed() {
  shell_.apply_settings(dark_);
  // Which controls Tab reaches decides the view's focus order, so the view is built again.
  const bool tab_all = description_.tab_all || loop_.platform.settings().full_keyboard_access;
  runtime_->post(command::SetFullKeyboardAccess{tab_all});
  frames_.request_frame();
}

void Host::about_to_wait() {
  // The flag is cleared before draining, so that a request made during the drain sets it again and
  // brings another turn.
  if (!finished_ && wakes_->application.exchange(false)) drain();
  // Tested after the drain, which may itself have closed the window or asked the loop to exit.
  if (finished_ || loop_.exit != Exit::No) return;
  // The flag is cleared even when the window is out of sight; the wake then asks for no frame.
  if (wakes_->live.exchange(false) && frames_.in_sight()) frames_.request_frame();
  if (runtime_->follow_chosen_fonts()) frames_.request_frame();

  follow_launcher();
  if (panel_) panel_->turn();
  // What follows reads the outcome of this frame: accessibility and the shadow look at the count
  // of presents, and serve_runtime takes the requests that the frame left.
  frames_.run();
  if (window_) access_.follow(*runtime_, *window_, frames_.presents());
  follow_shadow();
  serve_runtime();
  follow_first_frame();
}

// The earliest of the parts' deadlines, with absent ones left out. The launcher's counts only
// while its window waits hidden, because follow_launcher does nothing once it is shown.
Deadline Host::wake_deadline() const {
  const bool hidden_launcher = launcher_ && window_ && !shown_;
  return earliest({frames_.deadline(), first_frame_.deadline(),
                   hidden_launcher ? launcher_->deadline() : std::nullopt,
                   panel_ ? panel_->deadline() : std::nullopt});
}

// The desktop's events.

void Host::hot_key_pressed(platform::HotKeyId id) {
  hot_keys_->pressed(id);
}

void Host::handle(const event::Resized& resized) {
  // Compared first, while the output still holds the scale from before this event.
  if (shadow_ && resized.scale != runtime_->output().scale) shadow_->redraw();
  placement_.resized(resized.size, resized.scale);
  frames_.set_refresh_rate(window_->display().refresh_hz);
  shell_.measure_titlebar();
  frames_.request_frame();
}

void Host::handle(const event::Moved&) {
  if (placement_.moved()) frames_.request_frame();
}

void Host::handle(const event::Occluded& occluded) {
  // A window that is not shown stays out of sight whatever the desktop reports.
  frames_.set_in_sight(shown_ && !occluded.occluded);
}

void Host::handle(const event::Damaged&) {
  frames_.damaged();
}

void Host::handle(const event::LiveResize& live) {
  frames_.set_live(live.live);
}

void Host::handle(const event::AccessAction& asked) {
  if (shown_ && access_.act(*runtime_, asked)) frames_.request_frame();
}

void Host::handle(const event::AccessWanted&) {
  access_.wanted();
}

void Host::handle(const event::TitlebarChanged&) {
  shell_.measure_titlebar();
  frames_.request_frame();
}

// A pick that carries a version is taken only if the menus are still at it: one made at version 4
// is ignored once they are at 5. A pick without a version is always taken.
void Host::handle(const event::MenuItemPicked& picked) {
  // Made in menus of items that have changed since: its place may hold another item now.
  if (picked.version && *picked.version != shared().menu.version()) return;
  runtime_->update_if([&](States, el::Tx& tx) {
    app::pick_menu_item(description_.shared, *runtime_, picked.id, tx);
    return true;
  });
  frames_.request_frame();
}

void Host::handle(const event::GlobalMenuFailed& failed) {
  const native_menu::MenuError error{native_menu::MenuError::Native, failed.reason};
  fmt::print(stderr, "weft: {}\n", error.message());
  shared().menu.record(error);
}

// The version is noted before the attempt, so a menu that the desktop refuses is reported once and
// not tried again each turn. It is tried anew when the version changes or a new window is made, as
// release_window clears the note.
void Host::apply_menu() {
  if (!window_) return;
  const std::uint64_t version = shared().menu.version();
  if (std::exchange(menu_applied_, version) == version) return;
  // Besides the menu button that the application may place, where the desktop has a bar for them.
  if (!window_->set_global_menu(app::menu_bar(shared(), description_.title), version)) {
    shared().menu.record({native_menu::MenuError::Unsupported});
  }
  // No Linux desktop keeps a menu for a program in its launcher as a Dock does.
  for (const std::string& title : shared().menu.dock_titles()) {
    const native_menu::MenuError error{
        native_menu::MenuError::Native,
        fmt::format("this desktop has no Dock menu for \"{}\"", title)};
    fmt::print(stderr, "weft: {}\n", error.message());
    shared().menu.record(error);
  }
}

void Host::handle(const event::FrameTick& tick) {
  frames_.ticked(tick.target, tick.period);
}

void Host::handle(const event::Focused& focused) {
  // Text that the input method was still composing is emptied before the loss of focus is told, so
  // none of it stays behind in a field.
  if (!focused.focused) runtime_->handle(told::InputMethod{Ime::preedit("")});
  runtime_->handle(told::Focused{focused.focused});
  if (!focused.focused) input_.focus_lost();
  frames_.request_frame();
}

void Host::handle(const event::CloseRequested&) {
  close();
}

void Host::handle(const event::MenuClosed& closed) {
  shell_.menu_closed(closed.id);
  frames_.request_frame();
}

void Host::handle(const event::DialogClosed& closed) {
  shell_.dialog_closed(closed.path);
  frames_.request_frame();
}

// Requests.

void Host::drain() {
  hot_keys_->drain();
  const bool replied = shell_.receive();
  // May come back empty, which is read below as needing a frame.
  const std::optional<bool> updates_need_frame = shared().run_updates(*runtime_);
  apply_menu();
  const app::Requests requests = shared().take_window_requests();
  // Quitting drops whatever else was asked in the same batch, and about_to_wait goes no further
  // once the exit is set.
  if (requests.window.request == el::WindowRequest::Quit) {
    loop_.exit = Exit::Asked;
    return;
  }
  // Only updates that all changed nothing spare the frame.
  if (replied || updates_need_frame.value_or(true) || requests.woken || requests.concern_window() ||
      runtime_->stale()) {
    frames_.request_frame();
  } else {
    runtime_->resting_wake_frame(false);
  }
  carry_out(requests);
}

// Changes are written to description_ even when there is no window, because attributes() reads
// them when one is created later.
void Host::carry_out(const app::Requests& requests) {
  if (requests.dock_icon) {
    // The desktop's counterpart of an application's icon in the dock is its windows' entries in
    // the task bar.
    description_.accessory = !*requests.dock_icon;
    if (window_)
      window_->set_in_task_bar(*requests.dock_icon && !description_.window_options.panel);
  }
  if (requests.always_on_top) {
    app::WindowOptions& options = description_.window_options;
    options.always_on_top = *requests.always_on_top;
    // A level would win over always_on_top in stacking_of, so it is cleared to let the new choice
    // take effect.
    options.level.reset();
    if (window_) window_->set_stacking(stacking_of(options));
  }
  if (requests.position) placement_.set_position(*requests.position);
  if (requests.place) placement_.place(*requests.place);
  // The frame and the minimize fold after what the frames asked, and are carried out with it: the
  // frame at the next frame.
  frames_.requests().window.merge(
      {.minimize = requests.window.minimize, .frame = requests.window.frame});
  // Comes before the focus request, so that a batch asking to show and to focus the window finds
  // it shown. A failed creation leaves shown_ false, and the focus is then skipped.
  if (requests.window.request) carry_out(*requests.window.request);
  if (requests.focus && shown_) window_->focus();
}

void Host::carry_out(el::WindowRequest request) {
  switch (request) {
    case el::WindowRequest::Open:
    // Open takes the focus and Show does not.
    case el::WindowRequest::Show: open(request == el::WindowRequest::Open); return;
    case el::WindowRequest::Hide: hide(); return;
    case el::WindowRequest::Close: close(); return;
    case el::WindowRequest::Quit: loop_.exit = Exit::Asked; return;
  }
}

void Host::serve_runtime() {
  const app::WindowOptions& options = description_.window_options;
  // A close hook may ask to close or minimize again; what it asks after the last pass waits for
  // the next turn.
  constexpr int kPasses = 8;
  runtime::HostRequests& asked = frames_.requests();
  for (int pass = 0; pass < kPasses; ++pass) {
    // Both requests are taken out before either is acted on, so that what a hook asks meanwhile is
    // kept for the next pass. When both are present the window request wins: a Hide that comes
    // with a minimize only hides.
    const std::optional<el::WindowRequest> request =
        std::exchange(asked.window.request, std::nullopt);
    const bool minimize = std::exchange(asked.window.minimize, false);
    if (!request && !minimize) break;
    if (request) {
      carry_out(*request);
    } else if (shown_ && !options.panel && !options.borderless && !options.launcher) {
      window_->minimize();
    }
    if (finished_ || loop_.exit != Exit::No) return;
  }

  const bool callbacks_ran = shell_.sync(shown_, frames_.in_sight(), asked);
  // What was asked since the last frame reaches the window in the next one's requests, and a step
  // between frames leaves the window's frame for the next one to carry out.
  const runtime::FrameOutput output = runtime_->output();
  // Dialog answers alone ask for a frame only while the window is hidden.
  if (callbacks_ran || output.requests_waiting || asked.window.frame ||
      (!shown_ && output.dialog_answers_waiting)) {
    frames_.request_frame();
  }
}

// Any first news counts as ready, even when no frame was presented. ready_ outlives the window, so
// on_ready and the receipt come once for each Host, even if the window is released and made again.
void Host::follow_first_frame() {
  const FirstFrame::News news = first_frame_.check(frames_, loop_.platform.now());
  if (news == FirstFrame::News::None) return;
  if (news == FirstFrame::News::Presented) shared().presented = true;
  if (std::exchange(ready_, true)) return;
  if (description_.on_ready) description_.on_ready();
  loop_.receipt.ready();
}

void Host::follow_shadow() {
  if (!shadow_ || !window_) return;
  // The surface says nothing of when a frame reaches the screen; taking it counts.
  const std::uint64_t presented = frames_.presents();
  if (std::exchange(shadow_seen_, presented) != presented) shadow_->submitted(presented, presented);
  if (shadow_->turn(presented)) window_->refresh_shadow();
}

// Drives the hidden window's frames until the launcher gives a verdict. Content that has gone
// stale is reported first, so that a frame drawn earlier is not taken for the current one.
void Host::follow_launcher() {
  if (!launcher_ || !window_ || shown_) return;
  if (runtime_->stale()) launcher_->outdated();
  switch (launcher_->run(frames_, loop_.platform.now())) {
    case Launcher::Verdict::Wait: break;
    case Launcher::Verdict::Reveal: show(true); break;
    case Launcher::Verdict::TooLate:
      shared().set_failure("launcher first frame was not ready within two seconds");
      break;
  }
}

// The window's life.

platform::WindowAttributes Host::attributes() const {
  const app::WindowOptions& options = description_.window_options;
  const app::Chrome& chrome = description_.chrome;
  return {.title = runtime_->output().title.value_or(description_.title),
          .size = placement_.size(),
          .min_size = placement_.limits().min,
          .max_size = placement_.limits().max,
          .resizable = options.resizable,
          .transparent = options.transparent,
          .borderless = options.borderless,
          .click_through = options.click_through,
          .corner_radius = options.transparent && options.borderless &&
                                   loop_.platform.capabilities().shaped_corners
                               ? options.corner_radius
                               : std::nullopt,
          .stacking = stacking_of(options),
          .in_task_bar = !description_.accessory && !options.panel,
          .panel = options.panel,
          .drawn_hidden = launcher_.has_value(),
          .custom_titlebar = chrome.custom_titlebar && !options.borderless,
          .own_dragging = chrome.content_drag && (chrome.custom_titlebar || options.borderless),
          .button_offset = chrome.button_offset};
}

// An error may leave the window half set up, with parts already pointing at it, so the caller must
// then call release_window.
std::expected<void, std::string> Host::try_create() {
  TRY_ASSIGN(window_, loop_.platform.create_window(attributes()));
  placement_.set_window(window_.get());
  shell_.set_window(window_.get());
  frames_.set_refresh_rate(window_->display().refresh_hz);
  // Without ticks from the desktop there is no link, and frames keep to the pacer's timer.
  if (window_->has_frame_ticks()) {
    // Holds a plain pointer to the window, which release_window drops before it destroys the
    // window.
    frames_.set_ticks([window = window_.get()](bool on) { window->set_frame_ticks(on); });
  }
  // The first layout is made while another thread may still be opening the GPU.
  frames_.step_in_place();
  frames_.place_window(std::nullopt);

  const bool transparent = description_.window_options.transparent;
  TRY_ASSIGN(auto canvas, loop_.graphics.open(*window_, transparent));
  // Transparency is a wish that the canvas may not meet. The runtime is told what the canvas
  // gives, and a shadow is made only for one that is translucent.
  if (transparent && !canvas->translucent()) {
    fmt::print(stderr, "transparency unavailable for {}; using an opaque window\n",
               description_.key);
  }
  runtime_->post(command::SetTransparent{canvas->translucent()});
  if (canvas->translucent() && loop_.platform.capabilities().window_shadow) shadow_.emplace(true);
  frames_.set_canvas(std::move(canvas));
  if (loop_.platform.capabilities().native_materials) frames_.set_materials(window_.get());
  if (description_.window_options.panel)
    panel_.emplace(loop_.platform, *window_, panel::OverlayInput::All, false, false,
                   description_.window_options.click_through);
  first_frame_.opened(loop_.platform.now());
  apply_menu();
  shared().window_number = window_->number();
  shared().show_about = [this] {
    if (window_) window_->show_about(description_.title);
  };
  // Runs when the window and its canvas are ready but not yet shown, and again each time a
  // released window is created anew.
  if (description_.on_created) description_.on_created();
  return {};
}

// Creates the window on first need and does nothing when there is one. A failure is undone and
// recorded, so that a later call can try again; it is printed only when the loop is already
// running.
bool Host::ensure_window() {
  if (window_) return true;
  const auto created = try_create();
  if (created) return true;
  release_window();
  shared().set_failure(created.error());
  if (loop_.running) {
    fmt::print(stderr, "weft: could not create the window {}: {}\n", description_.key,
               created.error());
  }
  return false;
}

// The parts that use the window or its canvas let go before window_ is destroyed. A shown window
// must be withdrawn first, since shown_ is not changed here. It also serves for a window that was
// only partly set up.
void Host::release_window() {
  shadow_.reset();
  panel_.reset();
  frames_.set_ticks(nullptr);
  frames_.set_materials(nullptr);
  frames_.set_canvas(nullptr);
  placement_.set_window(nullptr);
  shell_.set_window(nullptr);
  window_.reset();
  menu_applied_.reset();
  first_frame_ = {};
  shared().window_number = 0;
  shared().presented = false;
}

void Host::open(bool take_focus) {
  if (!ensure_window()) return;
  placement_.restore();
  if (shown_) {
    if (take_focus) window_->focus();
  } else if (launcher_) {
    // A launcher is not shown at once: follow_launcher reveals it when its frame is ready.
    launcher_->request_reveal(loop_.platform.now());
  } else {
    show(take_focus);
  }
}

void Host::show(bool take_focus) {
  // The stale content is laid out and the window placed while it is still hidden, so that it does
  // not appear at its old size and then jump.
  if (description_.fit_content && runtime_->stale()) {
    frames_.step_in_place();
    frames_.place_window(std::nullopt);
  }
  if (panel_) {
    panel_->show(0);
  } else {
    window_->show(take_focus);
  }
  if (shadow_ && shadow_->shown(frames_.presents())) follow_shadow();
  shared().set_failure(std::nullopt);
  shared().shown = shown_ = true;
}

/// Takes the window off the screen, and ends whatever the user was doing in it.
void Host::withdraw() {
  // Waiting clipboard requests and a pending reveal are cancelled even if the window is not on the
  // screen; the rest below is for a shown window only.
  shell_.cancel(std::exchange(frames_.requests().clipboard, {}));
  if (launcher_) launcher_->cancel_reveal();
  if (!std::exchange(shown_, false)) return;
  shared().shown = false;
  // A minimize asked earlier must not reach the window once it is hidden.
  frames_.requests().window.minimize = false;
  input_.release_all();
  frames_.set_in_sight(false);
  frames_.canvas()->release_surface();
  if (panel_) {
    panel_->hide(0);
  } else {
    window_->hide();
  }
  if (shadow_) shadow_->hidden();
}

void Host::hide() {
  // Which window was hidden last decides which a reopen brings back.
  static std::uint64_t hides = 0;
  // The counter is shared by all Hosts: if one window is hidden as 1 and another as 2, the second
  // was hidden last. Hiding a window that is already hidden leaves its stamp as it was.
  if (shown_) hide_stamp_ = ++hides;
  withdraw();
  // A launcher keeps its window, since it needs one to draw hidden.
  if (description_.release_on_hide && !launcher_) release_window();
  frames_.request_frame();
}

// A window that hides on close cannot be closed while hidden, so its close hook does not run again
// for it.
bool Host::can_close() const {
  return !finished_ && window_ && (shown_ || !description_.hide_on_close);
}

void Host::run_close_hook() {
  if (description_.on_close) runtime_->update(description_.on_close);
}

void Host::close() {
  if (!can_close()) return;
  run_close_hook();
  // What the hook asked of the window reaches it in a step's requests.
  if (runtime_->output().requests_waiting) frames_.step_in_place();
  // Takes out whatever the hook asked of the window. A Quit ends the loop; any other request is
  // dropped, so a hook that asks for Show does not stop the close.
  if (std::exchange(frames_.requests().window.request, std::nullopt) == el::WindowRequest::Quit) {
    loop_.exit = Exit::Asked;
  } else if (description_.hide_on_close) {
    hide();
  } else {
    withdraw();
    finished_ = true;
  }
}

void Host::terminate() {
  if (!can_close()) return;
  // Set before the hook, so that a close or terminate reached from within it finds can_close()
  // false and does not run the hook twice. The window itself is withdrawn by the destructor.
  finished_ = true;
  run_close_hook();
}

}  // namespace weft::window
