#pragma once

#include <optional>
#include <string>

#include "weft_kit/builder.h"
#include "weft_kit/shell/pane.h"
#include "weft_kit/shell/toolbar.h"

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

/// The window's shell: a sidebar, the main card with its toolbar, and an inspector.
class SplitView : public Builder<SplitView> {
 public:
  explicit SplitView(El main, SplitSettings settings = {})
      : main_(std::move(main)), settings_(std::move(settings)) {}

  SplitView&& sidebar(Pane pane) { return set(sidebar_, std::move(pane)); }
  SplitView&& inspector(Pane pane) { return set(inspector_, std::move(pane)); }
  SplitView&& toolbar(Toolbar toolbar) { return set(toolbar_, std::move(toolbar)); }

  El build(const Kit& kit);

 private:
  Spring shell_spring(const Kit& kit) const;
  El main_column(const Kit& kit, Spring spring);
  El sidebar_titlebar(Spring spring) const;
  El sidebar_toggle(const Kit& kit, Spring spring) const;
  std::optional<El> peek_zone() const;

  bool sidebar_shown() const { return sidebar_ && sidebar_->state.shown; }
  bool has_toggle() const { return sidebar_ && settings_.show_toggle; }
  /// Where the title bar's own content may begin.
  float title_start() const;

  El main_;
  SplitSettings settings_;
  std::optional<Pane> sidebar_;
  std::optional<Pane> inspector_;
  Toolbar toolbar_;
};

}  // namespace weft_kit::shell
