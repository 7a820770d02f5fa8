#include "weft/platform/qt/qt_window.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Qt's headers would leave Vulkan's prototypes out.
#include <QAbstractNativeEventFilter>
#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVulkanInstance>
#include <QWidget>

#include <vulkan/vulkan.h>

#include <qpa/qplatformnativeinterface.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "weft/platform/qt/accessibility.h"
#include "weft/platform/qt/convert.h"
#include "weft/platform/qt/cursors.h"
#include "weft/platform/qt/event_window.h"
#include "weft/platform/qt/global_menu.h"
#include "weft/platform/qt/popups.h"
#include "weft/platform/qt/session.h"
#include "weft/platform/qt/tooltips.h"
#include "weft/platform/qt/wayland_blur.h"
#include "weft/platform/qt/wayland_presentation.h"
#include "weft/platform/qt/x11_frame_ticks.h"
#include "weft/platform/qt/x11_live_resize.h"

namespace weft::platform::qt {
namespace {

std::unique_ptr<QMimeData> mime_data_of(const drag_out::DragItem& item) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  QStringList paths;
  for (const std::string& file : item.files) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(file));
    urls << QUrl::fromLocalFile(path);
    paths << path;
  }
  if (!urls.isEmpty()) data->setUrls(urls);
  if (item.text) {
    data->setText(to_qt(*item.text));
  } else if (!paths.isEmpty()) {
    data->setText(paths.join('\n'));
  }
  if (item.png) {
    data->setData("image/png", QByteArray(reinterpret_cast<const char*>(item.png->data()),
                                          static_cast<qsizetype>(item.png->size())));
  }
  return data;
}

Qt::DropActions actions_of(std::uint8_t operations) {
  Qt::DropActions actions;
  actions.setFlag(Qt::CopyAction, operations & drag_out::DragItem::allow_copy);
  actions.setFlag(Qt::MoveAction, operations & drag_out::DragItem::allow_move);
  actions.setFlag(Qt::LinkAction, operations & drag_out::DragItem::allow_link);
  return actions;
}

drag_out::DragOutcome outcome_of(Qt::DropAction action) {
  switch (action) {
    case Qt::CopyAction: return drag_out::DragOutcome::Copied;
    case Qt::MoveAction: return drag_out::DragOutcome::Moved;
    case Qt::LinkAction: return drag_out::DragOutcome::Linked;
    default: return drag_out::DragOutcome::Cancelled;
  }
}

}  // namespace

bool composited(const QScreen* screen) {
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || on_wayland()) return false;
  xcb_connection_t* connection = x11->connection();
  const auto index = screen ? QGuiApplication::screens().indexOf(screen) : 0;
  const std::string name = "_NET_WM_CM_S" + std::to_string(std::max<qsizetype>(index, 0));
  auto* atom = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr);
  auto* owner = atom ? xcb_get_selection_owner_reply(
                           connection, xcb_get_selection_owner(connection, atom->atom), nullptr)
                     : nullptr;
  const bool owned = owner && owner->owner != XCB_NONE;
  std::free(owner);
  std::free(atom);
  return owned;
}

namespace {

xcb_atom_t intern(xcb_connection_t* connection, std::string_view name) {
  auto* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr);
  const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return found;
}

constexpr std::string_view kBlurRegion = "_KDE_NET_WM_BLUR_BEHIND_REGION";

}  // namespace

bool blurs_behind() {
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || on_wayland()) return false;
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t wanted = intern(connection, kBlurRegion);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  auto* reply =
      xcb_list_properties_reply(connection, xcb_list_properties(connection, root), nullptr);
  if (!reply) return false;
  const std::span atoms(xcb_list_properties_atoms(reply),
                        static_cast<std::size_t>(xcb_list_properties_atoms_length(reply)));
  const bool announced = wanted != XCB_ATOM_NONE && std::ranges::find(atoms, wanted) != atoms.end();
  std::free(reply);
  return announced;
}

