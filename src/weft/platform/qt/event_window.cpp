#include "weft/platform/qt/event_window.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QInputMethod>
#include <QMimeData>
#include <QVulkanInstance>
#include <QWidget>
#include <bit>
#include <chrono>
#include <cmath>
#include <utility>

#include <vulkan/vulkan.h>

#include "weft/platform/platform.h"
#include "weft/platform/qt/convert.h"
#include "weft/platform/qt/event_queue.h"

namespace weft::platform::qt {
namespace {

/// In the order of preference. TIFF, which few programs read, is written as PNG.
constexpr std::pair<const char*, const char*> kImageTypes[] = {
    {"image/png", "png"},   {"image/jpeg", "jpg"},  {"image/gif", "gif"},
    {"image/webp", "webp"}, {"image/heic", "heic"}, {"image/tiff", "png"}};

/// Empty when the bytes are no TIFF image that the toolkit can read.
QByteArray tiff_to_png(const QByteArray& tiff) {
  const QImage image = QImage::fromData(tiff, "TIFF");
  QByteArray png;
  QBuffer buffer(&png);
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
    return {};
  return png;
}

/// The files first, then one image, as a drag may offer both.
std::vector<DragItem> items_of(const QMimeData& data, bool with_bytes) {
  std::vector<DragItem> items;
  std::optional<QUrl> source;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) {
      if (!source) source = url;
      continue;
    }
    items.push_back({.path = QFile::encodeName(url.toLocalFile()).toStdString()});
  }
  for (const auto& [type, extension] : kImageTypes) {
    if (!data.hasFormat(type)) continue;
    QByteArray bytes;
    if (with_bytes) {
      bytes = data.data(type);
      if (std::string_view(type) == "image/tiff") bytes = tiff_to_png(bytes);
      // An image that cannot be read is left out; the files still drop.
      if (bytes.isEmpty()) break;
    }
    // A URL that is no file says where the image came from, which names it.
    items.push_back({.image_extension = extension,
                     .image_bytes = bytes.toStdString(),
                     .source_url = source ? source->toEncoded().toStdString() : ""});
    break;
  }
  return items;
}

el::Button button_of(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return {el::Button::Primary};
    case Qt::RightButton: return {el::Button::Secondary};
    case Qt::MiddleButton: return {el::Button::Middle};
    case Qt::BackButton: return {el::Button::Back};
    case Qt::ForwardButton: return {el::Button::Forward};
    default: break;
  }
  return {el::Button::Other,
          static_cast<std::uint16_t>(std::countr_zero(static_cast<unsigned>(button)))};
}

el::GesturePhase phase_of(Qt::ScrollPhase phase) {
  if (phase == Qt::ScrollBegin) return el::GesturePhase::Began;
  return phase == Qt::ScrollEnd ? el::GesturePhase::Ended : el::GesturePhase::Changed;
}

std::optional<Ime::Cursor> preedit_cursor(const QInputMethodEvent& event) {
  for (const QInputMethodEvent::Attribute& attribute : event.attributes()) {
    if (attribute.type != QInputMethodEvent::Cursor || attribute.length == 0) continue;
    const auto offset =
        static_cast<std::size_t>(event.preeditString().left(attribute.start).toUtf8().size());
    return Ime::Cursor{offset, offset};
  }
  return std::nullopt;
}

}  // namespace

EventWindow::EventWindow(WindowId id, EventQueue& queue) : id_(id), queue_(queue) {
  setSurfaceType(QSurface::VulkanSurface);
  connect(this, &QWindow::screenChanged, this, [this] { resized(); });
  unpresented_.setSingleShot(true);
  unpresented_.setTimerType(Qt::PreciseTimer);
  connect(&unpresented_, &QTimer::timeout, this, [this] {
    if (update_ticks_) requestUpdate();
  });
}

void EventWindow::set_update_ticks(bool on, double period) {
  if (period > 0 && std::isfinite(period)) tick_period_ = period;
  update_ticks_ = on;
  if (on) {
    requestUpdate();
  } else {
    unpresented_.stop();
  }
}

void EventWindow::about_to_present(QVulkanInstance& vulkan) {
  vulkan.presentAboutToBeQueued(this);
  if (!update_ticks_) return;
  unpresented_.stop();
  // Delivered when the compositor calls back for the frame that this present commits.
  requestUpdate();
}

