/*
 * Joins the toolkit's parts into one platform: `connect` picks a display plug-in and makes the
 * `QtPlatform`, which owns the `QApplication` and all that depends on it. Settings changes, quit
 * signals, hot keys, frame ticks and handed-over URLs are all pushed into `events_`, and `wait`
 * hands them to the caller. Work for the main thread goes through `main_queue_` instead, which can
 * interrupt that wait. The order of the members matters, as they are made from top to bottom and
 * destroyed in reverse.
 */
#include "weft/platform/qt/qt_platform.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QIcon>
#include <QScreen>
#include <QSocketNotifier>
#include <QUrl>
#include <array>
#include <clocale>
#include <cstdlib>
#include <utility>

#include <xcb/xcb.h>

#include "base/folders.h"
#include "weft/platform/main_queue.h"
#include "weft/platform/qt/accessibility.h"
#include "weft/platform/qt/compositor.h"
#include "weft/platform/qt/convert.h"
#include "weft/platform/qt/drag_source.h"
#include "weft/platform/qt/event_queue.h"
#include "weft/platform/qt/materials.h"
#include "weft/platform/qt/portal_hot_keys.h"
#include "weft/platform/qt/portal_settings.h"
#include "weft/platform/qt/qt_clipboard.h"
#include "weft/platform/qt/qt_window.h"
#include "weft/platform/qt/screen_colormap.h"
#include "weft/platform/qt/session.h"
#include "weft/platform/qt/wayland_blur.h"
#include "weft/platform/qt/x11_frame_ticks.h"
#include "weft/platform/qt/x11_hot_keys.h"

namespace weft::platform::qt {
namespace {

/// All that Qt is told of the command line: the user's words could load plug-ins and styles.
struct QtArguments {
  // `pointers` points into `words`, so `words` must be declared first, and a copied or moved
  // object would point into the old one's strings. The closing null ends the list as in `argv`.
  QtArguments(std::string program, std::string plugin)
      : words{std::move(program), "-platform", std::move(plugin)},
        pointers{words[0].data(), words[1].data(), words[2].data(), nullptr} {}

  std::array<std::string, 3> words;
  std::array<char*, 4> pointers;
  // `QApplication` keeps a reference to this count, so it must live as long as the application.
  int count = 3;
};

class QtPlatform final : public Platform {
 public:
  QtPlatform(const std::string& program, const char* plugin)
      : arguments_(program, plugin), application_(arguments_.count, arguments_.pointers.data()) {
    // Qt has just adopted the user's locale, in which numbers might be written with commas.
    std::setlocale(LC_NUMERIC, "C");
    // Closing the last window does not end Qt's loop.
    QApplication::setQuitOnLastWindowClosed(false);
    Accessibility::install();
    release_display_probe();
  }
  // The queue is shared and may outlive the platform, while its wake-up function holds `this`; it
  // is closed before any member goes.
  ~QtPlatform() override { main_queue_->close(); }

  double now() const override { return monotonic_seconds(); }
  std::vector<Event> wait(std::optional<double> deadline) override {
    return events_.wait(deadline);
  }
  std::shared_ptr<MainQueue> main_queue() override { return main_queue_; }

  Capabilities capabilities() const override {
    // Tooltips need a place on the desktop, which Wayland keeps from its clients, and a window
    // keeps its pixels while nobody sees it only with a compositing manager.
    return {.secure_input = true,
            .hidden_drawing = composited(QGuiApplication::primaryScreen()),
            .window_positions = !on_wayland(),
            .native_tooltips = !on_wayland(),
            .shaped_corners = !on_wayland(),
            .native_materials = blurs_behind() || WaylandBlur::offered(),
            .untinted_materials = true,
            // Wayland tells a client of the pointer only over its own surfaces.
            .pointer_anywhere = !on_wayland()};
  }
  Settings settings() override { return settings_.current(); }
  std::vector<Display> displays() const override {
    std::vector<Display> all;
    for (const QScreen* screen : QGuiApplication::screens()) all.push_back(display_of(*screen));
    return all;
  }
  Point pointer_position() const override { return from_qt(QPointF(QCursor::pos())); }
  bool left_button_down() const override { return qt::left_button_down(); }

