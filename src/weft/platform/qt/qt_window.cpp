#include "weft/platform/qt/qt_window.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

// Qt's headers would leave Vulkan's prototypes out.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVulkanInstance>
#include <QWidget>

#include <vulkan/vulkan.h>

#include "weft/platform/qt/accessibility.h"
#include "weft/platform/qt/convert.h"
#include "weft/platform/qt/corner_shape.h"
#include "weft/platform/qt/cursors.h"
#include "weft/platform/qt/drag_source.h"
#include "weft/platform/qt/event_window.h"
#include "weft/platform/qt/frame_input.h"
#include "weft/platform/qt/global_menu.h"
#include "weft/platform/qt/materials.h"
#include "weft/platform/qt/popups.h"
#include "weft/platform/qt/session.h"
#include "weft/platform/qt/tooltips.h"
#include "weft/platform/qt/wayland_presentation.h"
#include "weft/platform/qt/window_manager.h"
#include "weft/platform/qt/x11_frame_ticks.h"
#include "weft/platform/qt/x11_live_resize.h"

namespace weft::platform::qt {
namespace {

Qt::WindowFlags flags_of(const WindowAttributes& attributes) {
  Qt::WindowFlags flags = attributes.in_task_bar ? Qt::Window : Qt::Tool;
  flags.setFlag(Qt::FramelessWindowHint, attributes.borderless);
  flags.setFlag(Qt::WindowStaysOnTopHint, attributes.stacking == Stacking::Above);
  flags.setFlag(Qt::WindowStaysOnBottomHint, attributes.stacking == Stacking::Below);
  flags.setFlag(Qt::WindowTransparentForInput, attributes.click_through);
  // A panel appears without the focus (`show` asks for none), and takes it when clicked, so that
  // its fields can be typed in. It has no minimize, which the window manager then offers nobody.
  if (attributes.panel) {
    flags |= Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
             Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    flags.setFlag(Qt::WindowMinimizeButtonHint, false);
  }
  return flags;
}

class QtWindow final : public Window {
 public:
  QtWindow(WindowId id, const WindowAttributes& attributes, EventQueue& queue, X11FrameTicks* ticks)
      : ticks_(ticks),
        window_(id, queue),
        click_through_(attributes.click_through),
        drawn_hidden_(attributes.drawn_hidden),
        resizable_(attributes.resizable),
        panel_(attributes.panel),
        in_task_bar_(attributes.in_task_bar && !attributes.panel),
        corners_(window_, attributes.corner_radius) {
    window_.setFlags(flags_of(attributes));
    frame_input_.set_through(attributes.click_through);
    window_.setTitle(to_qt(attributes.title));
    if (attributes.transparent) {
      QSurfaceFormat format;
      format.setAlphaBufferSize(8);
      window_.setFormat(format);
    }
    window_.setMinimumSize(to_qt(attributes.min_size));
    if (attributes.max_size) window_.setMaximumSize(to_qt(*attributes.max_size));
    resize(to_qt(attributes.size));
    window_.create();
    const QScreen* screen = window_.screen();
    const double hertz = screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
    fade_.setInterval(std::max(1, static_cast<int>(1000 / hertz)));
    QObject::connect(&fade_, &QTimer::timeout, &window_, [this] { step_fade(); });
    if (drawn_hidden_ && WindowManager(window_).composited()) veil();
    // A window manager that iconifies what offers no minimize gets the panel back at once.
    if (panel_) {
      QObject::connect(&window_, &QWindow::windowStateChanged, &window_, [this](Qt::WindowState) {
        if (window_.windowStates() & Qt::WindowMinimized)
          window_.setWindowStates(window_.windowStates() & ~Qt::WindowMinimized);
      });
    }
    if (corners_.rounded()) {
      for (const auto changed : {&QWindow::widthChanged, &QWindow::heightChanged}) {
        QObject::connect(&window_, changed, &window_, [this] { corners_.apply(); });
      }
      QObject::connect(&window_, &QWindow::windowStateChanged, &window_,
                       [this] { corners_.apply(); });
      corners_.apply();
    }
  }
  ~QtWindow() override {
    if (ticks_) ticks_->forget(id());
  }

  WindowId id() const override { return window_.id(); }
  std::uint32_t number() const override {
    return on_wayland() ? 0 : static_cast<std::uint32_t>(window_.winId());
  }

  std::expected<gpu::Surface, std::string> create_surface(const gpu::Instance& instance) override {
    if (instance != instance_ && !adopt(instance)) {
      return std::unexpected("the window system cannot use Vulkan");
    }
    window_.create();
    const VkSurfaceKHR surface = QVulkanInstance::surfaceForWindow(&window_);
    if (!surface) return std::unexpected("the window has no Vulkan surface");
    return gpu::Surface::adopt(instance, reinterpret_cast<std::uint64_t>(surface));
  }

