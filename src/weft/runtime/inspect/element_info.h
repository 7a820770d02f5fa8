#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "weft/core/color.h"
#include "weft/core/geometry.h"

namespace weft::runtime {

/// Bits of `ElementInfo::intent`: changes that are meant to happen without motion.
namespace intent {
inline constexpr std::uint32_t position = 1, size = 2, opacity = 4, color = 16;
}

/// One element, link, highlight or flying text as tooling sees it. Rectangles are window points.
/// It never holds secret text.
struct ElementInfo {
  /// A position in the same list.
  std::optional<std::size_t> parent;
  std::string path;
  std::optional<std::string> key;
  std::string_view role;
  std::optional<std::string> label;
  std::optional<std::string> text;
  /// Only while it would be shown.
  std::optional<std::string> help;
  /// The selected part of the text.
  std::optional<std::string> selected;
  std::optional<std::uint32_t> level;
  std::optional<bool> expanded;
  /// Static names; empty when the element gave none.
  std::string_view trace_name;
  std::string_view trace_class;
  std::string_view trace_host;

  /// Where it is shown now.
  Rect rect;
  /// Where layout puts it, unscrolled.
  Rect target;
  /// The part of `rect` inside its ancestors' clips.
  Rect visible;
  /// How far its ancestors' scrolling has moved it.
  Vec2 scroll;
  std::optional<Rect> caret;
  float sticky_shift = 0;

  // As painted, with motion and with what it inherits.
  Color fill;
  std::optional<Color> color;
  float opacity = 1;
  float scale = 1;
  float blur = 0;
  float hover = 0;
  float press = 0;
  std::optional<double> loop_phase;
  /// Written into the per-frame trace: 0.01 for elements, 4 for highlights, 0 for flying text.
  float extra = 0;
  std::uint32_t intent = 0;

  bool focusable = false;
  bool focused = false;
  bool focus_visible = false;
  bool inert = false;
  bool exiting = false;
  /// It, or something that places it, is in motion.
  bool moving = false;
  bool revealing = false;
  bool growing_above = false;
  bool scrolling_above = false;
  /// Something above it is animating its layout, or a flight carries it.
  bool carried = false;
  /// A virtual list that paints nothing itself.
  bool bare_list = false;
  bool drag_out = false;
  /// It has a press handler.
  bool pressable = false;
  bool item_selected = false;
  /// Greyed out: a control that takes no press now.
  bool unavailable = false;
};

}  // namespace weft::runtime
