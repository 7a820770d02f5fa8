#pragma once

// What every floating menu is made of.

#include <cstdint>
#include <string>

#include "weft_kit/builder.h"

namespace weft_kit {

enum class MenuPlacement : std::uint8_t {
  AboveCenter,
  AboveStart,
  AboveEnd,
  BelowCenter,
  BelowStart,
  BelowEnd,
  Left,
  Right,
};

/// The invisible layer behind an open menu. Make the menu itself `modal` with the same handler.
El dismissal(std::string key, el::TxHandler close);

/// As high as its content while there is room, and scrolling when there is not.
El fit_scroll(El content);

/// Places a panel beside the element with this key, and fades it out when it goes.
El menu_anchor(const Kit& kit, El panel, std::string key, MenuPlacement placement, float gap);

}  // namespace weft_kit
