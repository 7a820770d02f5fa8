/*
 * Answers two questions about an action of any kind: how it is to be treated, from a table indexed
 * by the variant's alternative, and which element it is aimed at, from whichever path members the
 * alternative has. Neither changes the action.
 */
#include "weft/runtime/host/action.h"

#include <array>

namespace weft::runtime {
namespace {

using enum ActionTraits::Rank;

// Short names keep the table's columns narrow enough to compare by eye.
constexpr bool yes = true;
constexpr bool no = false;

/// In the order of `Action`'s alternatives.
constexpr auto kTraits = std::to_array<ActionTraits>({
    // clang-format off
    // label               rank        routed layout paint-only
    {"",                   None,       no,    no,    yes},  // WindowFocus
    {"key",                Command,    yes,   no,    yes},  // PhysicalKey
    {"",                   None,       no,    no,    no},   // Focus
    {"",                   None,       no,    no,    no},   // HoverFocus
    {"dismiss",            Command,    no,    no,    no},   // Dismiss
    {"on_pointer_move",    Passive,    no,    no,    yes},  // PointerMove
    {"on_hover",           Passive,    no,    no,    yes},  // Hover
    {"on_hover_change",    Passive,    no,    no,    yes},  // HoverChange
    {"",                   None,       no,    no,    yes},  // SelectionChange
    {"",                   None,       no,    no,    no},   // ScrollEnd
    {"",                   None,       no,    no,    no},   // ScrollRemaining
    {"",                   None,       no,    yes,   no},   // VisibleRows
    {"",                   None,       no,    yes,   yes},  // LayoutRect
    {"",                   None,       no,    yes,   no},   // ScreenRect
    {"",                   None,       no,    yes,   yes},  // Drawn
    {"on_press",           Command,    no,    no,    yes},  // Press
    {"on_double_press",    Command,    no,    no,    yes},  // DoublePress
    {"on_link",            Command,    no,    no,    yes},  // Link
    {"on_link_secondary",  Command,    no,    no,    yes},  // LinkSecondary
    {"on_secondary_press", Command,    no,    no,    yes},  // SecondaryPress
    {"on_drag",            Continuous, no,    no,    yes},  // Drag
    {"on_drag_start",      Continuous, no,    no,    yes},  // DragStart
    {"on_drag_end",        Continuous, no,    no,    yes},  // DragEnd
    {"on_drop_files",      Command,    yes,   no,    no},   // Files
    {"key",                Command,    yes,   no,    yes},  // Key
    {"",                   None,       yes,   no,    yes},  // KeyUp
    {"on_wheel",           Continuous, no,    no,    yes},  // Wheel
    {"gesture",            Continuous, no,    no,    yes},  // Gesture
    {"key_edit",           Command,    yes,   no,    no},   // Ime
    {"paste",              Command,    yes,   no,    no},   // Paste
    {"",                   None,       no,    no,    no},   // ClipboardReply
    {"",                   None,       no,    no,    no},   // FileDialog
    {"",                   None,       no,    no,    no},   // InputClick
    {"",                   None,       no,    no,    no},   // Blur
    // clang-format on
});
// Catches a missing or extra row, but not two rows in the wrong order. A new alternative needs its
// row at the same position as in `Action`, or the actions after it take on their neighbours'
// traits.
static_assert(kTraits.size() == std::variant_size_v<Action>);

}  // namespace

ActionTraits traits_of(const Action& action) {
  // A copy, so that the adjustment below leaves the table as it is.
  ActionTraits traits = kTraits[action.index()];
  if (const auto* drawn = std::get_if<action::Drawn>(&action)) {
    // The one trait that depends on the value: the table calls each `Drawn` a layout report, but
    // one whose layout stood still is not.
    traits.layout_report = !drawn->layout_still;
  }
  return traits;
}

// The members are tested at compile time, so a new alternative with a `path` or `targets` needs no
// change here.
KeyPath target_of(const Action& action) {
  return std::visit(
      [](const auto& kind) -> KeyPath {
        // A single path wins over a list of targets.
        if constexpr (requires { kind.path; }) return kind.path;
        if constexpr (requires { kind.targets; }) {
          // Only the first target is given, and an empty list falls through to the empty path.
          if (!kind.targets.empty()) return kind.targets.front();
        }
        // Also the answer for actions that name no element.
        return {};
      },
      action);
}

}  // namespace weft::runtime
