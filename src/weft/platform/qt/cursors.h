#pragma once

#include <QCursor>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "weft/events/cursor.h"

namespace weft::platform::qt {

/// Makes Qt's cursors, and keeps those of the images used last. An image that cannot be shown is
/// reported once, and stands for the arrow.
class Cursors {
 public:
  /// `report` hears why an image stands for the arrow; by default standard error does.
  explicit Cursors(std::function<void(const std::string&)> report = {});

  QCursor get(const Cursor& cursor);

 private:
  std::function<void(const std::string&)> report_;
  /// Oldest first.
  std::vector<std::pair<Cursor, QCursor>> images_;
};

}  // namespace weft::platform::qt