  std::expected<std::unique_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes) override {
    if (!QGuiApplication::primaryScreen()) return std::unexpected("the display has no screen");
    // The exchange makes this a single attempt: if `open` gives nothing, later windows do not try
    // again and get a null pointer, as they do on Wayland.
    if (!std::exchange(asked_for_ticks_, true) && !on_wayland()) {
      ticks_ = X11FrameTicks::open(
          [this](WindowId window, const event::FrameTick& tick) { events_.push(window, tick); });
    }
    // Ids start at 1, since 0 marks the events that belong to no window.
    return make_window(++last_window_id_, attributes, events_, ticks_.get());
  }
  Clipboard& clipboard() override { return clipboard_; }
  bool open_url(const std::string& url) override {
    // The text is taken as already percent-encoded, so "%20" stays as it is and is not escaped a
    // second time.
    return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url)));
  }
  void listen_for_handoffs(handoff::Listener listener) override {
    // Stored first, because the notifier below watches this listener's descriptor.
    handoffs_ = std::move(listener);
    handoff_notifier_.emplace(handoffs_->fd(), QSocketNotifier::Read);
    QObject::connect(&*handoff_notifier_, &QSocketNotifier::activated, [this] {
      // A message with two URLs gives two `OpenUrl` events and then one `Reopen`; a message with
      // none gives just the `Reopen`.
      for (const handoff::Message& message : handoffs_->take()) {
        for (const std::string& url : message.urls) events_.push(0, event::OpenUrl{url});
        events_.push(0, event::Reopen{});
      }
    });
  }
  /// X11 grabs reach only X11 clients, so in a Wayland session they would miss most keys: there
  /// the desktop portal binds them, where it can.
  std::expected<std::unique_ptr<HotKeys>, shortcuts::ShortcutError> hot_keys() override {
    const auto pressed = [this](HotKeyId id) { events_.push(0, event::HotKey{id}); };
    const auto session = base::environment_variable("XDG_SESSION_TYPE");
    // Any one of the three signs is enough. Qt may be running on X11 inside a Wayland session,
    // where `on_wayland()` alone would not tell.
    if (on_wayland() || base::environment_variable("WAYLAND_DISPLAY") || session == "wayland") {
      return portal_hot_keys(QDBusConnection::sessionBus(), pressed);
    }
    return x11_hot_keys(pressed);
  }
  void set_icon(std::string_view encoded) override {
    const QImage image = QImage::fromData(QByteArrayView(encoded.data(), std::ssize(encoded)));
    // Bytes that do not decode to an image leave the present icon in place.
    if (!image.isNull()) QGuiApplication::setWindowIcon(QPixmap::fromImage(image));
  }

 private:
  // May be called while work is being posted from another thread. The queued call runs later from
  // Qt's loop, on the thread that `main_thread_` belongs to, and `wait` is interrupted only if
  // `run_pending` returns true.
  void run_main_queue_soon() {
    const auto run = [this] {
      if (main_queue_->run_pending()) events_.interrupt();
    };
    QMetaObject::invokeMethod(&main_thread_, run, Qt::QueuedConnection);
  }

  QtArguments arguments_;
  // Made before every member that needs a running Qt application and destroyed after them; only
  // its arguments outlive it.
  QApplication application_;
  /// Before any window is made.
  ScreenColormap screen_colormap_;
  // Stands before the members whose callbacks push into it, so that it is still there while they
  // are being destroyed.
  EventQueue events_;
  /// Made with the first window, and outliving every window.
  std::unique_ptr<X11FrameTicks> ticks_;
  bool asked_for_ticks_ = false;
  // Serves as the target of queued calls; Qt drops those still pending when it is destroyed.
  QObject main_thread_;
  std::shared_ptr<MainQueue> main_queue_ =
      std::make_shared<MainQueue>([this] { run_main_queue_soon(); });
  PortalSettings settings_{[this] { events_.push(0, event::SettingsChanged{}); }};
  QuitSignals signals_{[this] { events_.push(0, event::QuitRequested{}); }};
  // Its destructor may still clear the desktop's clipboard, which needs `application_` alive.
  QtClipboard clipboard_;
  WindowId last_window_id_ = 0;
  std::optional<handoff::Listener> handoffs_;
  // Declared after the listener, so it stops watching the descriptor before the listener goes.
  std::optional<QSocketNotifier> handoff_notifier_;
};

constexpr const char* kNoDisplay = "no display (neither X11 nor Wayland answers)";

}  // namespace

// Makes no `QApplication` and does not use up the one call of `connect` that can succeed.
std::expected<void, std::string> find_display() {
  if (!reachable_display()) return std::unexpected(kNoDisplay);
  return {};
}

std::expected<std::unique_ptr<Platform>, std::string> connect(const std::string& program,
                                                              const std::string& identifier) {
  // Set only once a display is found, so a call that failed for want of one can be repeated. It is
  // not reset when the platform is destroyed.
  static bool connected = false;
  if (connected) return std::unexpected("the event loop can run only once");
  const std::optional<const char*> plugin = reachable_display();
  if (!plugin) return std::unexpected(kNoDisplay);
  connected = true;

  tame_qt_messages();
  // Set before the platform's constructor makes the `QApplication`.
  QGuiApplication::setDesktopFileName(to_qt(identifier));
  return std::make_unique<QtPlatform>(program, *plugin);
}

}  // namespace weft::platform::qt
