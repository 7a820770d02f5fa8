#pragma once

#include <QCursor>
#include <utility>
#include <vector>

#include "weft/el/cursor.h"

namespace weft::platform::qt {

/// Makes Qt's cursors, and keeps those of the images used last. An image that cannot be shown is
/// reported once, and stands for the arrow.
class Cursors {
 public:
  QCursor get(const Cursor& cursor);

 private:
  /// Oldest first.
  std::vector<std::pair<Cursor, QCursor>> images_;
};

}  // namespace weft::platform::qt