  Rect frame() const override { return from_qt(window_.geometry()); }
  Edges decoration() const override {
    const QMarginsF margins = window_.frameMargins();
    return {static_cast<float>(margins.top()), static_cast<float>(margins.right()),
            static_cast<float>(margins.bottom()), static_cast<float>(margins.left())};
  }
  float scale() const override { return static_cast<float>(window_.devicePixelRatio()); }
  Display display() const override {
    return window_.screen() ? display_of(*window_.screen()) : Display{};
  }
  TitlebarMetrics titlebar() const override { return {}; }

  void set_frame(Rect content) override {
    const QRect wanted = to_qt(content);
    // Giving a position, even the present one, takes the window's placing from its manager.
    if (wanted.topLeft() == window_.position()) return resize(wanted.size());
    fix_size(wanted.size());
    window_.setGeometry(wanted);
  }

  void show(bool take_focus) override {
    shown_ = true;
    window_.setProperty("_q_showWithoutActivating", !take_focus);
    if (veiled_) return unveil(take_focus);
    if (!hidden_by_opacity()) map();
  }
  void hide() override {
    shown_ = false;
    if (drawn_hidden_ && WindowManager(window_).composited()) return veil();
    unmap();
    // Wayland gives the window a new surface each time, and Qt would keep the old one's Vulkan
    // twin.
    if (on_wayland()) {
      materials_.forget_surface();
      window_.destroy();
    }
  }

  /// Steps `_NET_WM_WINDOW_OPACITY`, which a compositing manager shows, at the display's refresh.
  /// Without one, a window faded out altogether is taken off the screen until it fades in.
  void set_opacity(float alpha, double seconds) override {
    fade_.stop();
    alpha = std::clamp(alpha, 0.0F, 1.0F);
    if (seconds <= 0 || alpha == opacity_) return apply_opacity(alpha);
    fade_from_ = opacity_;
    fade_to_ = alpha;
    fade_seconds_ = seconds;
    fade_clock_.start();
    fade_.start();
  }
  /// Through the input shape on X11, and an empty input region on Wayland.
  void set_click_through(bool on) override {
    click_through_ = on;
    if (!veiled_) pass_input(on);
  }

 private:
  void pass_input(bool on) {
    Qt::WindowFlags flags = window_.flags();
    if (flags.testFlag(Qt::WindowTransparentForInput) == on) return;
    flags.setFlag(Qt::WindowTransparentForInput, on);
    window_.setFlags(flags);
    frame_input_.set_through(on);
  }

  /// Keeps the window on the screen, and so its pixels with the compositing manager, though
  /// nobody sees it, clicks it or finds it in the task bar.
  void veil() {
    set_secure_input(false);
    veiled_ = true;
    window_.setOpacity(0);
    pass_input(true);
    WindowManager manager(window_);
    if (!window_.isVisible()) {
      window_.setProperty("_q_showWithoutActivating", true);
      window_.setVisible(true);
    }
    manager.set_states(true, "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER");
  }
  void unveil(bool take_focus) {
    veiled_ = false;
    window_.setOpacity(opacity_);
    pass_input(click_through_);
    WindowManager manager(window_);
    if (in_task_bar_) manager.set_states(false, "_NET_WM_STATE_SKIP_TASKBAR");
    if (!panel_) manager.set_states(false, "_NET_WM_STATE_SKIP_PAGER");
    map();
    if (take_focus) focus();
    // The window was on the screen all along, so the desktop tells nothing of its coming into
    // sight.
    window_.push(event::Occluded{!window_.isExposed()});
  }

  void map() {
    window_.setVisible(true);
    WindowManager manager(window_);
    if (panel_) {
      manager.set_states(true, "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_PAGER");
      manager.set_states(true, "_NET_WM_STATE_STICKY");
      manager.on_every_desktop();
    }
    if (!in_task_bar_) manager.set_states(true, "_NET_WM_STATE_SKIP_TASKBAR");
  }
  void unmap() {
    // Unmapping ends a grab in any case; this keeps our record true.
    set_secure_input(false);
    window_.hide();
  }

  /// Wayland has no opacity for a client to ask for, and a window there keeps its surface only
  /// while it is shown, so there it is shown whatever its opacity.
  bool hidden_by_opacity() const {
    return opacity_ == 0 && !on_wayland() && !WindowManager(window_).composited();
  }

  void apply_opacity(float alpha) {
    opacity_ = alpha;
    if (!veiled_) window_.setOpacity(alpha);
    if (!shown_) return;
    const bool hidden = hidden_by_opacity();
    if (hidden && window_.isVisible()) unmap();
    if (!hidden && !window_.isVisible()) map();
  }

