#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/app/window_options.h"
#include "weft/events/states.h"
#include "weft/events/window_requests.h"
#include "weft/services/menus/menu_model.h"
#include "weft/services/shortcuts/service.h"

namespace weft::runtime {
class Runtime;
}

namespace weft::app {

/// Wakes the application's window. Any thread may call it, also after the window has gone.
using Waker = std::function<void()>;

/// Changes the state on the main thread, and answers whether the view shows the change.
using Update = std::move_only_function<bool(AnyState, el::Tx&)>;

/// What other threads have asked of one window since its host last looked.
struct Requests {
  std::vector<Update> updates;
  /// To open, show, hide or close the window, to quit, to minimize it, and a change of its frame:
  /// in the words that the window's content uses too.
  el::WindowRequests window;
  std::optional<PlaceRequest> place;
  std::optional<PixelPoint> position;
  std::optional<bool> always_on_top;
  std::optional<bool> dock_icon;
  bool focus = false;
  /// The application's waker fired, so it should be polled.
  bool woken = false;

  /// Whether the window should be opened, moved or otherwise changed.
  bool concern_window() const { return window.any() || place || position || focus; }
};

/// The part of an application that threads share. It exists before the window does, and keeps
/// requests until a host takes them. No lock is held while an update or a waker runs.
class Shared : public std::enable_shared_from_this<Shared> {
 public:
  /// Lets `change` edit the queue, then wakes the window.
  void request(std::move_only_function<void(Requests&)> change);
  void update(Update update);
  /// Queues the handler of the menu item with this id or title.
  std::expected<void, native_menu::MenuError> activate_menu_item(std::string_view query);
  /// The waker that the application's `setup` is given.
  Waker setup_waker();
  /// Queues the handler of a global shortcut that was pressed, with the text that came with it
  /// on the effect sink. Any thread; nothing once the application has gone.
  shortcuts::service::Activate hot_key_activation();

  // For hosts.

  void set_waker(Waker waker);
  void wake();
  /// Runs the queued updates, each in its own transaction. Nothing when there were none, else
  /// whether any needs a frame.
  std::optional<bool> run_updates(runtime::Runtime& runtime);
  /// Everything but the updates.
  Requests take_window_requests();
  bool window_pending() const;

  /// Why the window could not be made or shown.
  std::optional<std::string> failure() const;
  void set_failure(std::optional<std::string> failure);

  native_menu::Hub menu;
  shortcuts::service::Hub hot_keys;
  std::atomic<bool> shown = false;
  /// The window's first frame has reached the screen.
  std::atomic<bool> presented = false;
  /// The window system's number for the window; 0 while there is none.
  std::atomic<std::uint32_t> window_number = 0;
  /// Shows the application's about box; set by the window that shows its menus. Main thread only.
  std::function<void()> show_about;

 private:
  mutable std::mutex mutex_;
  Requests requests_;
  Waker waker_;
  std::optional<std::string> failure_;
};

}  // namespace weft::app
