// One window of the application on the virtual desktop: its runtime, its frame on the desktop,
// and the requests through which the application shows, hides, closes, places and focuses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "weft/app/description.h"
#include "weft/platform/reopen.h"
#include "weft/render/renderer.h"
#include "weft/runtime/host_requests.h"
#include "weft/services/clipboard/memory_clipboard.h"
#include "weft/tooling/args.h"
#include "weft/tooling/script/player.h"
#include "weft/tooling/virtual_desktop/composite.h"
#include "weft/tooling/virtual_window.h"

namespace weft::tooling::interaction {
class Watch;
}

namespace weft::tooling::virtual_desktop {

/// What a window asks of the desktop after carrying out its requests.
struct Asks {
  bool raise = false;
  bool focus = false;
  /// Its always-on-top flag changed, so the stacking order must be sorted again.
  bool restack = false;
  /// The application asked to end.
  bool exit = false;

  Asks& operator|=(const Asks& other);
};

/// A window is made shown or hidden as its description says, started once, then driven frame by
/// frame. Closing is final unless the window hides on close. There being no dock here, a minimize
/// hides the window until a show, an open or an application reopen brings it back; always-on-top
/// moves it among the windows that float; an exit ends the application, closing every window
/// while the run goes on to its last frame. Main thread only; other threads reach it through the
/// application's shared queue, which `drain` empties.
class Window {
 public:
  /// `args` are the desktop run's, which a description with a command line of its own replaces;
  /// only the `selected` window takes `--scene`.
  static Outcome<std::unique_ptr<Window>> make(app::Description description, const Args& args,
                                               bool selected, const VirtualDesktop& desktop);
  ~Window();

  const std::string& key() const { return description_.key; }
  const app::Description& description() const { return description_; }
  /// On the desktop, in points.
  Rect frame() const { return placement_->frame(); }
  bool visible() const { return shown_; }
  bool click_through() const { return description_.window_options.click_through; }
  bool on_top() const { return description_.window_options.always_on_top; }
  /// Corner radius in points: none for a transparent or borderless window.
  float radius() const;
  /// Every window casts one; a transparent window's follows what it draws.
  bool shadow() const { return true; }

  /// Carries out everything the application queued for the window, at virtual time `t`.
  Asks drain(double t);
  /// Whether anything is still queued for `drain`.
  bool pending();
  /// Whether the window needs a frame step.
  bool stale();
  /// One frame step; 0 commits and lays out without moving the clock.
  void advance(double dt);
  /// The window became, or stopped being, the key window of a focused desktop.
  void focus(bool focused);
  /// One primitive script event at a window-local point.
  Outcome<> input(const Ev::Kind& kind, Point local, double t);
  /// The desktop's pointer left the window.
  void leave();
  /// The centre of the element with that key or path, window-local; none in a hidden window.
  std::optional<Point> find(std::string_view selector);
  /// The window's last pointer position, window-local.
  std::optional<Point> pointer();
  /// Fires the global shortcut registered for the chord, never the key handler.
  std::expected<void, shortcuts::ShortcutError> shortcut(const shortcuts::Shortcut& chord);
  std::expected<void, native_menu::MenuError> menu(std::string_view id);
  bool popup_open();
  Outcome<> resolve_popup(const std::optional<std::string>& id);
  bool file_dialog_open();
  Outcome<> resolve_file_dialog(const std::optional<std::string>& path);

  /// The window's facts for an application reopen; `main` is the first window's.
  platform::reopen::Candidate reopen_candidate(bool main) const;
  /// Runs the application's reopen hook; answers whether it took care of the reopen.
  bool reopen_hook(bool any_on_screen);
  /// Shows the window as a reopen does.
  Asks reopen();
  /// The application ends: the close hook runs, and the window closes for good.
  void end();
  /// Whether what the keys type now goes into a password field.
  bool types_secret() const { return player_->types_secret(); }

  /// Draws the window into its slot's texture and submits the work.
  void render(const gpu::Device& device, const Slot& slot);
  /// Whether the window's background is dark; none when it cannot tell.
  std::optional<bool> backdrop_dark();
  /// The element tree at `t`, with the last placement under "placed".
  nlohmann::json tree(double t);
  runtime::Runtime& runtime() { return *runtime_; }
  /// The window's interaction telemetry, when it is on.
  interaction::Watch* telemetry() const { return telemetry_.get(); }

 private:
  Window(app::Description description, std::unique_ptr<runtime::Runtime> runtime);

  Asks carry_out(const app::Requests& requests, double t);
  Asks request(el::WindowRequest request);
  void show();
  void hide();
  void minimize();
  void close();
  void dismiss_popups();

  app::Description description_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::optional<VirtualWindow> placement_;
  std::optional<shortcuts::service::Guard> hot_keys_;
  std::unique_ptr<clipboard::MemoryClipboard> clipboard_;
  /// What the steps asked of the window that `drain` has yet to carry out.
  runtime::HostRequests requests_;
  std::optional<Player> player_;
  std::shared_ptr<interaction::Watch> telemetry_;
  std::optional<render::Renderer> renderer_;
  std::optional<std::uint64_t> hide_order_;
  bool shown_ = false;
  bool closed_ = false;
  /// Hidden by a minimize, which a reopen undoes before it shows a hidden window.
  bool minimized_ = false;
};

}  // namespace weft::tooling::virtual_desktop
