#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/drag_out/image.h"
#include "weft/runtime/host/requests.h"

namespace weft::window {

/// What a window hands the desktop to show under the pointer while an element is dragged out.
struct DragPicture {
  /// A PNG; none leaves the picture to the desktop, as a file's icon.
  std::optional<std::vector<std::uint8_t>> png;
  /// In window points: the picture's size, and where in it the pointer holds it.
  Size size{};
  Point hot_spot{};
};

/// The picture for `start`: the item's own image, else `snapshot` of what shows of the element,
/// placed as the item asks. Without either, none, held where the element was pressed.
DragPicture drag_picture(const runtime::DragOutStart& start,
                         std::optional<drag_out::DragImage> snapshot);

}  // namespace weft::window
