#pragma once

#include <cstdint>

#include "weft/core/keys.h"

namespace weft_kit::shell {

/// A hidden sidebar slides over the content while the pointer rests at the window's edge.
enum class PeekState : std::uint8_t {
  Idle,
  Open,
  Leaving,
  /// Shown while peeking, so it must not slide in a second time.
  Pinned,
};

/// What the application keeps for one side pane: `PaneState(248).range(200, 420)`.
struct PaneState {
  explicit PaneState(float initial_width);

  /// The same pane with other limits, at the width first asked for.
  [[nodiscard]] PaneState range(float least, float most) const;

  /// Rounds and clamps; ignores what is not finite.
  void set_width(float points);
  void reset_width() { set_width(default_width); }
  /// Follows a resize drag. Below half the minimum the pane collapses, keeping its width.
  void drag_to(float points);
  void set_shown(bool show);
  void toggle() { set_shown(!shown); }

  bool is_peeking() const { return !shown && peek == PeekState::Open; }
  void begin_peek();
  void end_peek();

  bool operator==(const PaneState&) const = default;

  float requested;
  float default_width;
  /// Whole points within the limits; kept while the pane is hidden.
  float width = 160;
  float min = 160;
  float max = 480;
  PeekState peek = PeekState::Idle;
  bool shown = true;
  bool resizing = false;
};

/// Shift+B or Control+S, with the command modifier.
bool is_sidebar_toggle(const weft::KeyEvent& event);

}  // namespace weft_kit::shell
