// A window that Qt makes on its offscreen platform, so no display is needed.

#include "weft/platform/qt/event_window.h"

#include <QBuffer>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include "weft/platform/qt/desktop.h"
#include "weft/platform/qt/event_queue.h"

namespace weft::platform::qt {
namespace {

using ::test::offscreen_application;

// Goes from normal to maximized, to full screen and back to normal; only the two steps that enter
// or leave full screen may report a change, and each of them exactly once.
TEST(EventWindow, SaysTheTitleBarChangedWhenFullScreenComesAndGoes) {
  offscreen_application();
  EventQueue queue;
  EventWindow window(7, queue);
  window.setSurfaceType(QSurface::RasterSurface);
  window.show();
  // Each call takes the events out of the queue, so a count covers only what came since the call
  // before.
  const auto titlebar_changes = [&] {
    int changes = 0;
    for (const Event& event : queue.wait(0.05)) {
      changes += std::holds_alternative<event::TitlebarChanged>(event.what);
    }
    return changes;
  };
  // Empties the queue of what showing the window brought, which would otherwise count towards the
  // first step.
  titlebar_changes();
  window.setWindowStates(Qt::WindowMaximized);
  EXPECT_EQ(titlebar_changes(), 0);
  window.setWindowStates(Qt::WindowFullScreen);
  EXPECT_EQ(titlebar_changes(), 1);
  window.setWindowStates(Qt::WindowNoState);
  EXPECT_EQ(titlebar_changes(), 1);
}

TEST(EventWindow, DropsTheFilesAndTheImageOfOneDragAndATiffImageAsPng) {
  offscreen_application();
  EventQueue queue;
  EventWindow window(8, queue);
  window.setSurfaceType(QSurface::RasterSurface);
  window.show();

  QImage picture(3, 2, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray tiff;
  QBuffer buffer(&tiff);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "TIFF"));
  // The drag carries two URLs and one image, yet two items are expected: the local file by its
  // path, and the image joined with the web address it came from.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/notes.txt"), QUrl("https://example.org/shots/red.tif")});
  data.setData("image/tiff", tiff);

  // The event is delivered before `sendEvent` returns, so the queue can be read right after it.
  // The items are those of the last drag event, or none if no drag was reported.
  const auto dropped = [&](QEvent::Type type) {
    QDropEvent drop(QPointF(10, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier, type);
    QCoreApplication::sendEvent(&window, &drop);
    std::vector<DragItem> items;
    for (const Event& event : queue.wait(0.05)) {
      if (const auto* drag = std::get_if<event::Drag>(&event.what)) items = drag->items;
    }
    return items;
  };
  const std::vector<DragItem> hovered = dropped(QEvent::DragEnter);
  ASSERT_EQ(hovered.size(), 2);
  EXPECT_EQ(hovered[0].path, "/tmp/notes.txt");
  EXPECT_EQ(hovered[1].image_extension, "png");
  // While hovering, the item already tells the format it will have but carries no bytes; those
  // come with the drop.
  EXPECT_EQ(hovered[1].image_bytes, "");

  const std::vector<DragItem> items = dropped(QEvent::Drop);
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].path, "/tmp/notes.txt");
  EXPECT_EQ(items[1].source_url, "https://example.org/shots/red.tif");
  // The TIFF must come out as a PNG with the same 3 by 2 pixels and the same red.
  const QImage written = QImage::fromData(QByteArray::fromStdString(items[1].image_bytes), "PNG");
  EXPECT_EQ(written.size(), QSize(3, 2));
  EXPECT_EQ(written.pixelColor(1, 1), QColor(Qt::red));
}

}  // namespace
}  // namespace weft::platform::qt
