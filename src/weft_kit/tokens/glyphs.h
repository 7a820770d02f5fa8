#pragma once

#include "weft/core/icon.h"

// The kit's own icons.
namespace weft_kit::glyphs {

extern const weft::Icon kCheck, kCheckSmall, kChevronDown, kChevronUp, kCaretRight, kTriangleDown,
    kTriangleRight, kClose, kCopy, kSearch, kLock, kEye, kEyeOff, kCircleX, kDash, kSidebar;

}  // namespace weft_kit::glyphs
