/*
 * Turns the program's cursors into Qt's. A cursor without an image maps straight to a stock shape;
 * one with an image is looked up in a list ordered by last use, and decoded and size-checked only
 * when it isn't there. A failed decode is kept in that list too, as the arrow, so it is neither
 * retried nor reported again until it has been evicted.
 */
#include "weft/platform/qt/cursors.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <expected>
#include <string>

#include <fmt/format.h>

#include "base/number.h"

namespace weft::platform::qt {
namespace {

// Together they keep the cache within 8 MiB.
constexpr int kLongestSide = 256;
// At four bytes a pixel, a 256 × 256 image takes 256 KiB, and 32 of them 8 MiB.
constexpr std::size_t kMostImages = 32;
/// Cursor images are drawn for this scale.
constexpr int kImageScale = 2;

Qt::CursorShape shape_of(Cursor::Kind kind) {
  switch (kind) {
    case Cursor::Pointer: return Qt::PointingHandCursor;
    case Cursor::Text: return Qt::IBeamCursor;
    case Cursor::Grab: return Qt::OpenHandCursor;
    case Cursor::Grabbing: return Qt::ClosedHandCursor;
    case Cursor::NotAllowed: return Qt::ForbiddenCursor;
    case Cursor::Move: return Qt::SizeAllCursor;
    case Cursor::ColResize: return Qt::SplitHCursor;
    case Cursor::RowResize: return Qt::SplitVCursor;
    case Cursor::Crosshair: return Qt::CrossCursor;
    case Cursor::Hidden: return Qt::BlankCursor;
    // `get` asks for a shape only when there is no image, so an `Image` kind that lacks one ends
    // as the arrow.
    case Cursor::Default:
    case Cursor::Image: break;
  }
  return Qt::ArrowCursor;
}

std::expected<QCursor, std::string> decode(const CursorImage& source) {
  QBuffer bytes;
  bytes.setData(reinterpret_cast<const char*>(source.encoded.data()),
                static_cast<int>(source.encoded.size()));
  QImageReader reader(&bytes);
  // A reader that can't tell the size answers (-1, -1), which passes here; the check after
  // decoding then decides.
  const auto too_large = [](QSize size) -> std::expected<void, std::string> {
    if (size.width() <= kLongestSide && size.height() <= kLongestSide) return {};
    return std::unexpected(
        fmt::format("{}×{} px is over the {} px limit", size.width(), size.height(), kLongestSide));
  };
  // The header's size, where it gives one, spares decoding a large image; the decoded size is the
  // one that counts.
  if (const auto header = too_large(reader.size()); !header) return std::unexpected(header.error());
  QImage image = reader.read();
  if (image.isNull()) return std::unexpected(reader.errorString().toStdString());
  if (const auto decoded = too_large(image.size()); !decoded)
    return std::unexpected(decoded.error());

  image.setDevicePixelRatio(kImageScale);
  // Qt takes the hot spot in points, while `pixels` counts the image's own. For 64 pixels at scale
  // 2 the range is 0 to 31, so 40 becomes 31 and -3 becomes 0.
  const auto inside = [](float points, int pixels) {
    return std::clamp(base::saturate_cast<int>(points), 0, (pixels - 1) / kImageScale);
  };
  return QCursor(QPixmap::fromImage(image), inside(source.hot_spot.x, image.width()),
                 inside(source.hot_spot.y, image.height()));
}

}  // namespace

Cursors::Cursors(std::function<void(const std::string&)> report)
    : report_(report ? std::move(report)
                     : [](const std::string& line) { fmt::print(stderr, "{}\n", line); }) {}

QCursor Cursors::get(const Cursor& cursor) {
  if (!cursor.image) return shape_of(cursor.kind);

  const auto known = std::ranges::find(images_, cursor, &std::pair<Cursor, QCursor>::first);
  if (known != images_.end()) {
    // Moves the hit to the back and keeps the others in order: a hit on A turns A, B, C into B, C,
    // A.
    std::rotate(known, known + 1, images_.end());
    return images_.back().second;
  }
  const auto made = decode(*cursor.image);
  if (!made) {
    report_(fmt::format("weft: cursor image ({} bytes) shows the arrow instead: {}",
                        cursor.image->encoded.size(), made.error()));
  }
  // Hits move to the back, so the front is the entry unused for longest. Evicting before the
  // insertion keeps the list from ever exceeding the limit.
  if (images_.size() == kMostImages) images_.erase(images_.begin());
  return images_.emplace_back(cursor, made.value_or(QCursor())).second;
}

}  // namespace weft::platform::qt
