/*
 * Builds a side pane as a curtain whose width springs between 0 and the pane's width, over content
 * that keeps its full width and so does not reflow. A hidden leading pane can also peek: its
 * content then slides out over the main column while the curtain stays at 0. The grip's handlers
 * and those of watch_for_interruptions change the pane's state through its accessor, and the next
 * build reads that state.
 */
#include "weft_kit/shell/dock.h"

#include <cmath>
#include <vector>

namespace weft_kit::shell {
namespace {

using weft::States;
using weft_motion::Anim;
using weft_motion::CubicBezier;
using weft_motion::Tween;

constexpr CubicBezier kEaseIn{0.42f, 0, 1, 1};
constexpr CubicBezier kEaseOut{0, 0, 0.58f, 1};
// In seconds; it sets both the precision of time_to_reach and the width of the bracket that
// fade_below narrows.
constexpr float kSampleStep = 1.0f / 480;

Anim cross_fade(float seconds) {
  return seconds > 0 ? Anim(Tween{seconds, CubicBezier::ease_in_out()}) : Anim();
}

/// The first sample at which the spring has covered this much of its way, or 4 seconds.
float time_to_reach(Spring spring, float progress) {
  // Starting one step in keeps the result above zero, so fade_below can step back from it without
  // going negative.
  float time = kSampleStep;
  while (time < 4 && spring.sample(0, 0, 1, time).value < progress) time += kSampleStep;
  return time;
}

/// Stays opaque until a closing pane is only `threshold` open, then falls in step with it.
Anim fade_below(Spring spring, float threshold) {
  // Closing mirrors opening: a pane is down to 0.25 open when the spring has covered 0.75 of its
  // way.
  float late = time_to_reach(spring, 1 - threshold);
  float early = late - kSampleStep;
  // Bisects between the last sample before the crossing and the first one past it, as a whole step
  // would be too coarse a start for the fade.
  for (int round = 0; round < 24; ++round) {
    const float middle = (early + late) / 2;
    (spring.sample(1, 0, 0, middle).value > threshold ? early : late) = middle;
  }
  Anim fade = Anim(spring).delayed(late);
  // Opacity falls from 1 to 0 while the pane falls from threshold to 0, so its speed is larger by
  // 1 / threshold: at 0.25, a pane closing at 2 per second needs a fade starting at 8. The
  // threshold must be above zero.
  fade.velocity = spring.sample(1, 0, 0, late).velocity / threshold;
  return fade;
}

/// When it goes, which is when the pane hides, the focus moves to the element with that key.
El focus_marker(const char* key, const char* returns_to) {
  return el::row().key(key).size(0, 0).transition({}).focus_return(returns_to);
}

/// The drag carries the width at the press, negated for a pane that was hidden.
void resize(PaneState& pane, el::Drag& drag, float direction, Tx& tx) {
  pane.resizing = drag.phase != el::Phase::Up;
  if (drag.phase == el::Phase::Down) {
    // One number keeps both facts: 240 is a shown pane of that width, -240 a hidden one.
    drag.carry = pane.shown ? pane.width : -pane.width;
  } else if (drag.phase == el::Phase::Move) {
    // The width is worked out from the one at the press, not from the last move, so errors do not
    // add up. For a trailing pane direction is -1: from 300, moving 30 to the left gives 330.
    pane.drag_to(std::abs(drag.carry) + direction * drag.delta.x);
    tx.instant();
  } else if (drag.cancelled) {
    // A cancelled drag restores the width and visibility from the press; a plain release keeps
    // what the last move set.
    pane.set_width(std::abs(drag.carry));
    pane.set_shown(drag.carry > 0);
  }
}

}  // namespace

// peek_ leaves Idle only for a leading pane with a peek configured, which is why code behind
// slides() may dereference settings_.peek. The kit, settings and pane are held by reference and
// must outlive the Dock.
Dock::Dock(const Kit& kit, const SplitSettings& settings, Spring spring, Pane& pane, DockSide side)
    : kit_(kit),
      settings_(settings),
      spring_(spring),
      pane_(pane),
      leading_(side == DockSide::Leading),
      shown_(pane.state.shown),
      peek_(leading_ && settings.peek ? pane.state.peek : PeekState::Idle),
      peek_spring_(settings.peek.value_or(PeekConfig()).spring.value_or(kit.control_spring)) {}

El Dock::build(std::optional<El> titlebar) {
  El curtain = el::row(content(std::move(titlebar)));
  curtain.key(leading_ ? "sidebar-pane" : "inspector-pane").h_full().motion(spring_);
  curtain.w(shown_ ? pane_.state.width : 0);
  // A peeking pane has no width; its content lies over the main column.
  if (peek_ == PeekState::Idle) curtain.clip_soft(0);
  curtain.raise(slides());

  if (shown_ && leading_) curtain.child(focus_marker("pane-open-main", "main-column"));
  if (shown_) curtain.child(focus_marker("pane-open", "sidebar-toggle"));
  if (shown_ && !leading_) curtain.child(focus_marker("pane-open-main", "main-pane"));
  // A pane hidden in the middle of a drag keeps its grip, so the same drag can bring it back.
  if (shown_ || pane_.state.resizing) curtain.child(grip());
  return curtain;
}

El Dock::content(std::optional<El> titlebar) {
  const float width = pane_.state.width;
  El content = el::column().key("pane-content").w(width).h_full();
  content.pl(settings_.content_pad_leading).pr(settings_.content_pad_trailing);
  content.opacity(content_visible() ? 1 : 0).opacity_motion(content_fade());
  // What cannot be seen must not take Tab or Return: it may hold a button that matters.
  content.inert(!shown_ && peek_ != PeekState::Open);

  if (leading_ && settings_.peek) {
    content.pin({.top = 0, .right = 0, .bottom = 0}).motion(spring_).child(peek_surface());
    // Pinned to the right of a curtain of width 0, content 240 wide lies at -240 to 0; the offset
    // of 240 brings it to 0 to 240.
    content.offset(!shown_ && peek_ == PeekState::Open ? width : 0, 0);
    content.offset_motion(slides() ? peek_spring_ : spring_);
  } else {
    content.pin({.left = 0, .top = 0, .bottom = 0});
  }
  El body = el::column(pane_.content.w_full().h_full()).key("pane-body").w_full().grow().min_h(0);
  return content.child(std::move(titlebar)).child(std::move(body));
}

// Call this only with a peek configured, as it reads settings_.peek. The surface is there even
// when no peek is open, at opacity 0, so that it can fade both ways.
El Dock::peek_surface() const {
  const bool open = !shown_ && peek_ == PeekState::Open;
  Anim fade = peek_ == PeekState::Pinned ? spring_ : peek_spring_;
  if (settings_.reduced_motion && settings_.peek->fade > 0) fade = cross_fade(settings_.peek->fade);

  El surface = el::row().key("pane-surface").cover().fill(kit_.palette.bg_deep);
  surface.motion(Spring::instant()).opacity(open ? 1 : 0).opacity_motion(fade);
  // While transparent, the surface is not made a target for the pointer.
  if (open) surface.hit();
  return shadows(kit_, std::move(surface), kit_.elevation.floating);
}

El Dock::grip() const {
  El grip = el::row().key(leading_ ? "sidebar-grip" : "inspector-grip").role("separator");
  grip.label(leading_ ? "Resize sidebar" : "Resize inspector").w(6);
  grip.pin(leading_ ? el::Insets{.top = 0, .right = 0, .bottom = 0}
                    : el::Insets{.left = 0, .top = 0, .bottom = 0});
  grip.cursor(weft::Cursor::ColResize).opacity(0.02f).transition({});

  const float direction = leading_ ? 1 : -1;
  // The handlers outlive this Dock, so they capture the accessor and look the pane up when they
  // run.
  grip.on_drag([pane = pane_.accessor, direction](States states, el::Drag& drag, Tx& tx) {
    resize(*pane(states), drag, direction, tx);
  });
  return grip.on_double_press(
      [pane = pane_.accessor](States states) { pane(states)->reset_width(); });
}

bool Dock::content_visible() const {
  if (shown_ || peek_ == PeekState::Open) return true;
  // A leaving peek stays opaque so that it can be seen sliding out; with reduced motion it fades
  // instead.
  return peek_ == PeekState::Leaving && !settings_.reduced_motion;
}

Anim Dock::content_fade() const {
  // Peeking is tested first, because it has its own fade setting and, with full motion, moves
  // without fading.
  if (!shown_ && slides()) {
    return settings_.reduced_motion ? cross_fade(settings_.peek->fade) : Anim();
  }
  if (settings_.reduced_motion) return cross_fade(settings_.reduced_fade);
  return shown_ ? fade_in() : fade_out();
}

Anim Dock::fade_in() const {
  // Without a threshold the fade takes half the spring's duration, 0.2 for 0.4; with one it ends
  // when the pane is that far open.
  if (!settings_.fade_threshold) return Tween{spring_.duration / 2, kEaseOut};
  return Tween{time_to_reach(spring_, *settings_.fade_threshold), kEaseIn};
}

Anim Dock::fade_out() const {
  // Unset and 0 both lead to the short tween, which keeps fade_below from dividing by zero.
  const float threshold = settings_.fade_threshold.value_or(0);
  return threshold > 0 ? fade_below(spring_, threshold) : Tween{0.35f * spring_.duration, kEaseIn};
}

void watch_for_interruptions(El& shell, const std::optional<Pane>& sidebar,
                             const std::optional<Pane>& inspector) {
  std::vector<PaneAccessor> panes;
  // An absent pane is skipped, as is one that is neither being resized nor peeking.
  for (const std::optional<Pane>* pane : {&sidebar, &inspector}) {
    if (*pane && ((*pane)->state.resizing || (*pane)->state.is_peeking())) {
      panes.push_back((*pane)->accessor);
    }
  }
  if (panes.empty()) return;

  shell.on_pointer_move([panes](States states, const el::PointerEvent&, Tx& tx) {
    bool changed = false;
    // The |= does not short-circuit, so the flag is cleared on every pane in the list. A peek is
    // left alone here.
    for (const PaneAccessor& pane : panes) changed |= std::exchange(pane(states)->resizing, false);
    // Pointer moves come often, so one that cleared nothing is reported as no change.
    if (!changed) tx.unchanged();
  });
  shell.on_window_focus([panes](States states, bool focused) {
    if (focused) return;
    for (const PaneAccessor& pane : panes) {
      pane(states)->resizing = false;
      pane(states)->end_peek();
    }
  });
}

}  // namespace weft_kit::shell