void EventWindow::update_requested() {
  if (!update_ticks_) return;
  // The callback comes as the compositor shows a frame: the next is seen a refresh later.
  const double now = monotonic_seconds();
  push(event::FrameTick{now + tick_period_, tick_period_});
  unpresented_.start(std::chrono::milliseconds(std::lround(tick_period_ * 1000)));
}

void EventWindow::push(Event::What what, quint64 timestamp) {
  queue_.push(id_, std::move(what), timestamp);
}

bool EventWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Expose: exposed(); break;
    case QEvent::UpdateRequest: update_requested(); break;
    case QEvent::Resize: resized(); break;
    case QEvent::Move: push(event::Moved{}); break;
    case QEvent::WindowStateChange: {
      // The desktop's title bar comes and goes with full screen.
      const bool full_screen = windowStates().testFlag(Qt::WindowFullScreen);
      if (std::exchange(full_screen_, full_screen) != full_screen) push(event::TitlebarChanged{});
      return QWindow::event(event);
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      keys_.reset();
      push(event::Focused{event->type() == QEvent::FocusIn});
      break;
    case QEvent::Close:
      // Qt would destroy the window under its swapchain.
      event->ignore();
      push(event::CloseRequested{});
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: key(*static_cast<QKeyEvent*>(event)); break;
    case QEvent::InputMethod: input_method(*static_cast<QInputMethodEvent*>(event)); break;
    case QEvent::InputMethodQuery: answer(*static_cast<QInputMethodQueryEvent*>(event)); break;
    case QEvent::Enter:
    case QEvent::MouseMove: {
      const auto& move = *static_cast<QSinglePointEvent*>(event);
      const auto held =
          event->type() == QEvent::Enter ? QGuiApplication::keyboardModifiers() : move.modifiers();
      push(event::PointerMoved{from_qt(move.position()), map_modifiers(held),
                               event->type() == QEvent::Enter},
           move.timestamp());
      break;
    }
    case QEvent::Leave: push(event::PointerLeft{}); break;
    // A double click is not among these: Qt sends it on top of the second press.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: button(*static_cast<QMouseEvent*>(event)); break;
    case QEvent::Wheel: wheel(*static_cast<QWheelEvent*>(event)); break;
    case QEvent::NativeGesture: gesture(*static_cast<QNativeGestureEvent*>(event)); break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: drag(*static_cast<QDropEvent*>(event)); break;
    case QEvent::DragLeave: end_drag(); break;
    default: return QWindow::event(event);
  }
  return true;
}

QAccessibleInterface* EventWindow::accessibleRoot() const {
  return QAccessible::queryAccessibleInterface(const_cast<EventWindow*>(this));
}

void EventWindow::exposed() {
  if (std::exchange(in_sight_, isExposed()) != isExposed()) push(event::Occluded{!in_sight_});
  if (in_sight_) push(event::Damaged{});
}

void EventWindow::resized() {
  push(event::Resized{from_qt(size()), static_cast<float>(devicePixelRatio())});
}

void EventWindow::key(QKeyEvent& event) {
  // The keyboard stays with the window under a menu; only Qt's own windows pass it on.
  if (QWidget* menu = QApplication::activePopupWidget()) {
    QCoreApplication::sendEvent(menu, &event);
    if (event.type() == QEvent::KeyPress) return;
  }
  if (auto mapped = keys_.map(event)) push(std::move(*mapped), event.timestamp());
}

void EventWindow::input_method(const QInputMethodEvent& event) {
  const QString& commit = event.commitString();
  const QString& preedit = event.preeditString();
  if (!discarded_.isEmpty()) {
    // Asked to reset, some input methods commit what they were composing, which was thrown away
    // and must not reach the field that has the focus now.
    if (commit.isEmpty() && preedit.isEmpty()) return;
    const bool flushed = preedit.isEmpty() && commit == std::exchange(discarded_, {});
    if (flushed) return;
  }
  preedit_ = preedit;

  const QByteArray committed = commit.toUtf8();
  if (text_input_.mode == TextInput::Mode::Secret) {
    if (!committed.isEmpty()) push(event::Key{.key = Key::typed(view_of(committed))});
    return;
  }
  if (!committed.isEmpty()) push(event::Ime{Ime::commit(view_of(committed))});
  if (committed.isEmpty() || !preedit.isEmpty()) {
    push(event::Ime{Ime::preedit(view_of(preedit.toUtf8()), preedit_cursor(event))});
  }
}

