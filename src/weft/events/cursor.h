#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "weft/core/geometry.h"

namespace weft {

/// A custom pointer: an encoded image and the point of it that points.
struct CursorImage {
  std::vector<std::uint8_t> encoded{};
  Vec2 hot_spot{};

  bool operator==(const CursorImage&) const = default;
};

/// The pointer shown over an element.
struct Cursor {
  enum Kind : std::uint8_t {
    Default,
    Pointer,
    Text,
    Grab,
    Grabbing,
    NotAllowed,
    Move,
    ColResize,
    RowResize,
    Crosshair,
    Hidden,
    Image,
  };

  Cursor(Kind standard = Default) : kind(standard) {}
  explicit Cursor(CursorImage custom)
      : kind(Image), image(std::make_shared<const CursorImage>(std::move(custom))) {}

  bool operator==(const Cursor& other) const {
    return kind == other.kind &&
           (image == other.image || (image && other.image && *image == *other.image));
  }

  Kind kind;
  std::shared_ptr<const CursorImage> image;
};

}  // namespace weft
