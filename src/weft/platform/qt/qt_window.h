#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft/platform/qt/accessibility.h"
#include "weft/platform/qt/corner_shape.h"
#include "weft/platform/qt/cursors.h"
#include "weft/platform/qt/event_window.h"
#include "weft/platform/qt/frame_input.h"
#include "weft/platform/qt/materials.h"
#include "weft/platform/qt/opacity_fade.h"
#include "weft/platform/qt/tooltips.h"
#include "weft/platform/qt/x11_live_resize.h"
#include "weft/platform/window.h"

class QScreen;
class QVulkanInstance;
class QWidget;

namespace weft::platform::qt {

class EventQueue;
class GlobalMenu;
class WaylandPresentation;
class X11FrameTicks;

/// A desktop window through Qt, on X11 or Wayland, with the toolkit's own windows for its menus,
/// dialogs and tooltips. Main thread only, as Qt's windows are.
class QtWindow final : public Window {
 public:
  QtWindow(WindowId id, const WindowAttributes& attributes, EventQueue& queue,
           X11FrameTicks* ticks);
  ~QtWindow() override;

  WindowId id() const override;
  std::uint32_t number() const override;

  std::expected<gpu::Surface, std::string> create_surface(const gpu::Instance& instance) override;

  Rect frame() const override;
  Edges decoration() const override;
  float scale() const override;
  Display display() const override;
  TitlebarMetrics titlebar() const override;

  void set_frame(Rect content) override;

  void show(bool take_focus) override;
  void hide() override;

  /// Steps `_NET_WM_WINDOW_OPACITY`, which a compositing manager shows, at the display's refresh.
  /// Without one, a window faded out altogether is taken off the screen until it fades in.
  void set_opacity(float alpha, double seconds) override;
  /// Through the input shape on X11, and an empty input region on Wayland.
  void set_click_through(bool on) override;

  void focus() override;
  void minimize() override;
  void toggle_maximized() override;
  void start_move() override;
  void set_title(const std::string& title) override;
  void set_in_task_bar(bool shown) override;
  void set_stacking(Stacking stacking) override;

  /// The registrar of a global menu bar knows windows by their X11 numbers.
  bool set_global_menu(const popup_menu::PopupMenu& menu, std::uint64_t version) override;

  void show_about(const std::string& name) override;

  bool wants_access_tree() const override;
  void set_access_tree(const access::Tree& tree) override;

  /// On X11 where the server has the Present extension; on Wayland, the compositor's frame
  /// callbacks, which Qt turns into update requests.
  bool has_frame_ticks() const override;
  void set_frame_ticks(bool on) override;
  void about_to_present() override;
  /// On Wayland, where the compositor offers presentation feedback; on X11, where the driver
  /// presents through the Present extension.
  std::optional<std::uint64_t> present_number() const override;
  std::vector<PresentedAt> take_present_times() override;
  std::vector<PresentedAt> settle_present_times(double patience) override;

  std::optional<TooltipTag> add_tooltip(Rect area, const std::string& text) override;
  void remove_tooltip(TooltipTag tag) override;

  /// A material is the flat fill the paint gives it, over a region that the compositing manager
  /// blurs behind, where one does (`blurs_behind`); the views exist only for that region.
  std::optional<MaterialView> add_material(MaterialStyle /*style*/) override;
  void set_material_alpha(MaterialView view, float alpha) override;
  void set_material_shape(MaterialView view, Rect frame, float radius,
                          bool /*continuous*/) override;
  void remove_material(MaterialView view) override;

  void set_cursor(const Cursor& cursor) override;
  void set_text_input(const TextInput& input, bool restart) override;
  /// X11 sends every key to the client that grabbed the keyboard, and none to others, though it
  /// cannot keep them from polling the key map. Wayland gives no client another's keys at all.
  bool set_secure_input(bool on) override;

  void open_menu(const popup_menu::PopupMenu& menu, Point location, float min_width,
                 bool dark) override;
  void open_dialog(file_dialog::FileDialogKind kind,
                   const file_dialog::FileDialogOptions& options) override;
  void start_drag(const drag_out::DragItem& item, std::optional<std::vector<std::uint8_t>> image,
                  Size size, Point hot_spot) override;

  void close_menu_and_dialog() override;

 private:
  void pass_input(bool on);

  /// Keeps the window on the screen, and so its pixels with the compositing manager, though
  /// nobody sees it, clicks it or finds it in the task bar.
  void veil();
  void unveil(bool take_focus);
  void map();
  void unmap();

  /// Wayland has no opacity for a client to ask for, and a window there keeps its surface only
  /// while it is shown, so there it is shown whatever its opacity.
  bool hidden_by_opacity() const;
  void apply_opacity(float alpha);
  /// A pop-up takes the keyboard while it is open and lets go of it, our grab included, when it
  /// closes.
  void regrab_keyboard();
  bool adopt(const gpu::Instance& instance);
  void fix_size(QSize size);
  void resize(QSize size);

  // Each of these needs those above it until it is gone.
  X11FrameTicks* ticks_;
  gpu::Instance instance_;
  std::unique_ptr<QVulkanInstance> vulkan_;
  EventWindow window_;
  FrameInput frame_input_{window_};
  X11LiveResize live_resize_{window_};
  Accessibility accessibility_{window_};
  Tooltips tooltips_{window_};
  std::unique_ptr<QWidget> menu_;
  std::unique_ptr<QObject> dialog_;
  std::unique_ptr<QWidget> about_;
  std::unique_ptr<GlobalMenu> global_menu_;
  std::unique_ptr<WaylandPresentation> presentation_;
  Materials materials_{window_};
  bool presentation_asked_ = false;
  std::optional<std::uint64_t> present_number_;

  Cursors cursors_;
  OpacityFade fade_{[this](float alpha) { apply_opacity(alpha); }};
  float opacity_ = 1;
  /// As the host asked, whatever the opacity makes of it.
  bool shown_ = false;
  bool click_through_;
  /// Kept drawn while hidden, where a compositing manager runs, and so hidden now.
  bool drawn_hidden_;
  bool veiled_ = false;
  bool resizable_;
  bool keyboard_grabbed_ = false;
  bool panel_;
  bool in_task_bar_;

  CornerShape corners_;
};

Display display_of(const QScreen& screen);
/// `ticks`, where the X server has them, must outlive the window.
std::unique_ptr<Window> make_window(WindowId id, const WindowAttributes& attributes,
                                    EventQueue& queue, X11FrameTicks* ticks);

}  // namespace weft::platform::qt
