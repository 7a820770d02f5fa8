// The picture that follows the pointer when an element is dragged to another application: which
// image shows (the item's own, else a snapshot of the element), how large it is in points, read
// from the PNG where the item gives no size, and where it sits under the pointer. The snapshot
// itself is taken by the window's canvas; this only decides what of it the desktop is handed.

#include "weft/window/drag_picture.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "weft/render/png.h"

namespace weft::window {
namespace {

/// Where the drag image shows, in window points. One without a size of its own is as many points
/// wide as it has pixels.
Rect drag_frame(const drag_out::DragImage& image, const runtime::DragOutStart& start) {
  using Placement = drag_out::DragImage::Placement;
  Size size = image.size.value_or(Size{});
  if (!image.size) {
    const std::string_view png(reinterpret_cast<const char*>(image.png.data()), image.png.size());
    if (const auto pixels = render::png_size(png)) {
      size = {static_cast<float>(pixels->first), static_cast<float>(pixels->second)};
    }
  }
  switch (image.placement) {
    case Placement::AtPoint: return Rect::at(image.point, size);
    case Placement::AtElement: {
      if (!image.size) size = start.rect.size();
      return Rect::at(start.rect.origin(),
                      {std::max(size.width, 1.0F), std::max(size.height, 1.0F)});
    }
    case Placement::UnderPointer: break;
  }
  return Rect::at(start.pointer - Vec2{size.width / 2, size.height / 2}, size);
}

}  // namespace

DragPicture drag_picture(const runtime::DragOutStart& start,
                         std::optional<drag_out::DragImage> snapshot) {
  const std::optional<drag_out::DragImage> image =
      drag_out::shown_image(start.item, std::move(snapshot));
  if (!image || image->png.empty()) {
    return {std::nullopt, start.visible.size(), start.pointer - start.visible.origin()};
  }
  const Rect frame = drag_frame(*image, start);
  return {image->png, frame.size(), start.pointer - frame.origin()};
}

}  // namespace weft::window
