// The cursors made of images: the size they are held to, and the few that are kept made.

#include "weft/platform/qt/cursors.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "weft/platform/qt/desktop.h"

namespace weft::platform::qt {
namespace {

Cursor image_cursor(QSize size, const char* format) {
  test::offscreen_application();
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  EXPECT_TRUE(QImageWriter(&out, format).write(image)) << format;
  const QByteArray& bytes = out.data();
  return Cursor(CursorImage{{bytes.begin(), bytes.end()}, {1, 1}});
}

/// Bytes that are no image, told apart by `index`.
Cursor broken(int index) {
  const std::string text = "not an image " + std::to_string(index);
  return Cursor(CursorImage{{text.begin(), text.end()}});
}

TEST(Cursors, RefuseImagesOverTheLimitByTheSizeTheyDecodeTo) {
  test::offscreen_application();
  std::vector<std::string> reports;
  Cursors cursors([&](const std::string& line) { reports.push_back(line); });
  const struct {
    QSize size;
    const char* format;
    const char* refused;
  } cases[] = {
      {{256, 256}, "png", nullptr},
      {{257, 4}, "png", "257×4 px is over the 256 px limit"},
      {{4, 300}, "png", "4×300 px is over the 256 px limit"},
      // Its header tells no size.
      {{512, 512}, "icns", "512×512 px is over the 256 px limit"},
  };
  for (const auto& [size, format, refused] : cases) {
    SCOPED_TRACE(format);
    reports.clear();
    const QCursor made = cursors.get(image_cursor(size, format));
    if (!refused) {
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(made.shape(), Qt::BitmapCursor);
      continue;
    }
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].ends_with(std::string("shows the arrow instead: ") + refused))
        << reports[0];
    EXPECT_EQ(made.shape(), Qt::ArrowCursor);
  }
}

TEST(Cursors, KeepTheLast32ImagesMadeAndReportEachFailureOnce) {
  test::offscreen_application();
  int reports = 0;
  Cursors cursors([&](const std::string&) { ++reports; });
  for (int index = 0; index < 32; ++index) cursors.get(broken(index));
  EXPECT_EQ(reports, 32);
  // The first again is kept, and so becomes the newest.
  cursors.get(broken(0));
  EXPECT_EQ(reports, 32);
  // The 33rd distinct image puts out the oldest, which is now the second.
  cursors.get(broken(32));
  EXPECT_EQ(reports, 33);
  cursors.get(broken(0));
  EXPECT_EQ(reports, 33);
  cursors.get(broken(1));
  EXPECT_EQ(reports, 34);
  // Standard cursors are no images and take no room.
  EXPECT_EQ(cursors.get(Cursor::Hidden).shape(), Qt::BlankCursor);
  EXPECT_EQ(cursors.get(Cursor::Text).shape(), Qt::IBeamCursor);
}

}  // namespace
}  // namespace weft::platform::qt