void EventWindow::answer(QInputMethodQueryEvent& query) const {
  // Input methods stand aside for hidden text, while Qt's compose tables go on working.
  constexpr Qt::InputMethodHints kSecret =
      Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
  const bool secret = text_input_.mode == TextInput::Mode::Secret;
  query.setValue(Qt::ImEnabled, text_input_.mode != TextInput::Mode::Off);
  query.setValue(Qt::ImHints, (secret ? kSecret : Qt::ImhNone).toInt());
  query.setValue(Qt::ImCursorRectangle, to_qt(text_input_.caret));
  query.accept();
}

void EventWindow::set_text_input(const TextInput& input, bool restart) {
  restart |= std::exchange(text_input_, input).mode != input.mode;
  if (restart) {
    keys_.reset();
    discarded_ = std::exchange(preedit_, {});
  }
  if (QGuiApplication::focusWindow() != this) return;
  if (restart) QGuiApplication::inputMethod()->reset();
  QGuiApplication::inputMethod()->update(restart ? Qt::ImQueryAll : Qt::ImCursorRectangle);
}

void EventWindow::button(const QMouseEvent& event) {
  const bool pressed = event.type() == QEvent::MouseButtonPress;
  if (pressed && QApplication::activePopupWidget()) {
    // Where menus cannot grab the pointer, this is the click outside that dismisses them.
    while (QWidget* menu = QApplication::activePopupWidget()) {
      if (!menu->close()) break;
    }
    return;
  }
  push(event::Button{from_qt(event.position()), button_of(event.button()), pressed,
                     map_modifiers(event.modifiers())},
       event.timestamp());
}

void EventWindow::wheel(const QWheelEvent& event) {
  constexpr float kEighthsOfADegreePerNotch = 120;
  // Without phases, the pixel delta is whatever the driver likes.
  const bool precise = event.phase() != Qt::NoScrollPhase;
  const Vec2 delta = precise ? from_qt(QPointF(event.pixelDelta()))
                             : from_qt(QPointF(event.angleDelta())) / kEighthsOfADegreePerNotch;
  push(event::Wheel{from_qt(event.position()), delta, precise, phase_of(event.phase()),
                    map_modifiers(event.modifiers())},
       event.timestamp());
}

void EventWindow::gesture(const QNativeGestureEvent& event) {
  using Kind = event::Gesture::Kind;
  using enum el::GesturePhase;
  const auto report = [&](Kind kind, el::GesturePhase phase, qreal value) {
    push(event::Gesture{kind, {static_cast<float>(value), from_qt(event.position()), phase}},
         event.timestamp());
  };
  switch (event.gestureType()) {
    case Qt::ZoomNativeGesture:
      return report(Kind::Magnify, std::exchange(magnifying_, true) ? Changed : Began,
                    event.value());
    case Qt::RotateNativeGesture:
      return report(Kind::Rotate, std::exchange(rotating_, true) ? Changed : Began, -event.value());
    case Qt::SmartZoomNativeGesture: return report(Kind::SmartMagnify, Ended, 0);
    case Qt::EndNativeGesture:
      if (std::exchange(magnifying_, false)) report(Kind::Magnify, Ended, 0);
      if (std::exchange(rotating_, false)) report(Kind::Rotate, Ended, 0);
      return;
    default: return;
  }
}

void EventWindow::drag(QDropEvent& event) {
  using Phase = event::Drag::Phase;
  const bool dropped = event.type() == QEvent::Drop;
  const Point point = from_qt(event.position());
  event.ignore();
  // Anything but a copy would let the source delete its files. Our own drags are for others.
  if (!event.possibleActions().testFlag(Qt::CopyAction) || event.source()) return end_drag();

  if (dragging_ && !dropped) {
    push(event::Drag{Phase::Move, point});
  } else {
    std::vector<DragItem> items = items_of(*event.mimeData(), dropped);
    if (items.empty()) return end_drag();
    push(event::Drag{dropped ? Phase::Drop : Phase::Enter, point, std::move(items)});
    dragging_ = !dropped;
  }
  event.setDropAction(Qt::CopyAction);
  event.accept();
}

void EventWindow::end_drag() {
  if (std::exchange(dragging_, false)) push(event::Drag{event::Drag::Phase::Leave});
}

}  // namespace weft::platform::qt
