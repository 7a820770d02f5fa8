#include "weft/tooling/virtual_desktop/window.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "base/try.h"
#include "weft/display/display_list.h"
#include "weft/display/image_atlas.h"
#include "weft/playground/attach.h"
#include "weft/runtime/frame/window_events.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/inspect/inspector.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/tool_edge.h"
#include "weft/text/text_system.h"
#include "weft/tooling/dump/tree_json.h"
#include "weft/tooling/interaction/watch.h"
#include "weft/tooling/record/camera.h"
#include "weft/tooling/record/chrome.h"

namespace weft::tooling::virtual_desktop {

namespace command = runtime::host_command;
namespace told = runtime::host_event;
namespace {

/// Dismissing a pop-up menu runs its callback, which may ask for another.
constexpr int most_dismissals = 64;

/// Which window was hidden last decides which a reopen brings back.
std::uint64_t next_hide_order() {
  static std::atomic<std::uint64_t> hides = 0;
  return ++hides;
}

Outcome<> answered(runtime::ToolEdge::Answered result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

}  // namespace

Asks& Asks::operator|=(const Asks& other) {
  raise |= other.raise;
  focus |= other.focus;
  restack |= other.restack;
  exit |= other.exit;
  return *this;
}

Outcome<std::unique_ptr<Window>> Window::make(app::Description description,
                                              const Args& desktop_args, bool selected,
                                              const VirtualDesktop& desktop) {
  Args args = desktop_args;
  if (description.args) {
    TRY_ASSIGN(args, Args::parse(*description.args));
  }
  const app::WindowOptions& options = description.window_options;
  const float scale = desktop_args.scale;
  // `--size` is the desktop's output here, so each window keeps its own size; a size in pixels
  // is of the display the window opens on.
  const VirtualDisplay& display =
      options.position ? desktop.display_at(*options.position) : desktop.primary();
  const Size size = options.pixel_size ? *options.pixel_size / display.scale : description.size;
  const std::optional<TrafficLights> lights = TrafficLights::of(description.chrome);
  description.shared->menu.attach();
  TRY_ASSIGN(auto runtime,
             app::make_runtime(
                 description,
                 {args.extra,
                  selected ? args.scene : std::nullopt,
                  {.viewport = size,
                   .scale = scale,
                   .titlebar_inset = lights && !options.borderless ? lights->titlebar_inset() : 0,
                   .dark = args.is_dark()},
                  {.hand_requests = true}}));
  if (const auto attached = playground::attach(
          description, *runtime,
          {.story = args.playground, .variant = args.variant, .live_window = false});
      !attached) {
    return std::unexpected(attached.error());
  }
  if (selected && args.tree) runtime::ToolEdge(*runtime).keep_warnings();

  std::unique_ptr<Window> window(new Window(std::move(description), std::move(runtime)));
  app::Shared& shared = *window->description_.shared;
  runtime::Runtime& own = *window->runtime_;
  // Scripts fire the global shortcuts; the desktop is never asked for them.
  window->hot_keys_.emplace(shortcuts::service::Guard::attach(shared.hot_keys, {}, true, {},
                                                              shared.hot_key_activation()));
  window->clipboard_ = std::make_unique<clipboard::MemoryClipboard>(own);
  window->player_.emplace(std::span<const Ev>(), own, shared);
  window->placement_.emplace(window->description_, own, desktop, window->key());
  window->shown_ =
      window->description_.window_options.visible && window->description_.open_at_start;
  own.post(runtime::host_command::SetVisible{window->shown_});
  shared.shown = window->shown_;
  window->telemetry_ = interaction::Watch::attach_if_on(own);
  return window;
}

Window::Window(app::Description description, std::unique_ptr<runtime::Runtime> runtime)
    : description_(std::move(description)), runtime_(std::move(runtime)) {}

Window::~Window() = default;

float Window::radius() const {
  const app::WindowOptions& options = description_.window_options;
  return options.transparent || options.borderless ? 0 : 10;
}

Asks Window::drain(double t) {
  hot_keys_->drain();
  description_.shared->run_updates(*runtime_);
  Asks asks = carry_out(description_.shared->take_window_requests(), t);
  // What the runtime asked of its window in the steps since the last drain.
  runtime::HostRequests taken = std::exchange(requests_, {});
  if (taken.window.request) asks |= request(*taken.window.request);
  if (taken.window.minimize) minimize();
  placement_->carry_out(taken.window.frame, t);
  placement_->place(t);
  // A menu that a step handed is open now, where a script's answer can reach it.
  if (!shown_) {
    dismiss_popups();
    runtime_->handle(told::DialogRefused{"cannot open a file dialog while the window is hidden"});
  }
  return asks;
}

Asks Window::carry_out(const app::Requests& requests, double t) {
  placement_->carry_out(requests);
  placement_->step_resize(t);
  Asks asks;
  if (requests.always_on_top && std::exchange(description_.window_options.always_on_top,
                                              *requests.always_on_top) != *requests.always_on_top) {
    asks.restack = true;
  }
  // There is no task bar here, so `dock_icon` changes nothing.
  if (requests.window.request) asks |= request(*requests.window.request);
  if (requests.focus && shown_) asks |= {.raise = true, .focus = true};
  if (requests.window.minimize) minimize();
  return asks;
}

void Window::minimize() {
  // The desktop has no dock to minimize to: the window is hidden, and an application reopen
  // brings it back before any window hidden otherwise.
  if (!shown_ || description_.window_options.borderless) return;
  hide();
  minimized_ = true;
}

Asks Window::request(el::WindowRequest request) {
  switch (request) {
    case el::WindowRequest::Close: close(); return {};
    case el::WindowRequest::Quit: return {.exit = true};
    case el::WindowRequest::Hide:
      if (shown_) hide();
      return {};
    // As on a real desktop, an open also takes the keyboard, unless the window is a panel.
    case el::WindowRequest::Show:
    case el::WindowRequest::Open:
      if (closed_) return {};
      show();
      return {.raise = true,
              .focus = request == el::WindowRequest::Open && !description_.window_options.panel};
  }
  return {};
}

void Window::show() {
  minimized_ = false;
  if (std::exchange(shown_, true)) return;
  runtime_->post(command::Settle{});
  runtime_->post(command::SetVisible{true});
  description_.shared->shown = true;
}

void Window::hide() {
  hide_order_ = next_hide_order();
  dismiss_popups();
  runtime_->handle(told::DialogsCancelled{});
  runtime_->handle(told::PointerCancelled{});
  shown_ = false;
  runtime_->post(command::SetVisible{false});
  description_.shared->shown = false;
}

void Window::close() {
  // A hidden window that hides on close is closed already, as far as anyone can see.
  if (closed_ || (!shown_ && description_.hide_on_close)) return;
  if (description_.on_close) runtime_->update(description_.on_close);
  // What the hook asks of the window, such as a quit, reaches it in a step's requests.
  if (runtime_->output().requests_waiting) advance(0);
  if (shown_) hide();
  if (description_.hide_on_close) return;
  dismiss_popups();
  runtime_->handle(told::DialogsCancelled{});
  closed_ = true;
}

void Window::dismiss_popups() {
  // A round either dismisses the open menu or refuses a run of queued ones; a callback that asks
  // again each time, refused or not, must not hold the window up for ever. Cancelling them drops
  // what the callbacks still ask for then, and says so.
  for (int rounds = 0; runtime_->output().popup_open; ++rounds) {
    if (rounds >= most_dismissals) break;
    runtime_->handle(told::PopupClosed{std::nullopt});
  }
  if (runtime_->output().popup_waiting || runtime_->output().popup_open) {
    runtime_->handle(told::PopupsCancelled{});
  }
}

bool Window::pending() {
  return description_.shared->window_pending() || requests_.window.request ||
         requests_.window.minimize;
}

bool Window::stale() {
  // What was asked of the window since its last step reaches it with the next.
  return runtime_->stale() || runtime_->output().requests_waiting ||
         runtime::part<text::TextSystem>(*runtime_).families_behind();
}

void Window::advance(double dt) {
  runtime_->frame(dt);
  requests_.merge(runtime_->output().requests);
  clipboard_->flush();
  if (telemetry_) telemetry_->finish(telemetry_->clock().now(), std::nullopt);
}

void Window::focus(bool focused) {
  runtime_->handle(told::Focused{focused});
}

Outcome<> Window::input(const Ev::Kind& kind, Point local, double t) {
  // A scripted resize follows the window's frame on a real desktop; this one has none to resize.
  if (std::holds_alternative<ev::ResizeStep>(kind)) return {};
  return player_->apply(kind, local, t);
}

void Window::leave() {
  runtime_->handle(told::WheelLost{});
  runtime_->handle(told::PointerLeft{});
}

std::optional<Point> Window::find(std::string_view selector) {
  if (!shown_) return std::nullopt;
  return runtime::part<runtime::Inspector>(*runtime_).find(selector);
}

std::optional<Point> Window::pointer() {
  return runtime::part<runtime::PointerState>(*runtime_).position;
}

std::expected<void, shortcuts::ShortcutError> Window::shortcut(const shortcuts::Shortcut& chord) {
  return description_.shared->hot_keys.fire(chord);
}

std::expected<void, native_menu::MenuError> Window::menu(std::string_view id) {
  return description_.shared->activate_menu_item(id);
}

bool Window::popup_open() {
  return runtime_->output().popup_open;
}

Outcome<> Window::resolve_popup(const std::optional<std::string>& id) {
  return answered(runtime::ToolEdge(*runtime_).pick_popup(id));
}

bool Window::file_dialog_open() {
  return runtime::part<runtime::HostOutbox>(*runtime_).file_dialogs().pending.has_value();
}

Outcome<> Window::resolve_file_dialog(const std::optional<std::string>& path) {
  return answered(runtime::ToolEdge(*runtime_).answer_file_dialog(path));
}

platform::reopen::Candidate Window::reopen_candidate(bool main) const {
  return {.hide_order = hide_order_,
          .reopenable = !closed_ && !description_.window_options.panel,
          .visible = shown_,
          .minimized = minimized_,
          .keeps_loop = main};
}

bool Window::reopen_hook(bool any_on_screen) {
  if (!description_.on_reopen || closed_) return false;
  bool handled = false;
  runtime_->update([&](States states, el::Tx& tx) {
    handled = description_.on_reopen(states, any_on_screen, tx);
  });
  return handled;
}

Asks Window::reopen() {
  return request(el::WindowRequest::Open);
}

void Window::end() {
  if (closed_) return;
  if (description_.on_close) runtime_->update(description_.on_close);
  if (shown_) hide();
  dismiss_popups();
  runtime_->handle(told::DialogsCancelled{});
  closed_ = true;
}

void Window::render(const gpu::Device& device, const Slot& slot) {
  const gpu::Format format = format_for(runtime_->output());
  if (!renderer_) {
    renderer_.emplace(device, format);
  } else if (renderer_->format() != format) {
    renderer_->set_format(format);
  }
  renderer_->set_srgb_blend(runtime_->output().blend_srgb);
  const runtime::FrameOutput output = runtime_->output();
  renderer_->prepare_surfaces(output.list.surfaces);
  renderer_->prepare({output.glyphs, output.images, output.resident_layers}, output.list,
                     slot.size());
  gpu::CommandEncoder encoder = device.create_command_encoder();
  renderer_->draw(encoder, slot.target(format), output.clear_color);
  renderer_->submit(std::move(encoder));
}

std::optional<bool> Window::backdrop_dark() {
  return runtime::part<runtime::Inspector>(*runtime_).backdrop_dark();
}

nlohmann::json Window::tree(double t) {
  nlohmann::json tree = tree_json(*runtime_, t);
  if (const nlohmann::json* placed = placement_->last_placement()) tree["placed"] = *placed;
  return tree;
}

}  // namespace weft::tooling::virtual_desktop
