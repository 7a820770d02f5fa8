#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/platform/platform.h"

// A panel's fades and the rules by which it takes the pointer: everywhere, nowhere, or only in its
// hit regions, and for as long as a press that began on it is held. On X11 the window's opacity
// fades it where a compositing manager shows that, and a panel faded out is off the screen where
// none does; the pointer passes through by the window's input shape. Times are seconds on the
// platform's clock; points are the panel's, from its top-left corner. Main thread only.
namespace weft::window::panel {

/// Which pointer events a panel takes.
enum class OverlayInput : std::uint8_t {
  /// `All` for a panel made from a whole window, else `None`.
  Legacy,
  None,
  /// Only inside the hit regions.
  Regions,
  All,
};
OverlayInput effective(OverlayInput input, bool whole_window);
/// "Legacy", "None", "Regions" or "All".
std::string_view name(OverlayInput input);

/// A press or release on the panel, as it came.
struct Click {
  Point at;
  bool down = true;

  bool operator==(const Click&) const = default;
};

/// The kind of a pointer event that reached the panel, numbered as the trace writes it.
enum class PointerEventKind : std::uint8_t {
  LeftDown = 1,
  LeftUp = 2,
  Moved = 5,
  LeftDragged = 6,
};

/// A pointer event of the panel's own window, in its points.
struct PointerEvent {
  PointerEventKind kind = PointerEventKind::Moved;
  Point at;
};

/// Where the pointer is over a panel, and whether the panel takes it.
class PointerState {
 public:
  /// With `track_screens`, a move of the pointer to another display counts as news, wherever
  /// the pointer is. A `click_through` window lets the pointer through all the same, as its
  /// options ask. While `WEFT_OVERLAY_TRACE_INPUT` is set, what the state sees is traced to
  /// standard error.
  explicit PointerState(OverlayInput input, bool track_screens = false, bool click_through = false);

  void set_regions(std::vector<Rect> regions) { regions_ = std::move(regions); }
  /// A left press or release on the panel. A press it takes holds the pointer to it.
  void record_click(bool down, Point at);

  /// The pointer as the desktop tells it.
  struct Reading {
    double now = 0;
    /// On the desktop, in points.
    Point location;
    bool left_down = false;
    /// The panel's, on the desktop.
    Rect frame;
    /// The desktop's displays; read only while screens are tracked.
    std::span<const platform::Display> screens{};
  };
  /// Takes in where the pointer is, ends a hold whose button has been up long enough, and has the
  /// window take or let through the pointer. Answers whether the pointer came somewhere new,
  /// which is worth a wake.
  bool observe(const Reading& reading, platform::Window& window);
  /// An event of the panel's own window, as the pointer stood then: traced, and a left press or
  /// release recorded.
  void local_event(const PointerEvent& event, const Reading& reading,
                   const platform::Window& window);
  /// One line of the trace: where the pointer is, where `event` was, and what the state makes of
  /// them. `source` names what caused it.
  std::string trace_line(std::string_view source, const std::optional<PointerEvent>& event,
                         const Reading& reading, const platform::Window& window) const;
  /// Where trace lines go instead of standard error, whatever the environment says; null stops
  /// them.
  void set_trace(std::function<void(std::string_view)> sink) { trace_ = std::move(sink); }
  /// Whether a press at `at` lands on the panel rather than passing through it.
  bool hits(Point at) const;
  /// When a hold whose button is up ends, unless the button comes down first.
  std::optional<double> release_deadline() const;
  /// Forgets the pointer and any hold, as when the panel is hidden.
  void reset();
  /// Has the window let the pointer through, or take it; told only when that changes, and
  /// answers whether it did.
  bool let_through(bool through, platform::Window& window);

  bool held() const { return held_; }
  /// Whether the state wants the pointer wherever it goes: to find the regions that take it, to
  /// see a hold end, or to follow it across displays.
  bool follows_anywhere() const {
    return track_screens_ || input_ == OverlayInput::Regions || held_;
  }
  bool inside() const { return inside_; }
  /// The id of the display that the pointer was last seen on, while screens are tracked.
  std::optional<std::uint32_t> screen() const { return screen_; }
  const std::deque<Click>& clicks() const { return clicks_; }
  /// The latest place reported as a move.
  std::optional<Point> pending() const { return pending_; }
  /// Where the last hold ended.
  std::optional<Point> release_point() const { return release_point_; }

 private:
  bool in_region(Point at) const;
  bool takes(Point at) const;
  /// Answers whether the pointer went over to another display.
  bool follow_screen(const Reading& reading);
  void trace(std::string_view source, const std::optional<PointerEvent>& event,
             const Reading& reading, const platform::Window& window) const;

  OverlayInput input_;
  bool track_screens_;
  bool click_through_;
  std::function<void(std::string_view)> trace_;
  std::optional<std::uint32_t> screen_;
  std::vector<Rect> regions_;
  std::deque<Click> clicks_;
  /// When a held button was first seen up, and where the pointer was.
  std::optional<std::pair<double, Point>> release_since_;
  std::optional<Point> pending_;
  std::optional<Point> last_;
  std::optional<Point> release_point_;
  std::optional<bool> through_;
  bool held_ = false;
  bool inside_ = false;
};

/// Shows and hides a panel window, at once or with a fade of its opacity. A fade that a later show
/// or hide overtook leaves the window as that one did.
class Panel {
 public:
  /// `start_hidden` leaves it transparent, letting the pointer through; a `click_through` window
  /// always lets it through.
  Panel(platform::Platform& platform, platform::Window& window, OverlayInput input,
        bool start_hidden, bool track_screens = false, bool click_through = false);

  void show(double seconds);
  void hide(double seconds);
  /// When the fade under way is over.
  std::optional<double> deadline() const;
  /// At each turn: ends a fade that is over, and looks at a pointer whose hold may be over. While
  /// the panel is shown, its pointer state wants the pointer anywhere and the desktop can tell
  /// where it is (`Capabilities::pointer_anywhere`), it looks once a refresh of its display.
  void turn();
  /// A pointer event of the panel's window; a move counts as a drag between a left press and
  /// its release.
  void pointer_event(PointerEvent event);

  /// The panel is to be seen, once its fade is over.
  bool heading_visible() const { return visible_; }
  bool fading() const { return fading_; }
  /// Whether the window is on the screen, maybe transparent or fading.
  bool ordered_in() const { return ordered_in_; }
  PointerState& pointer() { return pointer_; }

 private:
  struct Completion {
    std::uint64_t generation = 0;
    double at = 0;
    bool out = false;
  };

  void fade_to(double seconds, float alpha);
  void order_in();
  void order_out();
  PointerState::Reading read_pointer() const;
  void observe();
  bool following() const;

  platform::Platform& platform_;
  platform::Window& window_;
  /// Read afresh at each observation with screens tracked.
  std::vector<platform::Display> screens_;
  PointerState pointer_;
  std::optional<Completion> completion_;
  /// Every show and hide starts a new one.
  std::uint64_t generation_ = 0;
  bool visible_ = false;
  bool fading_ = false;
  bool ordered_in_ = false;
  /// As the window's own events have it.
  bool left_down_ = false;
  bool pointer_anywhere_;
  /// When the panel next looks at a pointer that it follows.
  double next_look_ = 0;
};

}  // namespace weft::window::panel
