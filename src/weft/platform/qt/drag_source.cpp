// A drag from one of our windows to another application, as the desktop runs it: the item's files,
// text and picture offered in the types other applications read, the picture that follows the
// pointer, and how the drop ended. The drag's data stays alive a while after it ends, since a drop
// target may ask for it late.

#include "weft/platform/qt/drag_source.h"

#include <QDrag>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "weft/platform/qt/convert.h"
#include "weft/platform/qt/event_window.h"
#include "weft/platform/qt/session.h"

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

void start_drag(EventWindow& window, const drag_out::DragItem& item,
                std::optional<std::vector<std::uint8_t>> image, Size size, Point hot_spot) {
  // A drag whose button came up before it could start would follow the pointer until the next
  // click, wherever that came.
  if (!left_button_down()) {
    window.push(event::DragEnded{drag_out::DragOutcome::Cancelled});
    return;
  }
  // Parented to the window: the drop target may ask for the data after the drag has returned.
  auto* drag = new QDrag(&window);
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
  window.push(event::DragEnded{elsewhere ? outcome_of(action) : drag_out::DragOutcome::Cancelled});
}

}  // namespace weft::platform::qt
