// The Qt window: its surface for Vulkan, its placing, showing and fading, its menus, dialogs and
// drags, and its presentation times, on X11 or Wayland. What the window manager and the compositor
// are asked for lies in the small parts it owns (its frame's input, materials, rounded corners);
// this file keeps what the window does itself.

#include "weft/platform/qt/qt_window.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

// Qt's headers would leave Vulkan's prototypes out.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVulkanInstance>
#include <QWidget>

#include <vulkan/vulkan.h>

#include "weft/platform/qt/convert.h"
#include "weft/platform/qt/drag_source.h"
#include "weft/platform/qt/global_menu.h"
#include "weft/platform/qt/popups.h"
#include "weft/platform/qt/portal_file_chooser.h"
#include "weft/platform/qt/session.h"
#include "weft/platform/qt/wayland_presentation.h"
#include "weft/platform/qt/window_manager.h"
#include "weft/platform/qt/x11_frame_ticks.h"

namespace weft::platform::qt {
namespace {

/// How long a window manager has to give an iconified panel back before it is mapped again.
constexpr int kRestorePatienceMs = 2000;

Qt::WindowFlags flags_of(const WindowAttributes& attributes) {
  Qt::WindowFlags flags = attributes.in_task_bar ? Qt::Window : Qt::Tool;
  flags.setFlag(Qt::FramelessWindowHint, attributes.borderless);
  flags.setFlag(Qt::WindowStaysOnTopHint, attributes.stacking == Stacking::Above);
  flags.setFlag(Qt::WindowStaysOnBottomHint, attributes.stacking == Stacking::Below);
  flags.setFlag(Qt::WindowTransparentForInput, attributes.click_through);
  // A panel appears without the focus (`show` asks for none), and takes it when clicked, so that
  // its fields can be typed in. It has no minimize, which its Motif hints tell the window manager.
  if (attributes.panel) {
    flags |= Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
             Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    flags.setFlag(Qt::WindowMinimizeButtonHint, false);
  }
  return flags;
}

}  // namespace

QtWindow::QtWindow(WindowId id, const WindowAttributes& attributes, EventQueue& queue,
                   X11FrameTicks* ticks)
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
  fade_.pace(window_.screen());
  if (drawn_hidden_ && WindowManager(window_).composited()) veil();
  // A window manager that iconifies what offers no minimize (openbox does, when a pager asks) is
  // asked for the panel back at once, which leaves the focus where it is. One that doesn't take
  // that request gets it mapped again, which may give it the focus.
  if (panel_) {
    QObject::connect(&window_, &QWindow::windowStateChanged, &window_, [this](Qt::WindowState) {
      if (!(window_.windowStates() & Qt::WindowMinimized)) return;
      WindowManager(window_).restore();
      QTimer::singleShot(kRestorePatienceMs, &window_, [this] {
        if (shown_ && (window_.windowStates() & Qt::WindowMinimized) &&
            WindowManager(window_).iconic()) {
          window_.setWindowStates(window_.windowStates() & ~Qt::WindowMinimized);
        }
      });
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

QtWindow::~QtWindow() {
  if (ticks_) ticks_->forget(id());
}

WindowId QtWindow::id() const {
  return window_.id();
}

std::uint32_t QtWindow::number() const {
  return on_wayland() ? 0 : static_cast<std::uint32_t>(window_.winId());
}

std::expected<gpu::Surface, std::string> QtWindow::create_surface(const gpu::Instance& instance) {
  if (instance != instance_ && !adopt(instance)) {
    return std::unexpected("the window system cannot use Vulkan");
  }
  window_.create();
  const VkSurfaceKHR surface = QVulkanInstance::surfaceForWindow(&window_);
  if (!surface) return std::unexpected("the window has no Vulkan surface");
  return gpu::Surface::adopt(instance, reinterpret_cast<std::uint64_t>(surface));
}

Rect QtWindow::frame() const {
  return from_qt(window_.geometry());
}

Edges QtWindow::decoration() const {
  const QMarginsF margins = window_.frameMargins();
  return {static_cast<float>(margins.top()), static_cast<float>(margins.right()),
          static_cast<float>(margins.bottom()), static_cast<float>(margins.left())};
}

float QtWindow::scale() const {
  return static_cast<float>(window_.devicePixelRatio());
}

Display QtWindow::display() const {
  return window_.screen() ? display_of(*window_.screen()) : Display{};
}

TitlebarMetrics QtWindow::titlebar() const {
  return {};
}

void QtWindow::set_frame(Rect content) {
  const QRect wanted = to_qt(content);
  // Giving a position, even the present one, takes the window's placing from its manager.
  if (wanted.topLeft() == window_.position()) return resize(wanted.size());
  fix_size(wanted.size());
  window_.setGeometry(wanted);
}

void QtWindow::show(bool take_focus) {
  shown_ = true;
  window_.setProperty("_q_showWithoutActivating", !take_focus);
  if (veiled_) return unveil(take_focus);
  if (!hidden_by_opacity()) map();
}

void QtWindow::hide() {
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

void QtWindow::set_opacity(float alpha, double seconds) {
  fade_.stop();
  alpha = std::clamp(alpha, 0.0F, 1.0F);
  if (seconds <= 0 || alpha == opacity_) return apply_opacity(alpha);
  fade_.start(opacity_, alpha, seconds);
}

void QtWindow::set_click_through(bool on) {
  click_through_ = on;
  if (!veiled_) pass_input(on);
}

void QtWindow::pass_input(bool on) {
  Qt::WindowFlags flags = window_.flags();
  if (flags.testFlag(Qt::WindowTransparentForInput) == on) return;
  flags.setFlag(Qt::WindowTransparentForInput, on);
  window_.setFlags(flags);
  frame_input_.set_through(on);
}

void QtWindow::veil() {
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

void QtWindow::unveil(bool take_focus) {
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

void QtWindow::map() {
  window_.setVisible(true);
  WindowManager manager(window_);
  if (panel_) {
    manager.set_states(true, "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_PAGER");
    manager.set_states(true, "_NET_WM_STATE_STICKY");
    manager.on_every_desktop();
  }
  if (!in_task_bar_) manager.set_states(true, "_NET_WM_STATE_SKIP_TASKBAR");
}

void QtWindow::unmap() {
  // Unmapping ends a grab in any case; this keeps our record true.
  set_secure_input(false);
  window_.hide();
}

bool QtWindow::hidden_by_opacity() const {
  return opacity_ == 0 && !on_wayland() && !WindowManager(window_).composited();
}

void QtWindow::apply_opacity(float alpha) {
  opacity_ = alpha;
  if (!veiled_) window_.setOpacity(alpha);
  if (!shown_) return;
  const bool hidden = hidden_by_opacity();
  if (hidden && window_.isVisible()) unmap();
  if (!hidden && !window_.isVisible()) map();
}

void QtWindow::focus() {
  window_.setWindowStates(window_.windowStates() & ~Qt::WindowMinimized);
  window_.raise();
  window_.requestActivate();
}

void QtWindow::minimize() {
  window_.setWindowStates(window_.windowStates() | Qt::WindowMinimized);
}

void QtWindow::toggle_maximized() {
  window_.setWindowStates(window_.windowStates() ^ Qt::WindowMaximized);
}

void QtWindow::start_move() {
  window_.startSystemMove();
}

void QtWindow::set_title(const std::string& title) {
  window_.setTitle(to_qt(title));
}

void QtWindow::set_in_task_bar(bool shown) {
  in_task_bar_ = shown;
  if (window_.isVisible()) WindowManager(window_).set_states(!shown, "_NET_WM_STATE_SKIP_TASKBAR");
}

void QtWindow::set_stacking(Stacking stacking) {
  if (panel_) return;
  Qt::WindowFlags flags = window_.flags();
  flags.setFlag(Qt::WindowStaysOnTopHint, stacking == Stacking::Above);
  flags.setFlag(Qt::WindowStaysOnBottomHint, stacking == Stacking::Below);
  window_.setFlags(flags);
}

bool QtWindow::set_global_menu(const popup_menu::PopupMenu& menu, std::uint64_t version) {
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

void QtWindow::show_about(const std::string& name) {
  about_ = show_about_box(window_, name);
}

bool QtWindow::wants_access_tree() const {
  return Accessibility::wanted();
}

void QtWindow::set_access_tree(const access::Tree& tree) {
  accessibility_.set_tree(tree);
}

bool QtWindow::has_frame_ticks() const {
  return ticks_ != nullptr || on_wayland();
}

void QtWindow::set_frame_ticks(bool on) {
  const QScreen* screen = window_.screen();
  const double hertz = screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
  if (!ticks_) return window_.set_update_ticks(on, 1 / hertz);
  ticks_->set_ticking(id(), static_cast<std::uint32_t>(window_.winId()), on, 1 / hertz);
}

void QtWindow::about_to_present() {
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

std::optional<std::uint64_t> QtWindow::present_number() const {
  return present_number_;
}

std::vector<PresentedAt> QtWindow::take_present_times() {
  if (ticks_) return ticks_->take_presents(id());
  return presentation_ ? presentation_->take() : std::vector<PresentedAt>{};
}

std::vector<PresentedAt> QtWindow::settle_present_times(double patience) {
  if (ticks_) return ticks_->settle_presents(id(), patience);
  return presentation_ ? presentation_->settle(patience) : std::vector<PresentedAt>{};
}

std::optional<TooltipTag> QtWindow::add_tooltip(Rect area, const std::string& text) {
  return tooltips_.add(area, text);
}

void QtWindow::remove_tooltip(TooltipTag tag) {
  tooltips_.remove(tag);
}

std::optional<MaterialView> QtWindow::add_material(MaterialStyle /*style*/) {
  return materials_.add();
}

void QtWindow::set_material_alpha(MaterialView view, float alpha) {
  materials_.set_alpha(view, alpha);
}

void QtWindow::set_material_shape(MaterialView view, Rect frame, float radius,
                                  bool /*continuous*/) {
  materials_.set_shape(view, frame, radius);
}

void QtWindow::remove_material(MaterialView view) {
  materials_.remove(view);
}

void QtWindow::set_cursor(const Cursor& cursor) {
  window_.setCursor(cursors_.get(cursor));
}

void QtWindow::set_text_input(const TextInput& input, bool restart) {
  window_.set_text_input(input, restart);
}

bool QtWindow::set_secure_input(bool on) {
  if (on_wayland()) return on;
  if (on == keyboard_grabbed_) return on;
  keyboard_grabbed_ = window_.setKeyboardGrabEnabled(on) && on;
  return keyboard_grabbed_;
}

void QtWindow::open_menu(const popup_menu::PopupMenu& menu, Point location, float min_width,
                         bool dark) {
  menu_ = show_menu(window_, menu, {location, min_width, dark}, [this](auto id) {
    window_.push(event::MenuClosed{std::move(id)});
    regrab_keyboard();
  });
}

void QtWindow::open_dialog(file_dialog::FileDialogKind kind,
                           const file_dialog::FileDialogOptions& options) {
  // A session without a bus has no portal, and asking for its bus would have one launched.
  const QDBusConnection bus =
      has_session_bus() ? QDBusConnection::sessionBus() : QDBusConnection("no session bus");
  dialog_ = show_file_chooser(bus, window_, kind, options, [this](auto path) {
    window_.push(event::DialogClosed{std::move(path)});
    regrab_keyboard();
    // A finished dialog can leave a pop-up of its own open, such as the completions of a typed
    // path, which would keep the keyboard from the window.
    QTimer::singleShot(0, &window_, [this, finished = dialog_.get()] {
      if (dialog_.get() == finished) dialog_.reset();
    });
  });
}

void QtWindow::start_drag(const drag_out::DragItem& item,
                          std::optional<std::vector<std::uint8_t>> image, Size size,
                          Point hot_spot) {
  qt::start_drag(window_, item, std::move(image), size, hot_spot);
}

void QtWindow::close_menu_and_dialog() {
  menu_.reset();
  dialog_.reset();
  regrab_keyboard();
}

void QtWindow::regrab_keyboard() {
  if (keyboard_grabbed_) keyboard_grabbed_ = window_.setKeyboardGrabEnabled(true);
}

bool QtWindow::adopt(const gpu::Instance& instance) {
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

void QtWindow::fix_size(QSize size) {
  if (resizable_) return;
  window_.setMinimumSize(size);
  window_.setMaximumSize(size);
}

void QtWindow::resize(QSize size) {
  fix_size(size);
  window_.resize(size);
}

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
