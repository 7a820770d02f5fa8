/*
 * Converts text and geometry between the program's own types and Qt's; floating-point geometry is
 * rounded to Qt's nearest whole units.
 */
#pragma once

#include <QPointF>
#include <QRect>
#include <QString>
#include <string>
#include <string_view>

#include "weft/core/geometry.h"

namespace weft::platform::qt {

inline QString to_qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QPoint to_qt(Point point) {
  return QPointF(point.x, point.y).toPoint();
}
inline QSize to_qt(Size size) {
  return QSizeF(size.width, size.height).toSize();
}
// Origin and size round separately, so the far edge may miss its own rounding: x 0.4 with width
// 0.4 gives 0 and 0, though 0.8 rounds to 1.
inline QRect to_qt(Rect rect) {
  return {to_qt(rect.origin()), to_qt(rect.size())};
}

inline Point from_qt(QPointF point) {
  return {static_cast<float>(point.x()), static_cast<float>(point.y())};
}
inline Size from_qt(QSize size) {
  return {static_cast<float>(size.width()), static_cast<float>(size.height())};
}
inline Rect from_qt(QRect rect) {
  return Rect::at(from_qt(QPointF(rect.topLeft())), from_qt(rect.size()));
}

// Borrows the bytes: the view is valid only while `bytes` lives unchanged.
inline std::string_view view_of(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace weft::platform::qt