  void step_fade() {
    const double done =
        std::min(static_cast<double>(fade_clock_.nsecsElapsed()) * 1e-9 / fade_seconds_, 1.0);
    if (done >= 1) fade_.stop();
    apply_opacity(done >= 1 ? fade_to_
                            : fade_from_ + (fade_to_ - fade_from_) * static_cast<float>(done));
  }

 public:
  void focus() override {
    window_.setWindowStates(window_.windowStates() & ~Qt::WindowMinimized);
    window_.raise();
    window_.requestActivate();
  }
  void minimize() override {
    window_.setWindowStates(window_.windowStates() | Qt::WindowMinimized);
  }
  void toggle_maximized() override {
    window_.setWindowStates(window_.windowStates() ^ Qt::WindowMaximized);
  }
  void start_move() override { window_.startSystemMove(); }
  void set_title(const std::string& title) override { window_.setTitle(to_qt(title)); }
  void set_in_task_bar(bool shown) override {
    in_task_bar_ = shown;
    if (window_.isVisible())
      WindowManager(window_).set_states(!shown, "_NET_WM_STATE_SKIP_TASKBAR");
  }
  void set_stacking(Stacking stacking) override {
    if (panel_) return;
    Qt::WindowFlags flags = window_.flags();
    flags.setFlag(Qt::WindowStaysOnTopHint, stacking == Stacking::Above);
    flags.setFlag(Qt::WindowStaysOnBottomHint, stacking == Stacking::Below);
    window_.setFlags(flags);
  }

  /// The registrar of a global menu bar knows windows by their X11 numbers.
  bool set_global_menu(const popup_menu::PopupMenu& menu, std::uint64_t version) override {
    if (on_wayland()) return false;
    if (global_menu_) {
      global_menu_->set_menu(menu, version);
      return true;
    }
    const QPointer<EventWindow> window(&window_);
    global_menu_ = GlobalMenu::publish(
        number(), menu, version,
        [window](const std::string& id, std::uint64_t made_in) {
          if (window) window->push(event::MenuItemPicked{id, made_in});
        },
        [window](std::string reason) {
          if (window) window->push(event::GlobalMenuFailed{std::move(reason)});
        });
    return global_menu_ != nullptr;
  }

  void show_about(const std::string& name) override { about_ = show_about_box(window_, name); }

  bool wants_access_tree() const override { return Accessibility::wanted(); }
  void set_access_tree(const access::Tree& tree) override { accessibility_.set_tree(tree); }

  /// On X11 where the server has the Present extension; on Wayland, the compositor's frame
  /// callbacks, which Qt turns into update requests.
  bool has_frame_ticks() const override { return ticks_ != nullptr || on_wayland(); }
  void set_frame_ticks(bool on) override {
    const QScreen* screen = window_.screen();
    const double hertz = screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
    if (!ticks_) return window_.set_update_ticks(on, 1 / hertz);
    ticks_->set_ticking(id(), static_cast<std::uint32_t>(window_.winId()), on, 1 / hertz);
  }
  void about_to_present() override {
    // The regions are in pixels, which a new scale moves under the same points.
    materials_.follow_scale();
    corners_.follow_scale();
    if (vulkan_) window_.about_to_present(*vulkan_);
    if (on_wayland()) {
      if (!presentation_asked_) presentation_ = WaylandPresentation::open();
      presentation_asked_ = true;
      present_number_ = presentation_ ? presentation_->ask(window_) : std::nullopt;
    } else if (ticks_) {
      present_number_ = ticks_->presenting(id(), static_cast<std::uint32_t>(window_.winId()));
    }
  }
  /// On Wayland, where the compositor offers presentation feedback; on X11, where the driver
  /// presents through the Present extension.
  std::optional<std::uint64_t> present_number() const override { return present_number_; }
  std::vector<PresentedAt> take_present_times() override {
    if (ticks_) return ticks_->take_presents(id());
    return presentation_ ? presentation_->take() : std::vector<PresentedAt>{};
  }
  std::vector<PresentedAt> settle_present_times(double patience) override {
    if (ticks_) return ticks_->settle_presents(id(), patience);
    return presentation_ ? presentation_->settle(patience) : std::vector<PresentedAt>{};
  }

  std::optional<TooltipTag> add_tooltip(Rect area, const std::string& text) override {
    return tooltips_.add(area, text);
  }
  void remove_tooltip(TooltipTag tag) override { tooltips_.remove(tag); }