std::vector<PixelRect> rounded_rows(PixelRect box, std::int32_t radius) {
  std::vector<PixelRect> rows;
  if (box.width <= 0 || box.height <= 0) return rows;
  radius = std::clamp(radius, 0, std::min(box.width, box.height) / 2);
  // The inset of each row of the top corners, from the circle through the row's middle; rows with
  // one inset make one rectangle.
  std::vector<std::pair<std::int32_t, std::int32_t>> bands;  // inset, rows
  for (std::int32_t row = 0; row < radius; ++row) {
    const double dy = radius - row - 0.5;
    const auto inset = static_cast<std::int32_t>(
        std::lround(radius - std::sqrt(static_cast<double>(radius) * radius - dy * dy)));
    if (!bands.empty() && bands.back().first == inset) {
      ++bands.back().second;
    } else {
      bands.emplace_back(inset, 1);
    }
  }
  std::int32_t top = box.y;
  for (const auto& [inset, count] : bands) {
    rows.push_back({box.x + inset, top, box.width - 2 * inset, count});
    top += count;
  }
  rows.push_back({box.x, top, box.width, box.height - 2 * radius});
  top += box.height - 2 * radius;
  for (auto band = bands.rbegin(); band != bands.rend(); ++band) {
    rows.push_back({box.x + band->first, top, box.width - 2 * band->first, band->second});
    top += band->second;
  }
  std::erase_if(rows, [](const PixelRect& row) { return row.width <= 0 || row.height <= 0; });
  return rows;
}

namespace {

/// Asks the window manager, as the desktop's conventions have it, for states of a mapped window.
/// Wayland has no such requests.
class WindowManager {
 public:
  explicit WindowManager(const QWindow& window) : window_(window) {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && !on_wayland()) connection_ = x11->connection();
  }
  ~WindowManager() {
    if (connection_) xcb_flush(connection_);
  }

  /// Two states at a time, as the convention allows.
  void set_states(bool on, const char* first, const char* second = nullptr) {
    ask("_NET_WM_STATE", {on ? 1u : 0u, atom(first), second ? atom(second) : 0, kFromApplication});
  }
  void on_every_desktop() { ask("_NET_WM_DESKTOP", {0xffffffff, kFromApplication, 0, 0}); }
  bool composited() const { return qt::composited(window_.screen()); }

 private:
  static constexpr std::uint32_t kFromApplication = 1;

  /// None without an X server to ask.
  xcb_atom_t atom(const char* name) const {
    if (!connection_) return XCB_ATOM_NONE;
    const auto reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return found;
  }

  void ask(const char* type, std::array<std::uint32_t, 4> data) const {
    if (!connection_) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window_.winId());
    message.type = atom(type);
    std::ranges::copy(data, message.data.data32);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    xcb_send_event(connection_, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
  }

  const QWindow& window_;
  xcb_connection_t* connection_ = nullptr;
};

/// The window that holds `window` among the root's children: the window manager's frame around
/// it, or the window itself where it has none.
xcb_window_t outermost(xcb_connection_t* connection, xcb_window_t window) {
  for (;;) {
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree) return window;
    const xcb_window_t parent = tree->parent;
    const bool top = parent == tree->root || parent == XCB_NONE;
    std::free(tree);
    if (top) return window;
    window = parent;
  }
}

/// A window manager's frame takes the pointer over all the window's area, whatever the window's
/// own input shape says, so a window that lets the pointer through has its frame do so too: with
/// an empty input shape, set again whenever the window is put into another frame.
class FrameInput final : public QAbstractNativeEventFilter {
 public:
  explicit FrameInput(const QWindow& window) : window_(window) {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || on_wayland()) return;
    connection_ = x11->connection();
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~FrameInput() override {
    if (connection_) QCoreApplication::instance()->removeNativeEventFilter(this);
  }
  FrameInput(const FrameInput&) = delete;
  FrameInput& operator=(const FrameInput&) = delete;

