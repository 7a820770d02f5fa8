#include "weft/platform/qt/wayland_presentation.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <list>
#include <utility>

#include <poll.h>
#include <presentation-time-client.h>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include "base/number.h"
#include "weft/platform/platform.h"
#include "weft/platform/qt/session.h"

namespace weft::platform::qt {
namespace {

// The protocol names a request as its type.
using FeedbackProxy = struct wp_presentation_feedback;

/// The longest that `settle` waits on the connection at once, so that events that another reader
/// of the connection queued for us are dispatched soon too.
constexpr double kReadSlice = 0.005;

class Presentation final : public WaylandPresentation {
 public:
  Presentation(wl_display* display, wl_event_queue* queue) : display_(display), queue_(queue) {}
  ~Presentation() override {
    for (Feedback& feedback : feedbacks_) wp_presentation_feedback_destroy(feedback.proxy);
    if (presentation_) wp_presentation_destroy(presentation_);
    if (registry_) wl_registry_destroy(registry_);
    wl_event_queue_destroy(queue_);
  }
  Presentation(const Presentation&) = delete;
  Presentation& operator=(const Presentation&) = delete;

  /// Binds the compositor's presentation global, on our queue.
  bool bind() {
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
    registry_ = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // The globals, then the clock that the bound global announces.
    for (int round = 0; round < 2; ++round) {
      if (wl_display_roundtrip_queue(display_, queue_) < 0) return false;
    }
    return presentation_ != nullptr;
  }

  std::optional<std::uint64_t> ask(QWindow& window) override {
    auto* native = QGuiApplication::platformNativeInterface();
    auto* surface =
        native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window))
               : nullptr;
    if (!surface) return std::nullopt;
    Feedback& feedback = feedbacks_.emplace_back();
    feedback.owner = this;
    feedback.number = ++asked_;
    feedback.proxy = wp_presentation_feedback(presentation_, surface);
    wp_presentation_feedback_add_listener(feedback.proxy, &kFeedback, &feedback);
    return feedback.number;
  }

  std::vector<PresentedAt> take() override {
    wl_display_dispatch_queue_pending(display_, queue_);
    return std::exchange(arrived_, {});
  }

  std::vector<PresentedAt> settle(double patience) override {
    const double until = monotonic_seconds() + patience;
    bool open = wl_display_dispatch_queue_pending(display_, queue_) >= 0;
    for (double left = patience; open && !feedbacks_.empty() && left > 0;
         left = until - monotonic_seconds()) {
      open = read(std::min(left, kReadSlice));
    }
    return std::exchange(arrived_, {});
  }

 private:
  struct Feedback {
    Presentation* owner = nullptr;
    std::uint64_t number = 0;
    FeedbackProxy* proxy = nullptr;
  };

  /// Waits up to `seconds` for the connection to bring events, reads them as one of its readers
  /// and dispatches those of our queue. False once the connection has failed.
  bool read(double seconds) {
    while (wl_display_prepare_read_queue(display_, queue_) != 0) {
      if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
    }
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return false;
    }
    pollfd connection{.fd = wl_display_get_fd(display_), .events = POLLIN, .revents = 0};
    const int ready = poll(&connection, 1, base::saturate_cast<int>(std::ceil(seconds * 1000)));
    if (ready > 0) {
      if (wl_display_read_events(display_) < 0) return false;
    } else {
      wl_display_cancel_read(display_);
      if (ready < 0 && errno != EINTR) return false;
    }
    return wl_display_dispatch_queue_pending(display_, queue_) >= 0;
  }

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t /*version*/) {
    auto* self = static_cast<Presentation*>(data);
    if (std::strcmp(interface, wp_presentation_interface.name) != 0 || self->presentation_) return;
    self->presentation_ = static_cast<wp_presentation*>(
        wl_registry_bind(registry, name, &wp_presentation_interface, 1));
    wp_presentation_add_listener(self->presentation_, &kPresentation, self);
  }
  static void global_remove(void*, wl_registry*, std::uint32_t) {}
  static void clock(void* data, wp_presentation*, std::uint32_t clock_id) {
    static_cast<Presentation*>(data)->clock_ = static_cast<clockid_t>(clock_id);
  }

  /// Seconds on the monotonic clock, from a time on the compositor's.
  double monotonic(std::uint64_t seconds, std::uint32_t nanoseconds) const {
    const double at = static_cast<double>(seconds) + nanoseconds * 1e-9;
    if (clock_ == CLOCK_MONOTONIC) return at;
    timespec now{};
    clock_gettime(clock_, &now);
    return monotonic_seconds() - (static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9 - at);
  }

  /// The feedback is over either way.
  static void settle(void* data, std::optional<double> at) {
    auto* feedback = static_cast<Feedback*>(data);
    Presentation& self = *feedback->owner;
    self.arrived_.push_back({feedback->number, at});
    wp_presentation_feedback_destroy(feedback->proxy);
    self.feedbacks_.remove_if([feedback](const Feedback& each) { return &each == feedback; });
  }
  static void sync_output(void*, FeedbackProxy*, wl_output*) {}
  static void presented(void* data, FeedbackProxy* /*proxy*/, std::uint32_t seconds_high,
                        std::uint32_t seconds_low, std::uint32_t nanoseconds,
                        std::uint32_t /*refresh*/, std::uint32_t /*sequence_high*/,
                        std::uint32_t /*sequence_low*/, std::uint32_t /*flags*/) {
    const auto* feedback = static_cast<Feedback*>(data);
    const std::uint64_t seconds = (std::uint64_t{seconds_high} << 32) | seconds_low;
    settle(data, feedback->owner->monotonic(seconds, nanoseconds));
  }
  static void discarded(void* data, FeedbackProxy* /*proxy*/) { settle(data, std::nullopt); }

  static constexpr wl_registry_listener kRegistry{global, global_remove};
  static constexpr wp_presentation_listener kPresentation{clock};
  static constexpr wp_presentation_feedback_listener kFeedback{sync_output, presented, discarded};

  wl_display* display_;
  wl_event_queue* queue_;
  wl_registry* registry_ = nullptr;
  wp_presentation* presentation_ = nullptr;
  clockid_t clock_ = CLOCK_MONOTONIC;
  std::uint64_t asked_ = 0;
  /// In place for as long as the compositor may still tell of them.
  std::list<Feedback> feedbacks_;
  std::vector<PresentedAt> arrived_;
};

}  // namespace

std::unique_ptr<WaylandPresentation> WaylandPresentation::open() {
  if (!on_wayland()) return nullptr;
  auto* native = QGuiApplication::platformNativeInterface();
  auto* display = native
                      ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
                      : nullptr;
  if (!display) return nullptr;
  wl_event_queue* queue = wl_display_create_queue(display);
  if (!queue) return nullptr;
  auto presentation = std::make_unique<Presentation>(display, queue);
  if (!presentation->bind()) return nullptr;
  return presentation;
}

}  // namespace weft::platform::qt
