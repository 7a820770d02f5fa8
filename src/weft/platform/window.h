#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "weft/events/cursor.h"
#include "weft/events/file_dialog.h"
#include "weft/events/popup_menu.h"
#include "weft/gpu/instance.h"
#include "weft/gpu/surface.h"
#include "weft/platform/events.h"

namespace weft::platform {

/// Rectangles are in points on the desktop, from the top-left corner of the main display.
struct Display {
  std::uint32_t id = 0;
  Rect frame{};
  /// What panels and docks leave free.
  Rect work_area{};
  float scale = 1;
  double refresh_hz = 60;
};

/// A tooltip of the desktop's own on a window, as the window numbers it.
using TooltipTag = std::uint64_t;

/// A view of the desktop's own translucent material beneath a window's pixels, as the window
/// numbers it.
using MaterialView = std::uint64_t;

enum class MaterialStyle : std::uint8_t {
  /// The effect view that every such desktop has.
  Effect,
  /// The newer glass, where the desktop has it (`Capabilities::glass_materials`).
  Glass,
};

/// Where a window stays among the others.
enum class Stacking : std::uint8_t { Normal, Above, Below };

/// Sizes are of the content, in points.
struct WindowAttributes {
  std::string title{};
  Size size{};
  Size min_size{};
  std::optional<Size> max_size{};
  bool resizable = true;
  bool transparent = false;
  bool borderless = false;
  bool click_through = false;
  /// Rounds the corners of a transparent borderless window to this many points, except while it
  /// fills the screen or is maximized; needs `Capabilities::shaped_corners`.
  std::optional<float> corner_radius{};
  Stacking stacking = Stacking::Normal;
  bool in_task_bar = true;
  /// Above the others on every desktop, out of the task bar and pager, shown without taking the
  /// focus; a click gives it the keyboard.
  bool panel = false;
  /// Kept drawn while hidden, so that it appears with its picture; needs
  /// `Capabilities::hidden_drawing`.
  bool drawn_hidden = false;
  /// Needs `Capabilities::custom_titlebar`, as do the two below.
  bool custom_titlebar = false;
  /// Presses in the content never move the window by themselves.
  bool own_dragging = false;
  std::optional<Point> button_offset{};
};

/// What the desktop's title bar takes from the content, in points.
struct TitlebarMetrics {
  /// The width of the window's buttons at the leading edge.
  float inset = 0;
  /// The height over which presses still move the window.
  float band_height = 0;
};

struct TextInput {
  enum class Mode : std::uint8_t {
    Off,
    Text,
    /// No input method sees the keys, but dead keys still compose.
    Secret,
  };

  Mode mode = Mode::Off;
  /// Where the caret is, in window points.
  Rect caret{};

  bool operator==(const TextInput&) const = default;
};

/// When a present reached the screen, as the desktop tells it.
struct PresentedAt {
  /// As `Window::present_number` gave it.
  std::uint64_t number = 0;
  /// Seconds on the platform's clock; none for a present that was never shown.
  std::optional<double> at{};

  bool operator==(const PresentedAt&) const = default;
};

/// One window on the desktop. The desktop has the last word on its frame and its state, and
/// reports them in events. No call waits for the user or delivers an event.
class Window {
 public:
  virtual ~Window() = default;

  virtual WindowId id() const = 0;
  /// The window system's own number for it, or 0.
  virtual std::uint32_t number() const = 0;
  /// The surface must be dropped before the window is hidden or destroyed, and before another is
  /// made.
  virtual std::expected<gpu::Surface, std::string> create_surface(
      const gpu::Instance& instance) = 0;

  /// The content's place on the desktop.
  virtual Rect frame() const = 0;
  /// What the window manager draws around the content.
  virtual Edges decoration() const = 0;
  virtual float scale() const = 0;
  virtual Display display() const = 0;
  virtual TitlebarMetrics titlebar() const = 0;
  virtual void set_frame(Rect content) = 0;

  virtual void show(bool take_focus) = 0;
  virtual void hide() = 0;
  /// Also brings a minimised window back.
  virtual void focus() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximized() = 0;
  /// Lets the window follow the pointer until the button that is down is released, which the
  /// window may not hear of.
  virtual void start_move() = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_stacking(Stacking stacking) = 0;
  virtual void set_in_task_bar(bool shown) = 0;
  /// Fades the whole window to `alpha` over `seconds`, or at once for 0, where the desktop can.
  virtual void set_opacity(float /*alpha*/, double /*seconds*/) {}
  /// While on, the pointer's events go to whatever lies beneath the window.
  virtual void set_click_through(bool /*on*/) {}