  void set_through(bool through) {
    through_ = through;
    apply();
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_REPARENT_NOTIFY) return false;
    const auto* reparented = static_cast<const xcb_reparent_notify_event_t*>(message);
    if (window_.handle() && reparented->window == static_cast<xcb_window_t>(window_.winId())) {
      // The frame it left keeps the shape we gave it, and may be used again.
      frame_ = XCB_NONE;
      apply();
    }
    return false;
  }

 private:
  void apply() {
    // Until it has a native window, nothing frames it.
    if (!connection_ || !window_.handle()) return;
    const auto window = static_cast<xcb_window_t>(window_.winId());
    const xcb_window_t frame = outermost(connection_, window);
    if (frame == window) return;
    if (through_) {
      xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                           XCB_CLIP_ORDERING_UNSORTED, frame, 0, 0, 0, nullptr);
      frame_ = frame;
    } else if (frame_ == frame) {
      // The frame's own input shape again, which was none before ours.
      xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, frame, 0, 0, XCB_NONE);
      frame_ = XCB_NONE;
    }
    xcb_flush(connection_);
  }

  const QWindow& window_;
  xcb_connection_t* connection_ = nullptr;
  /// The frame that we emptied the input shape of.
  xcb_window_t frame_ = XCB_NONE;
  bool through_ = false;
};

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
        corner_radius_(attributes.corner_radius) {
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
    if (corner_radius_) {
      for (const auto changed : {&QWindow::widthChanged, &QWindow::heightChanged}) {
        QObject::connect(&window_, changed, &window_, [this] { shape_corners(); });
      }
      QObject::connect(&window_, &QWindow::windowStateChanged, &window_,
                       [this] { shape_corners(); });
      shape_corners();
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
      if (wayland_blur_) wayland_blur_->forget();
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
    if (blur_scale_ && *blur_scale_ != window_.devicePixelRatio()) update_blur();
    if (corner_radius_ && corners_scale_ != window_.devicePixelRatio()) shape_corners();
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
    if (!blurs_behind() && !WaylandBlur::offered()) return std::nullopt;
    const MaterialView view = ++last_material_;
    materials_[view] = {};
    return view;
  }
  void set_material_alpha(MaterialView view, float alpha) override {
    const auto found = materials_.find(view);
    if (found == materials_.end()) return;
    found->second.shown = alpha > 0;
    update_blur();
  }
  void set_material_shape(MaterialView view, Rect frame, float radius,
                          bool /*continuous*/) override {
    const auto found = materials_.find(view);
    if (found == materials_.end()) return;
    found->second.frame = frame;
    found->second.radius = radius;
    update_blur();
  }
  void remove_material(MaterialView view) override {
    if (materials_.erase(view) > 0) update_blur();
  }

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
    // A drag whose button came up before it could start would follow the pointer until the next
    // click, wherever that came.
    if (!qt::left_button_down()) {
      window_.push(event::DragEnded{drag_out::DragOutcome::Cancelled});
      return;
    }
    // Parented to the window: the drop target may ask for the data after the drag has returned.
    auto* drag = new QDrag(&window_);
    drag->setMimeData(mime_data_of(item).release());
    QPixmap picture;
    if (image) picture.loadFromData(image->data(), static_cast<uint>(image->size()));
    // A snapshot of a high-density window has more pixels than points.
    if (!picture.isNull() && size.width > 0)
      picture.setDevicePixelRatio(picture.width() / size.width);
    if (picture.isNull() && !item.files.empty()) {
      // The first file's own icon, centred on the pointer.
      constexpr int kIconSize = 64;
      const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(item.files.front())));
      picture = QFileIconProvider().icon(file).pixmap(kIconSize, kIconSize);
      hot_spot = {kIconSize / 2.0F, kIconSize / 2.0F};
    }
    if (!picture.isNull()) {
      drag->setPixmap(picture);
      drag->setHotSpot(QPointF(hot_spot.x, hot_spot.y).toPoint());
    }
    const Qt::DropAction action = drag->exec(actions_of(item.operations), Qt::CopyAction);
    // Our own windows refuse it, so a target here means nothing was dropped.
    const bool elsewhere = drag->target() == nullptr;
    QTimer::singleShot(std::chrono::seconds(30), drag, &QObject::deleteLater);
    window_.push(
        event::DragEnded{elsewhere ? outcome_of(action) : drag_out::DragOutcome::Cancelled});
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

  /// The window's bounding shape, of its rows within the rounded corners, on X11; none while it
  /// fills the screen or is maximized, when its corners are square.
  void shape_corners() {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || on_wayland() || !corner_radius_) return;
    xcb_connection_t* connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(window_.winId());
    corners_scale_ = window_.devicePixelRatio();
    const Qt::WindowStates states = window_.windowStates();
    if (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
      xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
    } else {
      const auto pixels = [&](double points) {
        return static_cast<std::int32_t>(std::lround(points * corners_scale_));
      };
      std::vector<xcb_rectangle_t> rectangles;
      for (const PixelRect& row :
           rounded_rows({0, 0, pixels(window_.width()), pixels(window_.height())},
                        pixels(*corner_radius_))) {
        rectangles.push_back({static_cast<std::int16_t>(row.x), static_cast<std::int16_t>(row.y),
                              static_cast<std::uint16_t>(row.width),
                              static_cast<std::uint16_t>(row.height)});
      }
      if (rectangles.empty()) return;
      xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                           XCB_CLIP_ORDERING_YX_BANDED, window, 0, 0,
                           static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
    }
    xcb_flush(connection);
  }

  /// The shown materials' regions as `_KDE_NET_WM_BLUR_BEHIND_REGION`, or none at all when no
  /// material shows, since an empty list would blur behind the whole window.
  void update_blur() {
    if (on_wayland()) return update_wayland_blur();
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return;
    const double scale = window_.devicePixelRatio();
    std::vector<std::uint32_t> values;
    for (const auto& [view, material] : materials_) {
      if (!material.shown) continue;
      const auto at = [&](float points) {
        return static_cast<std::int32_t>(std::lround(points * scale));
      };
      const std::int32_t left = at(material.frame.x);
      const std::int32_t top = at(material.frame.y);
      const PixelRect box{left, top, at(material.frame.x + material.frame.width) - left,
                          at(material.frame.y + material.frame.height) - top};
      for (const PixelRect& row : rounded_rows(box, at(material.radius))) {
        for (const std::int32_t value : {row.x, row.y, row.width, row.height}) {
          values.push_back(static_cast<std::uint32_t>(value));
        }
      }
    }
    xcb_connection_t* connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(window_.winId());
    const xcb_atom_t atom = intern(connection, kBlurRegion);
    if (values.empty()) {
      blur_scale_.reset();
      xcb_delete_property(connection, window, atom);
    } else {
      blur_scale_ = scale;
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_CARDINAL, 32,
                          static_cast<std::uint32_t>(values.size()), values.data());
    }
    xcb_flush(connection);
  }

  /// The shown materials' rows, in points, as the surface's blurred region; a Wayland surface
  /// takes it with its next commit, the frame that shows the materials so.
  void update_wayland_blur() {
    auto* native = QGuiApplication::platformNativeInterface();
    auto* display =
        native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
               : nullptr;
    auto* surface =
        native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window_))
               : nullptr;
    if (!surface) return;
    if (!wayland_blur_) wayland_blur_ = WaylandBlur::open(display);
    if (!wayland_blur_) return;
    std::vector<Rect> rows;
    for (const auto& [view, material] : materials_) {
      if (!material.shown) continue;
      const auto at = [](float points) { return static_cast<std::int32_t>(std::lround(points)); };
      const PixelRect box{at(material.frame.x), at(material.frame.y), at(material.frame.width),
                          at(material.frame.height)};
      for (const PixelRect& row : rounded_rows(box, at(material.radius))) {
        rows.push_back({static_cast<float>(row.x), static_cast<float>(row.y),
                        static_cast<float>(row.width), static_cast<float>(row.height)});
      }
    }
    wayland_blur_->set(surface, rows);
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
  std::unique_ptr<WaylandBlur> wayland_blur_;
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

  struct Material {
    /// In window points.
    Rect frame{};
    float radius = 0;
    bool shown = false;
  };
  std::map<MaterialView, Material> materials_;
  MaterialView last_material_ = 0;
  std::optional<float> corner_radius_;
  double corners_scale_ = 0;
  /// The scale the blurred regions were given in, while there are any.
  std::optional<double> blur_scale_;
};

}  // namespace

Display display_of(const QScreen& screen) {
  return {.id = static_cast<std::uint32_t>(qHash(screen.name())),
          .frame = from_qt(screen.geometry()),
          .work_area = from_qt(screen.availableGeometry()),
          .scale = static_cast<float>(screen.devicePixelRatio()),
          .refresh_hz = screen.refreshRate()};
}

bool left_button_down() {
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || on_wayland()) return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
  xcb_connection_t* connection = x11->connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_query_pointer_reply_t* reply =
      xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
  const bool down = reply && (reply->mask & XCB_BUTTON_MASK_1) != 0;
  std::free(reply);
  return down;
}

std::unique_ptr<Window> make_window(WindowId id, const WindowAttributes& attributes,
                                    EventQueue& queue, X11FrameTicks* ticks) {
  return std::make_unique<QtWindow>(id, attributes, queue, on_wayland() ? nullptr : ticks);
}

}  // namespace weft::platform::qt
