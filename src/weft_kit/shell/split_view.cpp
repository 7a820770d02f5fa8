/*
 * Lays out the window's shell: the sidebar's dock, the main column with its toolbar, and the
 * inspector's dock beside the main card. `build` picks one spring and hands it to the parts, so
 * that they move in step. The peek zone and the sidebar toggle are children of the shell, placed
 * after the split, and the title bars only keep room clear for the toggle. Layout reads the pane
 * states copied for this view call, while handlers reach the application's own state through the
 * accessor; the next build then shows the change.
 */
#include "weft_kit/shell/split_view.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/shell/dock.h"
#include "weft_kit/tokens/glyphs.h"

namespace weft_kit::shell {
namespace {

using weft::States;

constexpr float kToolbarInset = 12;

float top_gutter(const SplitSettings& settings) {
  return settings.floating ? settings.gutter : 0;
}

/// The end of the window's own buttons and their gap; 0 when it has none.
float controls_end(const SplitSettings& settings) {
  return settings.controls_inset > 0 ? settings.controls_inset + settings.controls_gap : 0;
}

// Without window buttons the toggle starts at `leading_pad`, not at 0 plus a gap.
float toggle_start(const SplitSettings& settings) {
  return settings.controls_inset > 0 ? controls_end(settings) : settings.leading_pad;
}

// Acts on entering only. Once the peek is open, the hold zone from `peek_zone` decides when it
// ends.
El&& begins_peek(El&& element, const PaneAccessor& pane, float delay) {
  return element.hover_delays(delay, 0).on_hover_change([pane](States states, bool hovered) {
    if (hovered) pane(states)->begin_peek();
  });
}

El unread_dot(const Kit& kit, float button_side, bool visible) {
  El dot = el::row().key("sidebar-toggle-unread").size(7, 7).radius(3.5f);
  // The dot is 7 wide, so starting 5 before the button's edge lets it overhang by 2, as it does at
  // the top. It is present even when invisible, so that its opacity can fade.
  dot.fill(kit.palette.bg_accent).absolute(button_side - 5, -2).opacity(visible ? 1 : 0);
  return dot.opacity_motion(weft_motion::Tween{0.15f, weft_motion::CubicBezier::ease_in_out()});
}

}  // namespace

El SplitView::build(const Kit& kit) {
  const Spring spring = shell_spring(kit);
  El split = el::row().key("split").w_full().h_full().motion(spring);
  if (sidebar_) {
    Dock dock(kit, settings_, spring, *sidebar_, DockSide::Leading);
    split.child(dock.build(sidebar_titlebar(spring)));
  }
  split.child(main_column(kit, spring));

  El shell = el::row(std::move(split), peek_zone());
  shell.key("shell").w_full().h_full().fill(kit.palette.bg_deep);
  // `has_toggle` implies a sidebar, which makes the dereference valid.
  if (has_toggle() && sidebar_->togglable) shell.child(sidebar_toggle(kit, spring));
  watch_for_interruptions(shell, sidebar_, inspector_);
  return shell;
}

Spring SplitView::shell_spring(const Kit& kit) const {
  const Spring spring = settings_.spring.value_or(kit.expand_spring);
  if (!settings_.spring_scale) return spring;
  const auto [reference_width, shortest, longest] = *settings_.spring_scale;
  // `std::clamp` below needs its bounds in order.
  base::require(shortest <= longest, "a spring scale's minimum exceeds its maximum");
  // Timed by the sidebar where there is one; a negative or unknown width counts as none.
  const std::optional<Pane>& pane = sidebar_ ? sidebar_ : inspector_;
  const float width = pane ? std::fmax(pane->state.width, 0.0f) : 0;
  // With a reference width of 240, a pane of 60 takes half the spring's time, as the root of a
  // quarter is a half. Without a pane the width is 0, and the clamp raises the duration to the
  // shortest allowed.
  const float duration = spring.duration * std::sqrt(width / reference_width);
  return spring.with_duration(std::clamp(duration, shortest, longest));
}

float SplitView::title_start() const {
  const float toggle = icon_button_side(settings_.toggle_size) + settings_.toggle_gap;
  return toggle_start(settings_) + (has_toggle() ? toggle : 0);
}

El SplitView::main_column(const Kit& kit, Spring spring) {
  const float gutter = settings_.gutter;
  // `title_start` counts from the window's edge, but a floating bar lies in a card that begins one
  // gutter further in. A start of 60 with a gutter of 8 becomes 52, and the inset does not fall
  // below 12.
  const float clear_of_toggle =
      settings_.floating ? std::max(title_start() - gutter, kToolbarInset) : title_start();
  // Overwrites any leading inset the caller set on the toolbar. Beside a shown sidebar the bar has
  // no toggle to avoid.
  El bar = toolbar_.leading_inset(sidebar_shown() ? kToolbarInset : clear_of_toggle).build(kit);
  bar.motion(spring);

  El column = el::column().key("main-column").grow().min_w(0).h_full().motion(spring);
  El card = el::column().key("main-pane").grow().min_w(0).min_h(0).motion(spring);
  // The gutter on either side appears only where no shown pane adjoins the card.
  card.ml(sidebar_shown() ? 0 : gutter).mb(gutter);
  card.mr(inspector_ && inspector_->state.shown ? 0 : gutter);
  card.fill(kit.palette.bg_base).border(kit.palette.border_muted);
  card.radius(kit.radii.lg).clip_rounded(kit.radii.lg);
  if (settings_.floating) {
    column.child(el::row().key("titlebar-strip").w_full().h(gutter).titlebar());
  }
  (settings_.floating ? card : column).child(std::move(bar));
  // Added after the bar, which in the floating layout is a child of the same card and must come
  // above the content.
  card.child(main_.grow().min_h(0));

  El row = el::row(std::move(card)).key("main-row").w_full().grow().min_h(0).motion(spring);
  if (inspector_) {
    row.child(Dock(kit, settings_, spring, *inspector_, DockSide::Trailing).build(std::nullopt));
  }
  return column.child(std::move(row));
}

El SplitView::sidebar_titlebar(Spring spring) const {
  const float top = top_gutter(settings_);
  El bar = el::row().key("sidebar-titlebar").titlebar().items_center();
  bar.w_full().h(Toolbar::kHeight + top).pt(top);

  // The toggle stands at the leading end unless the sidebar is shown and holds it at its trailing
  // edge; otherwise only the window's buttons need clearing.
  const bool toggle_leads = has_toggle() && !(sidebar_shown() && settings_.toggle_in_sidebar);
  const float clear = toggle_leads ? title_start() : controls_end(settings_);
  bar.child(el::row()
                .key("sidebar-titlebar-clear")
                .w(std::max(clear - settings_.content_pad_leading, 0.0f))
                .motion(spring));
  // An empty slot as wide as the button, pushed to the end by the spacer. The button itself comes
  // from `sidebar_toggle`.
  if (has_toggle() && settings_.toggle_in_sidebar) {
    bar.child(el::spacer().key("sidebar-spacer"));
    bar.child(
        el::row().key("sidebar-toggle-slot").w(icon_button_side(settings_.toggle_size)).ml(8));
  }
  return bar;
}

El SplitView::sidebar_toggle(const Kit& kit, Spring spring) const {
  const bool shown = sidebar_shown();
  const char* action = shown ? "Hide sidebar" : "Show sidebar";
  El toggle = IconButton(glyphs::kSidebar)
                  .label(action)
                  .help(action)
                  .shortcut(settings_.toggle_shortcut)
                  .size(settings_.toggle_size)
                  .on_press([pane = sidebar_->accessor](States states) { pane(states)->toggle(); })
                  .build(kit);

  const float side = icon_button_side(settings_.toggle_size);
  // In a sidebar of 248 with a trailing pad of 8, a button of 28 starts at 212.
  const float x = shown && settings_.toggle_in_sidebar
                      ? sidebar_->state.width - settings_.content_pad_trailing - side
                      : toggle_start(settings_);
  toggle.key("sidebar-toggle").motion(spring);
  // Centred on the bar's height: a button of 28 sits 10 down, or 18 when floating with a gutter of
  // 8.
  toggle.absolute(x, (Toolbar::kHeight - side) / 2 + top_gutter(settings_));
  if (settings_.toggle_badge) toggle.child(unread_dot(kit, side, !shown));
  if (!settings_.peek || shown) return toggle;
  toggle.raise(sidebar_->state.is_peeking());
  return begins_peek(std::move(toggle), sidebar_->accessor, settings_.peek->toggle_delay);
}

// Gives the strip that the pointer must enter to open a peek or, once it is open, the wider area
// it must leave to end it. There is none without a peek setting or while the sidebar is shown.
std::optional<El> SplitView::peek_zone() const {
  if (!settings_.peek || !sidebar_ || sidebar_shown()) return std::nullopt;
  const PeekConfig& peek = *settings_.peek;
  const PaneState& state = sidebar_->state;
  El zone = el::row().transition({Spring::instant(), Spring::instant()});

  if (state.is_peeking()) {
    zone.key("sidebar-peek-hold").pin({.left = 0, .top = 0, .bottom = 0});
    // Covers the sidebar and its margin: 240 and 20 hold the peek across 260 points.
    zone.w(state.width + peek.hold_margin).hover_delays(0, peek.leave_delay);
    return zone.on_hover_change([pane = sidebar_->accessor](States states, bool hovered) {
      if (!hovered) pane(states)->end_peek();
    });
  }
  // A resize drag can collapse the pane and carry the pointer to the edge, which must not open a
  // peek.
  if (state.resizing) return std::nullopt;
  const float top = peek.edge_top.value_or(Toolbar::kHeight + top_gutter(settings_));
  zone.key("sidebar-peek-edge").pin({.left = 0, .top = top, .bottom = 0});
  return begins_peek(zone.w(peek.edge_width + settings_.gutter), sidebar_->accessor,
                     peek.edge_delay);
}

}  // namespace weft_kit::shell
