#pragma once

#include "quillet/state/app.h"
#include "weft/runtime/cx.h"
#include "weft_kit/builder.h"

namespace quillet::views {

namespace el = weft::el;
using el::El;
using el::Tx;
using weft::Color;
using weft::Icon;
using weft::Key;
using weft::KeyEvent;
using weft_kit::Kit;
using weft_kit::Tone;

/// What every view builds with, for the length of one call. Only the kit lives longer, so a row
/// that is built on demand may keep a reference to that.
struct Ui {
  const Kit& kit;
  /// Dialogs and menus go here.
  weft_kit::Overlays& overlays;
  weft::runtime::Cx& cx;
};

}  // namespace quillet::views
