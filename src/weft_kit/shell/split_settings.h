// What the split view is built from: its side panes as a view call sees them, and its settings,
// which each of its docks reads too.
#pragma once

#include <optional>
#include <string>

#include "weft_kit/builder.h"
#include "weft_kit/shell/pane.h"

namespace weft_kit::shell {

using PaneAccessor = el::Handler<PaneState*()>;

/// A side pane as this view call sees it: `Pane{app.sidebar, &App::sidebar, content}`.
struct Pane {
  PaneState state;
  /// Finds the application's own state, for the handlers to change.
  PaneAccessor accessor;
  El content;
  /// A sidebar gets a button that shows and hides it.
  bool togglable = true;
};

/// Delays and fades are in seconds.
struct PeekConfig {
  /// The top of the zone at the window's edge; by default just below the title bar.
  std::optional<float> edge_top{};
  float edge_delay = 0;
  float toggle_delay = 0;
  float leave_delay = 0;
  std::optional<Spring> spring{};
  float edge_width = 0;
  /// How far beyond the sidebar the pointer may stray before the peek ends.
  float hold_margin = 0;
  /// Replaces the slide under reduced motion.
  float fade = 0;
};

/// A pane of `reference_width` takes the spring's own time, others the square root of their share.
struct SpringScale {
  float reference_width = 0;
  float min_duration = 0;
  float max_duration = 0;
};

struct SplitSettings {
  /// Between the window's own buttons and the toggle.
  float controls_gap = 8;
  /// Before the toggle when the window shows no buttons there.
  float leading_pad = 12;
  float toggle_gap = 8;
  ControlSize toggle_size = ControlSize::Medium;
  /// While the sidebar is shown, the toggle sits at its trailing edge.
  bool toggle_in_sidebar = false;
  /// A dot on the toggle while the sidebar is hidden.
  bool toggle_badge = false;
  float content_pad_leading = 0;
  float content_pad_trailing = 0;
  /// The width that the window's own buttons take.
  float controls_inset = 0;
  /// Around the main card.
  float gutter = 8;
  bool show_toggle = true;
  /// The toolbar lies inside the main card, which has a gutter above it too.
  bool floating = false;
  bool reduced_motion = false;

  /// The kit's `expand_spring` by default.
  std::optional<Spring> spring{};
  std::optional<SpringScale> spring_scale{};
  /// A pane's content is opaque once the pane is open by this fraction.
  std::optional<float> fade_threshold{};
  /// Seconds of cross-fade under reduced motion.
  float reduced_fade = 0;
  std::optional<PeekConfig> peek{};
  std::string toggle_shortcut = "cmd+shift+b";
};

}  // namespace weft_kit::shell
