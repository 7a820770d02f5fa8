#include "weft/platform/qt/x11_frame_ticks.h"

#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <xcb/present.h>
#include <xcb/xcb.h>

#include "weft/platform/platform.h"
#include "weft/platform/qt/refresh_cadence.h"

namespace weft::platform::qt {
namespace {

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
Owned<Reply> own(Reply* reply) {
  return Owned<Reply>(reply, &std::free);
}

class PresentTicks final : public X11FrameTicks {
 public:
  PresentTicks(xcb_connection_t* connection, Deliver deliver)
      : connection_(connection), deliver_(std::move(deliver)) {
    // Unmapped and never seen: the reader is woken through it at the end.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    wake_window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, 0, wake_window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(connection_);
    reader_ = std::thread([this] { read(); });
  }

  ~PresentTicks() override {
    stopping_ = true;
    // Sent with no mask, it reaches only the window's own client: the reader.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = wake_window_;
    xcb_send_event(connection_, 0, wake_window_, 0, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
    reader_.join();
    // The server lets go of our event contexts and the wake window with the connection.
    xcb_disconnect(connection_);
  }

  void set_ticking(WindowId id, std::uint32_t x11_window, bool on, double period) override {
    {
      const std::scoped_lock lock(mutex_);
      Watched& watched = windows_[id];
      watched.fallback_period = period > 0 && std::isfinite(period) ? period : 1.0 / 60;
      // Qt makes a new native window when it changes the window's Vulkan instance.
      if (watched.context && watched.window != x11_window) watched.serial = 0;
      select(watched, x11_window);
      if (on != (watched.serial != 0)) {
        watched.latest.reset();
        watched.cadence.clear();
        // Each run of ticks has a serial of its own, so that the last tick asked for by an
        // earlier run starts no second chain beside this one.
        watched.serial = on ? next_serial() : 0;
        if (on) ask_for_next(watched.window, watched.serial);
      }
    }
    xcb_flush(connection_);
  }

  std::optional<std::uint64_t> presenting(WindowId id, std::uint32_t x11_window) override {
    bool first = false;
    std::optional<std::uint64_t> number;
    {
      const std::scoped_lock lock(mutex_);
      Watched& watched = windows_[id];
      select(watched, x11_window);
      Presents& presents = watched.presents;
      first = presents.issued == 0;
      const std::uint64_t ordinal = ++presents.issued;
      if (presents.through_extension) {
        number = ordinal;
        if (!presents.first_numbered) presents.first_numbered = ordinal;
      }
    }
    // The driver presents on another connection: the server must have our selection before the
    // first present it counts, or the counts of presents and of notices would part.
    if (first) {
      own(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    return number;
  }

  std::vector<PresentedAt> take_presents(WindowId id) override {
    const std::scoped_lock lock(mutex_);
    const auto found = windows_.find(id);
    if (found == windows_.end()) return {};
    return std::exchange(found->second.presents.told, {});
  }

  std::vector<PresentedAt> settle_presents(WindowId id, double patience) override {
    std::unique_lock lock(mutex_);
    const auto outstanding = [&] {
      const auto found = windows_.find(id);
      if (found == windows_.end()) return false;
      const Presents& presents = found->second.presents;
      return presents.first_numbered && presents.completed < presents.issued;
    };
    told_.wait_for(lock, std::chrono::duration<double>(std::max(patience, 0.0)),
                   [&] { return !outstanding(); });
    const auto found = windows_.find(id);
    if (found == windows_.end()) return {};
    return std::exchange(found->second.presents.told, {});
  }

  void forget(WindowId id) override {
    {
      const std::scoped_lock lock(mutex_);
      const auto found = windows_.find(id);
      if (found == windows_.end()) return;
      // An empty mask ends the event context.
      if (found->second.context)
        xcb_present_select_input(connection_, found->second.context, found->second.window, 0);
      windows_.erase(found);
    }
    xcb_flush(connection_);
  }

 private:
  /// The driver's presents to the window, counted from the first it made while the window was
  /// watched: the server tells of each in turn, so the n-th notice is of the n-th present.
  struct Presents {
    std::uint64_t issued = 0;
    std::uint64_t completed = 0;
    /// A notice of a present has come: the driver presents through the extension.
    bool through_extension = false;
    /// Presents before it were given no number, and their notices are not told.
    std::optional<std::uint64_t> first_numbered;
    /// Not yet taken.
    std::vector<PresentedAt> told;
  };

  struct Watched {
    xcb_window_t window = 0;
    xcb_present_event_t context = 0;
    /// 0 while the window wants no ticks.
    std::uint32_t serial = 0;
    double fallback_period = 1.0 / 60;
    RefreshCadence cadence;
    /// Not yet handed to the main thread.
    std::optional<event::FrameTick> latest;
    /// Since the event context was made.
    Presents presents;
  };

  /// Makes the window's event context, or a new one for the new native window that Qt makes
  /// when it changes the window's Vulkan instance. Under `mutex_`.
  void select(Watched& watched, xcb_window_t x11_window) {
    if (watched.context && watched.window == x11_window) return;
    if (watched.context) xcb_present_select_input(connection_, watched.context, watched.window, 0);
    watched.window = x11_window;
    watched.context = xcb_generate_id(connection_);
    watched.presents = {};
    xcb_present_select_input(connection_, watched.context, x11_window,
                             XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
  }

  std::uint32_t next_serial() {
    if (++serials_ == 0) ++serials_;
    return serials_;
  }

  /// The next refresh of the window's display, whichever it is.
  void ask_for_next(xcb_window_t window, std::uint32_t serial) {
    xcb_present_notify_msc(connection_, window, serial, 0, 1, 0);
  }

  void read() {
    while (const auto event = own(xcb_wait_for_event(connection_))) {
      if (stopping_) return;
      if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
      const auto& generic = *reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
      if (generic.event_type != XCB_PRESENT_EVENT_COMPLETE_NOTIFY) continue;
      const auto& complete =
          *reinterpret_cast<const xcb_present_complete_notify_event_t*>(event.get());
      if (complete.kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC) ticked(complete);
      if (complete.kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP) shown(complete);
    }
  }

  /// On the reader's thread.
  void ticked(const xcb_present_complete_notify_event_t& complete) {
    std::optional<WindowId> waking;
    {
      const std::scoped_lock lock(mutex_);
      auto found = windows_.begin();
      while (found != windows_.end() && found->second.context != complete.event) ++found;
      if (found == windows_.end()) return;
      Watched& watched = found->second;
      if (watched.serial == 0 || complete.serial != watched.serial) return;
      ask_for_next(watched.window, watched.serial);

      const event::FrameTick tick = watched.cadence.refreshed(
          complete.ust, complete.msc, monotonic_seconds(), watched.fallback_period);
      const bool pending = std::exchange(watched.latest, tick).has_value();
      if (!pending) waking = found->first;
    }
    xcb_flush(connection_);
    if (waking) {
      QMetaObject::invokeMethod(
          &main_thread_, [this, id = *waking] { hand_over(id); }, Qt::QueuedConnection);
    }
  }

  /// On the reader's thread: a present of the window's driver is over.
  void shown(const xcb_present_complete_notify_event_t& complete) {
    {
      const std::scoped_lock lock(mutex_);
      auto found = windows_.begin();
      while (found != windows_.end() && found->second.context != complete.event) ++found;
      if (found == windows_.end()) return;
      Presents& presents = found->second.presents;
      const std::uint64_t number = ++presents.completed;
      presents.through_extension = true;
      if (presents.first_numbered && number >= *presents.first_numbered) {
        std::optional<double> at;
        if (complete.mode != XCB_PRESENT_COMPLETE_MODE_SKIP) {
          // The server's clock is the monotonic one, as ours is; a server elsewhere keeps another.
          const double now = monotonic_seconds();
          at = static_cast<double>(complete.ust) * 1e-6;
          if (std::abs(*at - now) > 1) at = now;
        }
        presents.told.push_back({number, at});
      }
    }
    told_.notify_all();
  }

  /// On the main thread.
  void hand_over(WindowId id) {
    std::optional<event::FrameTick> tick;
    {
      const std::scoped_lock lock(mutex_);
      const auto found = windows_.find(id);
      if (found != windows_.end()) tick = std::exchange(found->second.latest, std::nullopt);
    }
    if (tick) deliver_(id, *tick);
  }

  xcb_connection_t* connection_;
  Deliver deliver_;
  xcb_window_t wake_window_ = 0;
  /// Its queued calls go with it, and they are made only until the reader has been joined.
  QObject main_thread_;

  std::mutex mutex_;
  /// Signalled as the presents' notices come.
  std::condition_variable told_;
  std::map<WindowId, Watched> windows_;
  std::uint32_t serials_ = 0;

  std::atomic<bool> stopping_ = false;
  std::thread reader_;
};

}  // namespace

std::unique_ptr<X11FrameTicks> X11FrameTicks::open(Deliver deliver) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const xcb_query_extension_reply_t* present =
      xcb_connection_has_error(connection) ? nullptr
                                           : xcb_get_extension_data(connection, &xcb_present_id);
  // Its first version has the notices of refreshes.
  if (!present || !present->present ||
      !own(xcb_present_query_version_reply(connection, xcb_present_query_version(connection, 1, 0),
                                           nullptr))) {
    xcb_disconnect(connection);
    return nullptr;
  }
  return std::make_unique<PresentTicks>(connection, std::move(deliver));
}

}  // namespace weft::platform::qt
