#pragma once

#include "weft/edit/text_edit.h"
#include "weft/playground/widths.h"

namespace weft::playground {

/// The playground chrome's own state: its handlers are written for it, and find it as the second
/// of their states.
struct Controls {
  edit::TextEdit filter{};
  float sidebar_w = widths::kSidebar;
  float side_w = widths::kSide;
  widths::Saver saver{};

  /// Each finite, positive width is clamped to its range and rounded to whole points; any other
  /// leaves its width as it was.
  void set_widths(float sidebar, float side);
  void save_widths() const;
};

}  // namespace weft::playground