  virtual void set_cursor(const Cursor& cursor) = 0;
  /// Discards any composition when the mode changes or `restart` is set.
  virtual void set_text_input(const TextInput& input, bool restart) = 0;
  /// While on, the window alone hears the keyboard, even when another client has asked for its
  /// keys. Hiding the window turns it off. Answers whether it is on afterwards.
  virtual bool set_secure_input(bool /*on*/) { return false; }

  /// Lets the desktop show `text` while the pointer rests in `area`, in window points; none where
  /// it has no tooltips of its own (`Capabilities::native_tooltips`).
  virtual std::optional<TooltipTag> add_tooltip(Rect /*area*/, const std::string& /*text*/) {
    return std::nullopt;
  }
  virtual void remove_tooltip(TooltipTag /*tag*/) {}

  /// Places a view of the desktop's own material beneath the window's pixels, hidden until it
  /// has an alpha; none where the desktop has no such views (`Capabilities::native_materials`).
  virtual std::optional<MaterialView> add_material(MaterialStyle /*style*/) { return std::nullopt; }
  virtual void set_material_alpha(MaterialView /*view*/, float /*alpha*/) {}
  /// `frame` in window points; `continuous` corners are the smooth kind.
  virtual void set_material_shape(MaterialView /*view*/, Rect /*frame*/, float /*radius*/,
                                  bool /*continuous*/) {}
  virtual void remove_material(MaterialView /*view*/) {}
  /// While on, a frame appears only when the transaction around its present is committed, with
  /// the changes made to the window's views in it.
  virtual void set_presents_with_transaction(bool /*on*/) {}
  /// What changes in the window's views from here until the commit appears at once, unanimated.
  virtual void begin_transaction() {}
  virtual void commit_transaction() {}

  /// Has the desktop shape the window's shadow again from what it shows now.
  virtual void refresh_shadow() {}

  /// Offers the window's menus, built from the items of `version`, to the desktop's global menu
  /// bar: now where one runs, and again whenever one starts. Offering them again replaces them.
  /// Answers whether this desktop can have such a bar at all. A pick there comes as
  /// `MenuItemPicked` with the version, a bar that refuses them as `GlobalMenuFailed`.
  virtual bool set_global_menu(const popup_menu::PopupMenu& /*menu*/, std::uint64_t /*version*/) {
    return false;
  }

  /// Shows the application's about box, naming it, beside the window; the user closes it.
  virtual void show_about(const std::string& /*name*/) {}

  /// Whether assistive technology listens, and so wants the window's elements. When that
  /// changes, `AccessWanted` comes.
  virtual bool wants_access_tree() const { return false; }
  /// Hands assistive technology the window's elements as they are now; what it asks of them comes
  /// as `AccessAction`.
  virtual void set_access_tree(const access::Tree& /*tree*/) {}

  /// Whether the desktop can tell the window when each refresh will show its next frame.
  virtual bool has_frame_ticks() const { return false; }
  /// While on, a `FrameTick` comes for every refresh.
  virtual void set_frame_ticks(bool /*on*/) {}
  /// Just before each present to the window's surface, on the thread that presents.
  virtual void about_to_present() {}
  /// The desktop's number for the present that the last `about_to_present` came before, where
  /// the desktop tells when each present reached the screen; none elsewhere.
  virtual std::optional<std::uint64_t> present_number() const { return std::nullopt; }
  /// What the desktop told since the last call of when numbered presents reached the screen.
  virtual std::vector<PresentedAt> take_present_times() { return {}; }
  /// As `take_present_times`, after waiting up to `patience` seconds for the desktop to tell of
  /// every numbered present still out, without the event loop: for a window's last frames, whose
  /// times would otherwise come once nobody listens.
  virtual std::vector<PresentedAt> settle_present_times(double /*patience*/) {
    return take_present_times();
  }

  /// The menu's `selected` item, or else its corner, goes to `location`. Ends in `MenuClosed`.
  virtual void open_menu(const popup_menu::PopupMenu& menu, Point location, float min_width,
                         bool dark) = 0;
  /// Lets the user drag the item to another application, with `image` (an encoded picture shown
  /// `size` points large, or none) under the pointer at `hot_spot` from its corner, in points.
  /// Called while the button is held; it may run the desktop's drag to its end before it returns.
  /// Ends in `DragEnded`, which is `Cancelled` for a drop on this application itself.
  virtual void start_drag(const drag_out::DragItem& item,
                          std::optional<std::vector<std::uint8_t>> image, Size size,
                          Point hot_spot) = 0;
  /// Ends in `DialogClosed`.
  virtual void open_dialog(file_dialog::FileDialogKind kind,
                           const file_dialog::FileDialogOptions& options) = 0;
  /// Takes down the menu and the dialog, without their events.
  virtual void close_menu_and_dialog() = 0;
};

}  // namespace weft::platform
