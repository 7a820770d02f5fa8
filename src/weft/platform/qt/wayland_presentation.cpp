#include "weft/platform/qt/wayland_presentation.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cmath>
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
#include "weft/platform/qt/wayland_globals.h"

namespace weft::platform::qt {
namespace {

// The protocol names a request as its type.
using FeedbackProxy = struct wp_presentation_feedback;

/// The longest that `settle` waits on the connection at once, so that events that another reader
/// of the connection queued for us are dispatched soon too.
constexpr double kReadSlice = 0.005;

class Presentation final : public WaylandPresentation {
 public:
  /// `globals` holds the presentation global.
  explicit Presentation(std::unique_ptr<WaylandGlobals> globals)
      : globals_(std::move(globals)),
        display_(globals_->display()),
        queue_(globals_->queue()),
        presentation_(globals_->get<wp_presentation>(0)) {}
  ~Presentation() override {
    for (Feedback& feedback : feedbacks_) wp_presentation_feedback_destroy(feedback.proxy);
  }
  Presentation(const Presentation&) = delete;
  Presentation& operator=(const Presentation&) = delete;

  /// Hears the clock that the bound global announces.
  bool listen() {
    wp_presentation_add_listener(presentation_, &kPresentation, this);
    return globals_->roundtrip();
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

  static constexpr wp_presentation_listener kPresentation{clock};
  static constexpr wp_presentation_feedback_listener kFeedback{sync_output, presented, discarded};

  /// Goes last, after the feedback.
  std::unique_ptr<WaylandGlobals> globals_;
  wl_display* display_;
  wl_event_queue* queue_;
  wp_presentation* presentation_;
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
  auto globals = WaylandGlobals::open(
      display, {{.interface = &wp_presentation_interface, .destructor = WP_PRESENTATION_DESTROY}});
  if (!globals) return nullptr;
  auto presentation = std::make_unique<Presentation>(std::move(globals));
  if (!presentation->listen()) return nullptr;
  return presentation;
}

}  // namespace weft::platform::qt
