#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "weft/platform/reopen.h"
#include "weft/window/access.h"
#include "weft/window/first_frame.h"
#include "weft/window/frame_loop.h"
#include "weft/window/input.h"
#include "weft/window/options.h"
#include "weft/window/panel.h"
#include "weft/window/placement.h"
#include "weft/window/shadow_refresh.h"
#include "weft/window/shell.h"

namespace weft::ready_signal {
class Receipt;
}

namespace weft::window {

/// How the event loop should end, in rising order of what hosts are spared.
enum class Exit : std::uint8_t {
  No,
  /// The user or the session quits, so the windows' close hooks run.
  Terminate,
  /// The application itself asked.
  Asked,
};

/// What the event loop shares with its hosts.
struct LoopContext {
  platform::Platform& platform;
  Graphics& graphics;
  clipboard::Worker& clipboard;
  ready_signal::Receipt& receipt;
  Exit exit = Exit::No;
  /// The main window is up. Until then, the loop itself reports a failure and ends.
  bool running = false;
};

/// One window of an application, from its start until it has closed for good. It owns the runtime
/// and, while the window is open or merely hidden, the desktop's window. Main thread only.
class Host {
 public:
  /// Builds the state and the runtime; the window stays closed. Fails for an unknown scene.
  static std::expected<std::unique_ptr<Host>, std::string> start(app::Description description,
                                                                 const Options& options,
                                                                 LoopContext& loop);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();

  /// Runs what was queued before the start, and opens a window that opens at the start.
  void resume();
  /// Answers whether the application takes URLs.
  bool deliver_url(const std::string& url);

  // Another start, or the desktop, asks for the application.
  platform::reopen::Candidate reopen_candidate(bool main) const;
  /// Offers it to the application's hook; answers whether that took care of it.
  bool reopen_hook(bool any_visible);
  /// Shows the window, or brings it back, and gives it the focus.
  void reopen();

  // One turn of the event loop, in order.
  void new_events();
  bool owns(platform::WindowId id) const { return window_ && window_->id() == id; }
  void window_event(const platform::Event& event);
  void settings_changed();
  void hot_key_pressed(platform::HotKeyId id);
  void about_to_wait();
  Deadline wake_deadline() const;

  bool finished() const { return finished_; }
  /// The application is quitting.
  void terminate();

 private:
  /// Set from any thread, along with an interruption of the loop's wait.
  struct Wakes {
    std::atomic<bool> application = false;
    std::atomic<bool> live = false;
  };

  Host(app::Description description, std::unique_ptr<runtime::Runtime> runtime,
       const Options& options, LoopContext& loop, std::shared_ptr<Wakes> wakes, double origin);
  static app::Waker waker(std::shared_ptr<Wakes> wakes, std::atomic<bool> Wakes::* flag,
                          platform::Platform& platform);
  app::Waker waker(std::atomic<bool> Wakes::* flag) const {
    return waker(wakes_, flag, loop_.platform);
  }
  app::Shared& shared() const { return *description_.shared; }

  // The desktop's events that are not input.
  void handle(const platform::event::Resized& resized);
  void handle(const platform::event::Moved& moved);
  void handle(const platform::event::Occluded& occluded);
  void handle(const platform::event::Damaged& damaged);
  void handle(const platform::event::LiveResize& live);
  void handle(const platform::event::AccessAction& asked);
  void handle(const platform::event::AccessWanted& wanted);
  void handle(const platform::event::TitlebarChanged& changed);
  void handle(const platform::event::FrameTick& tick);
  void handle(const platform::event::MenuItemPicked& picked);
  void handle(const platform::event::GlobalMenuFailed& failed);
  void handle(const platform::event::Focused& focused);
  void handle(const platform::event::CloseRequested& request);
  void handle(const platform::event::MenuClosed& closed);
  void handle(const platform::event::DialogClosed& closed);
  void handle(const platform::event::DragEnded& ended);
  /// A panel's own pointer events, as its pointer state sees them.
  void follow_panel_pointer(const platform::Event::What& what);
  void start_drag_out();

  // Requests, from other threads and from the runtime.
  void drain();
  void carry_out(const app::Requests& requests);
  /// What the application or the window's content asked of the window, whoever asked it.
  void carry_out(el::WindowRequest request);
  void serve_runtime();
  void follow_first_frame();
  void follow_launcher();
  void follow_shadow();
  /// Offers the desktop's menu bar the menus again when their items have changed.
  void apply_menu();

  // The window's life.
  platform::WindowAttributes attributes() const;
  std::expected<void, std::string> try_create();
  bool ensure_window();
  void release_window();
  void open(bool take_focus);
  void show(bool take_focus);
  void hide();
  void close();
  bool can_close() const;
  void run_close_hook();
  void withdraw();

  LoopContext& loop_;
  app::Description description_;
  std::optional<bool> dark_;
  std::shared_ptr<Wakes> wakes_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<platform::Window> window_;
  std::optional<shortcuts::service::Guard> hot_keys_;

  Placement placement_;
  Input input_;
  Shell shell_;
  FrameLoop frames_;
  FirstFrame first_frame_;
  std::optional<Launcher> launcher_;
  /// Shows and hides a panel's window, at once: the window asks for no fades.
  std::optional<panel::Panel> panel_;
  access::Bridge access_;
  /// Where the desktop shapes the shadow of this translucent window.
  std::optional<ShadowRefresh> shadow_;
  std::uint64_t shadow_seen_ = 0;
  /// The version of the menu items that the window's menu bar was last offered.
  std::optional<std::uint64_t> menu_applied_;

  bool shown_ = false;
  std::optional<std::uint64_t> hide_stamp_;
  /// The element whose drag to another application is under way.
  std::optional<runtime::KeyPath> dragging_;
  bool ready_ = false;
  bool finished_ = false;
};

}  // namespace weft::window