  /// A material is the flat fill the paint gives it, over a region that the compositing manager
  /// blurs behind, where one does (`blurs_behind`); the views exist only for that region.
  std::optional<MaterialView> add_material(MaterialStyle /*style*/) override {
    return materials_.add();
  }
  void set_material_alpha(MaterialView view, float alpha) override {
    materials_.set_alpha(view, alpha);
  }
  void set_material_shape(MaterialView view, Rect frame, float radius,
                          bool /*continuous*/) override {
    materials_.set_shape(view, frame, radius);
  }
  void remove_material(MaterialView view) override { materials_.remove(view); }

  void set_cursor(const Cursor& cursor) override { window_.setCursor(cursors_.get(cursor)); }
  void set_text_input(const TextInput& input, bool restart) override {
    window_.set_text_input(input, restart);
  }
  /// X11 sends every key to the client that grabbed the keyboard, and none to others, though it
  /// cannot keep them from polling the key map. Wayland gives no client another's keys at all.
  bool set_secure_input(bool on) override {
    if (on_wayland()) return on;
    if (on == keyboard_grabbed_) return on;
    keyboard_grabbed_ = window_.setKeyboardGrabEnabled(on) && on;
    return keyboard_grabbed_;
  }

  void open_menu(const popup_menu::PopupMenu& menu, Point location, float min_width,
                 bool dark) override {
    menu_ = show_menu(window_, menu, {location, min_width, dark}, [this](auto id) {
      window_.push(event::MenuClosed{std::move(id)});
      regrab_keyboard();
    });
  }
  void open_dialog(file_dialog::FileDialogKind kind,
                   const file_dialog::FileDialogOptions& options) override {
    dialog_ = show_file_dialog(window_, kind, options, [this](auto path) {
      window_.push(event::DialogClosed{std::move(path)});
      regrab_keyboard();
      // A finished dialog can leave a pop-up of its own open, such as the completions of a typed
      // path, which would keep the keyboard from the window.
      QTimer::singleShot(0, &window_, [this, finished = dialog_.get()] {
        if (dialog_.get() == finished) dialog_.reset();
      });
    });
  }
  void start_drag(const drag_out::DragItem& item, std::optional<std::vector<std::uint8_t>> image,
                  Size size, Point hot_spot) override {
    qt::start_drag(window_, item, std::move(image), size, hot_spot);
  }

  void close_menu_and_dialog() override {
    menu_.reset();
    dialog_.reset();
    regrab_keyboard();
  }

 private:
  /// A pop-up takes the keyboard while it is open and lets go of it, our grab included, when it
  /// closes.
  void regrab_keyboard() {
    if (keyboard_grabbed_) keyboard_grabbed_ = window_.setKeyboardGrabEnabled(true);
  }

  bool adopt(const gpu::Instance& instance) {
    // Qt keeps one surface for each native window, and destroys it through its instance.
    if (vulkan_) window_.destroy();
    instance_ = {};
    vulkan_ = std::make_unique<QVulkanInstance>();
    vulkan_->setVkInstance(static_cast<VkInstance>(instance.native_handle()));
    vulkan_->setFlags(QVulkanInstance::NoDebugOutputRedirect);
    window_.setVulkanInstance(vulkan_.get());
    if (!vulkan_->create()) return false;
    instance_ = instance;
    return true;
  }

  void fix_size(QSize size) {
    if (resizable_) return;
    window_.setMinimumSize(size);
    window_.setMaximumSize(size);
  }

  void resize(QSize size) {
    fix_size(size);
    window_.resize(size);
  }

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
  std::unique_ptr<QWidget> dialog_;
  std::unique_ptr<QWidget> about_;
  std::unique_ptr<GlobalMenu> global_menu_;
  std::unique_ptr<WaylandPresentation> presentation_;
  Materials materials_{window_};
  bool presentation_asked_ = false;
  std::optional<std::uint64_t> present_number_;

  Cursors cursors_;
  QTimer fade_;
  QElapsedTimer fade_clock_;
  double fade_seconds_ = 0;
  float fade_from_ = 1;
  float fade_to_ = 1;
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

}  // namespace

Display display_of(const QScreen& screen) {
  return {.id = static_cast<std::uint32_t>(qHash(screen.name())),
          .frame = from_qt(screen.geometry()),
          .work_area = from_qt(screen.availableGeometry()),
          .scale = static_cast<float>(screen.devicePixelRatio()),
          .refresh_hz = screen.refreshRate()};
}
std::unique_ptr<Window> make_window(WindowId id, const WindowAttributes& attributes,
                                    EventQueue& queue, X11FrameTicks* ticks) {
  return std::make_unique<QtWindow>(id, attributes, queue, on_wayland() ? nullptr : ticks);
}

}  // namespace weft::platform::qt
