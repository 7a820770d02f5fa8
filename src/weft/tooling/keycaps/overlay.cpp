/*
 * Draws the caps and ripples with a small runtime of its own, whose state is a Scene. Input calls
 * only record what happened and when. Each call of frame drops what has expired, builds the Scene
 * that should show, stores it if it differs from the current one, and steps the runtime. The view
 * function turns that Scene into elements, whose keys come from the recorded ids, and the
 * transitions fade them in and out.
 */
#include "weft/tooling/keycaps/overlay.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "weft/runtime/host/window_env.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/runtime.h"
#include "weft/text/text_system.h"

namespace weft::tooling::keycaps {
namespace {

using el::El;
using weft_motion::Pose;
using weft_motion::Spring;
using weft_motion::Transition;

// In seconds, and longer than the time within which Keycaps merges, so a cap that can still grow
// has not expired.
constexpr double cap_lifetime = 1.5;
// Time a ripple stays in the Scene; what is seen after that is its exit transition.
constexpr double ripple_lifetime = 0.12;
constexpr std::size_t caps_shown = 3;
constexpr float edge = 24;
constexpr float ripple_size = 28;

/// A neutral grey of OKLab lightness `l`.
constexpr Color grey(float l, float alpha) {
  // For a neutral colour, OKLab lightness is the cube root of linear light, so 0.5 gives 0.125 in
  // each channel.
  return {l * l * l, l * l * l, l * l * l, alpha};
}

constexpr Color white(float alpha) {
  return {1, 1, 1, alpha};
}

constexpr Color black(float alpha) {
  return {0, 0, 0, alpha};
}

struct Look {
  Color fill, border, text, shadow;
};

constexpr Look dark_look{grey(0.22f, 0.96f), white(0.16f), white(1), black(0.4f)};
constexpr Look light_look{grey(0.99f, 0.96f), black(0.12f), grey(0.2f, 1), black(0.18f)};

Spring presence_spring() {
  return Spring::smooth(0.3f, 0.24f);
}

El cap(std::uint64_t id, const std::string& label, bool dark) {
  const Look& look = dark ? dark_look : light_look;
  El text = el::text(label).font({.size = 18, .weight = 600}).color(look.text).single_line();
  // The id stays the same while a cap's text grows or its count rises, so a new label reaches the
  // same element.
  El cap = el::row(std::move(text)).key(fmt::format("cap-{}", id));
  cap.px(12).py(6).radius(9).border(look.border, 1).fill(look.fill).shadow(look.shadow, 4, 14);
  cap.transition({.enter_spring = presence_spring(),
                  .exit_spring = presence_spring(),
                  .enter_pose = Pose{.opacity = 0, .scale = 0.85f, .deep_scale = true},
                  .exit_pose = Pose{.opacity = 0, .scale = 1}});
  return cap;
}

El ripple(const Scene::Click& click) {
  El ring = el::row().key(fmt::format("ripple-{}", click.id));
  // Centres the ring on the press: at (100, 50) its top left corner lies at (86, 36). A radius of
  // half the size makes it a circle.
  ring.absolute(click.at.x - ripple_size / 2, click.at.y - ripple_size / 2)
      .size(ripple_size, ripple_size)
      .radius(ripple_size / 2)
      .fill(grey(0.5f, 0.3f))
      .border(white(0.95f), 2)
      .shadow(black(0.55f), 0, 6);
  ring.transition({.enter_spring = presence_spring(),
                   .exit_spring = presence_spring(),
                   .enter_pose = Pose{.opacity = 0, .scale = 0.4f, .deep_scale = true},
                   .exit_pose = Pose{.opacity = 0, .scale = 2.2f, .deep_scale = true}});
  return ring;
}

// Caps are added oldest first, so the newest is the lowest in the column at every corner.
El cap_column(const Scene& scene) {
  El column = el::column().key("caps").gap(8);
  for (const Scene::Key& key : scene.keys) column.child(cap(key.id, key.label, scene.dark));
  const bool top = scene.corner == Corner::TopLeft || scene.corner == Corner::Top ||
                   scene.corner == Corner::TopRight;
  // Just one of the two vertical insets is set, which leaves the column's height to its contents.
  el::Insets insets{.top = top ? std::optional(edge) : std::nullopt,
                    .bottom = top ? std::nullopt : std::optional(edge)};
  switch (scene.corner) {
    case Corner::BottomLeft:
    case Corner::TopLeft:
      insets.left = edge;
      column.items_start();
      break;
    case Corner::BottomRight:
    case Corner::TopRight:
      insets.right = edge;
      column.items_end();
      break;
    case Corner::Bottom:
    case Corner::Top:
      // Pinned to both sides, so that centring the items centres them in the window.
      insets.left = insets.right = 0;
      column.items_center();
      break;
  }
  return column.pin(insets);
}

// Passes on the three values that the overlay needs for drawing; all other fields keep their
// defaults.
runtime::WindowSetup env_of(const runtime::WindowSetup& window) {
  return {.viewport = window.viewport, .scale = window.scale, .blend_srgb = window.blend_srgb};
}

}  // namespace

El view(const Scene& scene) {
  El root = el::column().key("keycaps").w_full().h_full();
  root.child(cap_column(scene));
  for (const Scene::Click& click : scene.clicks) root.child(ripple(click));
  return root;
}

Overlay::Overlay(const app::Description& application, std::optional<Corner> corner, KeysTheme theme,
                 bool pointer, const runtime::WindowSetup& window)
    : theme_(theme) {
  // The corner is fixed here for good. Without one, the default does no harm, as caps_ stays empty
  // and no cap is ever shown.
  Scene scene{.corner = corner.value_or(Corner::BottomLeft)};
  runtime_ = std::make_unique<runtime::Runtime>(
      runtime::Application::of(std::move(scene), runtime::View(&view)), env_of(window),
      runtime::Settings{}, text::TextSystem::for_window(application.fonts, application.families));
  // An empty optional switches that half off: the input calls then record nothing, and frame skips
  // it.
  if (corner) caps_.emplace();
  if (pointer) ripples_.emplace();
}

// Some events have no label, such as the release of a modifier, and those leave the caps alone.
void Overlay::key(const KeyEvent& event, double time, bool secret) {
  if (!caps_) return;
  if (auto label = key_label(event, secret))
    caps_->push(std::move(label->text), label->typed, time);
}

void Overlay::chord(const shortcuts::Shortcut& shortcut, double time) {
  if (caps_) caps_->push(chord_label(shortcut), false, time);
}

void Overlay::physical(const PhysicalInput& input, double time) {
  // Releases are ignored, so one press and release of a key makes one cap.
  if (input.kind != PhysicalInput::Kind::Key || !input.pressed) return;
  if (const auto chord = shortcuts::Shortcut::from_physical_key(input.code, input.modifiers))
    this->chord(*chord, time);
}

void Overlay::press(Point at, double time) {
  // A new id for each press gives two presses at one point separate ripples.
  if (ripples_) ripples_->push_back({next_ripple_++, at, time});
}

// `now` has to be on the same clock as the times given with the input, since ages are their
// difference. The resize comes first and the Scene next, so that the step at the end sees both.
runtime::Runtime& Overlay::frame(bool dark, double now, double interval,
                                 const runtime::WindowSetup& window) {
  const runtime::WindowEnv& own = weft::runtime::part<weft::runtime::WindowEnv>(*runtime_);
  if (own.viewport() != window.viewport || own.scale() != window.scale)
    runtime_->handle(runtime::host_event::Resized{window.viewport, window.scale,
                                                  runtime::host_event::Resize::Chosen});
  // Auto follows the application's background; the other themes ignore `dark`.
  Scene shown{.dark = theme_ == KeysTheme::Auto ? dark : theme_ == KeysTheme::Dark};
  if (caps_) {
    caps_->expire(now, cap_lifetime);
    const auto& caps = caps_->caps();
    // Starts at the newest three: of 5 caps at index 2, of 2 caps at index 0. Taking the smaller
    // count first keeps the unsigned subtraction from wrapping.
    for (std::size_t i = caps.size() - std::min(caps.size(), caps_shown); i < caps.size(); ++i)
      shown.keys.push_back({caps[i].id, caps[i].label()});
  }
  if (ripples_) {
    std::erase_if(*ripples_,
                  [&](const Ripple& ripple) { return now - ripple.time >= ripple_lifetime; });
    for (const Ripple& ripple : *ripples_) shown.clicks.push_back({ripple.id, ripple.at});
  }
  const Scene& current = runtime_->state<Scene>();
  // The corner is neither compared nor copied, because `shown` holds only the default one;
  // assigning the whole Scene would move the caps to the bottom left.
  if (shown.keys != current.keys || shown.clicks != current.clicks || shown.dark != current.dark) {
    runtime_->update([&](Scene& scene) {
      scene.keys = std::move(shown.keys);
      scene.clicks = std::move(shown.clicks);
      scene.dark = shown.dark;
    });
  }
  // Runs even when the Scene is unchanged, so that running transitions go on.
  runtime_->frame(interval);
  return *runtime_;
}

}  // namespace weft::tooling::keycaps
