// A window that Qt makes on its offscreen platform, so no display is needed.

#include "weft/platform/qt/event_window.h"

#include <QGuiApplication>
#include <array>

#include <gtest/gtest.h>

#include "weft/platform/qt/event_queue.h"

namespace weft::platform::qt {
namespace {

TEST(EventWindow, SaysTheTitleBarChangedWhenFullScreenComesAndGoes) {
  std::array<char*, 3> words{const_cast<char*>("test"), const_cast<char*>("-platform"),
                             const_cast<char*>("offscreen")};
  int count = 3;
  QGuiApplication application(count, words.data());
  EventQueue queue;
  EventWindow window(7, queue);
  window.setSurfaceType(QSurface::RasterSurface);
  window.show();
  const auto titlebar_changes = [&] {
    int changes = 0;
    for (const Event& event : queue.wait(0.05)) {
      changes += std::holds_alternative<event::TitlebarChanged>(event.what);
    }
    return changes;
  };
  titlebar_changes();
  window.setWindowStates(Qt::WindowMaximized);
  EXPECT_EQ(titlebar_changes(), 0);
  window.setWindowStates(Qt::WindowFullScreen);
  EXPECT_EQ(titlebar_changes(), 1);
  window.setWindowStates(Qt::WindowNoState);
  EXPECT_EQ(titlebar_changes(), 1);
}

}  // namespace
}  // namespace weft::platform::qt
