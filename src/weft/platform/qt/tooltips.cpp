#include "weft/platform/qt/tooltips.h"

#include <QEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWindow>
#include <algorithm>

#include "weft/platform/qt/convert.h"

namespace weft::platform::qt {
namespace {

/// How long the pointer rests before a text shows: the toolkit's own wait.
constexpr int kRestMs = 700;

}  // namespace

Tooltips::Tooltips(QWindow& window) : window_(window) {
  rest_.setSingleShot(true);
  rest_.setInterval(kRestMs);
  connect(&rest_, &QTimer::timeout, this, [this] { show_due(); });
  window_.installEventFilter(this);
}

Tooltips::~Tooltips() {
  window_.removeEventFilter(this);
  hide();
}

TooltipTag Tooltips::add(Rect area, const std::string& text) {
  const TooltipTag tag = ++last_tag_;
  tips_.emplace(tag, Tip{area, to_qt(text)});
  return tag;
}

void Tooltips::remove(TooltipTag tag) {
  if (tips_.erase(tag) == 0) return;
  if (under_ == tag) hide();
}

bool Tooltips::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove: moved(static_cast<QSinglePointEvent*>(event)->position()); break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::FocusOut:
    case QEvent::Hide: hide(); break;
    default: break;
  }
  // The window handles every event as if nobody looked.
  return false;
}

void Tooltips::moved(QPointF point) {
  pointer_ = point;
  const Point at = from_qt(point);
  // The last one added lies on top.
  std::optional<TooltipTag> under;
  for (const auto& [tag, tip] : tips_) {
    if (tip.area.contains(at)) under = tag;
  }
  if (under == under_) {
    // A text shows once the pointer has come to rest.
    if (under_ && !shown_) rest_.start();
    return;
  }
  // From one area straight into another, the next text follows at once.
  const bool was_shown = shown_;
  hide();
  under_ = under;
  if (!under_) return;
  if (was_shown) return show_due();
  rest_.start();
}

void Tooltips::show_due() {
  const auto tip = under_ ? tips_.find(*under_) : tips_.end();
  if (tip == tips_.end()) return;
  shown_ = true;
  QToolTip::showText(window_.mapToGlobal(pointer_.toPoint()), tip->second.text);
}

void Tooltips::hide() {
  rest_.stop();
  under_.reset();
  if (!std::exchange(shown_, false)) return;
  QToolTip::hideText();
}

}  // namespace weft::platform::qt
