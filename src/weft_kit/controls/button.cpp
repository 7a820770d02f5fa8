#include "weft_kit/controls/button.h"

#include <algorithm>
#include <span>

#include "base/utf8.h"
#include "weft/events/shortcut.h"
#include "weft_kit/controls/rolling_text.h"

namespace weft_kit {
namespace {

struct Metrics {
  float height;
  float icon;
  float Radii::* radius;
  float padding = 0;
  float gap = 6;
};

constexpr Metrics kButtons[] = {{16, 12, &Radii::sm, 8, 4},
                                {20, 14, &Radii::sm, 10},
                                {24, 16, &Radii::md, 12},
                                {28, 16, &Radii::lg, 14},
                                {36, 16, &Radii::xl, 18}};
constexpr Metrics kRoomyButtons[] = {
    {24, 16, &Radii::sm, 9}, {28, 16, &Radii::md, 11}, {32, 16, &Radii::md, 15}};
constexpr Metrics kIconButtons[] = {{16, 12, &Radii::sm},
                                    {20, 16, &Radii::sm},
                                    {24, 16, &Radii::md},
                                    {28, 16, &Radii::md},
                                    {36, 18, &Radii::lg}};
constexpr Metrics kRoomyIconButtons[] = {
    {20, 16, &Radii::sm}, {24, 16, &Radii::md}, {28, 16, &Radii::md}};

const Metrics& pick(std::span<const Metrics> scale, ControlSize size) {
  return scale[std::min(static_cast<std::size_t>(size), scale.size() - 1)];
}

Skin switched_on(const Kit& kit, Skin look, ButtonVariant variant) {
  using enum ButtonVariant;
  if (variant == Ghost || variant == GhostMuted || variant == GhostFaint) look.fill = look.press;
  if (variant == GhostMuted) {
    look.text = kit.palette.text_base;
    look.icon = kit.palette.icon_base;
  }
  return look;
}

El button_box(const Kit& kit, const Metrics& metrics) {
  return el::row().role("button").h(metrics.height).center().radius(kit.radii.*metrics.radius);
}

}  // namespace

std::optional<std::string> compose_help(const std::optional<std::string>& help,
                                        std::string_view label, std::string_view shortcut) {
  shortcut = base::utf8::trim(shortcut);
  if (shortcut.empty()) return help != "" ? help : std::nullopt;
  const auto chord = weft::shortcuts::Shortcut::from_str(shortcut);
  const std::string keycaps = chord ? chord->label() : std::string(shortcut);
  const std::string words = help.value_or(std::string(label));
  return words.empty() ? keycaps : words + "  " + keycaps;
}

float icon_button_side(ControlSize size) {
  return pick(kIconButtons, size).height;
}

El Button::build(const Kit& kit) {
  const Metrics& metrics = roomy_ ? pick(kRoomyButtons, size_) : pick(kButtons, size_);
  const bool interactive = variant_ != ButtonVariant::Inert;
  Skin look = skin(kit, variant_, enabled());
  if (active_ && enabled()) look = switched_on(kit, std::move(look), variant_);

  El button = paint(kit, button_box(kit, metrics), look, state_, interactive);
  button.label(label_).px(metrics.padding).gap(metrics.gap);
  button.help(compose_help(help_, label_, shortcut_).value_or(""));
  if (icon_) button.child(el::icon(*icon_, metrics.icon).key("icon").color(look.icon));
  button.child(label_element(kit, look.text));
  if (std::holds_alternative<Rolling>(label_mode_)) button.motion(RollingText().spring);

  if (!enabled()) button.opacity(look.dim).unavailable();
  return std::move(acts_).apply(std::move(button), interactive && enabled());
}

TextStyle Button::label_style(const Kit& kit) const {
  const bool strong = variant_ != ButtonVariant::GhostMuted;
  if (roomy_ || size_ >= ControlSize::Medium) return strong ? kit.body_strong : kit.body;
  TextStyle style = strong ? kit.caption_strong : kit.caption;
  if (size_ == ControlSize::XSmall) style.size = 9;
  return style;
}

El Button::label_element(const Kit& kit, Color color) {
  TextStyle style = label_style(kit);
  if (auto* rolling = std::get_if<Rolling>(&label_mode_)) {
    return RollingText{.key = rolling->key, .text = label_, .font = style, .color = color}.build(
        kit);
  }
  if (auto* custom = std::get_if<Custom>(&label_mode_)) {
    // Called once, and let go with whatever it holds.
    Custom make = std::move(*custom);
    label_mode_ = std::monostate();
    return make(style, color);
  }
  return el::text(label_).key("label").font(std::move(style)).color(color);
}

El IconButton::build(const Kit& kit) {
  const Metrics& metrics = roomy_ ? pick(kRoomyIconButtons, size_) : pick(kIconButtons, size_);
  const Skin colors = look(kit);

  El button = paint(kit, button_box(kit, metrics).w(metrics.height), colors, state_, true);
  if (!label_.empty()) button.label(label_);
  button.help(compose_help(help_, label_, shortcut_).value_or(""));
  button.child(el::icon(*icon_, metrics.icon).key("icon").color(colors.icon));

  if (!enabled()) button.opacity(colors.dim).unavailable();
  return std::move(acts_).apply(std::move(button), enabled());
}

Skin IconButton::look(const Kit& kit) const {
  if (variant_ == IconButtonVariant::Neutral) return skin(kit, ButtonVariant::Neutral);
  if (variant_ == IconButtonVariant::Submit || variant_ == IconButtonVariant::SubmitAlt) {
    Skin submit = skin(kit, ButtonVariant::Submit);
    submit.icon = kit.palette.submit_icon;
    return submit;
  }
  const bool muted = variant_ == IconButtonVariant::GhostMuted;
  const ButtonVariant variant = muted ? ButtonVariant::GhostMuted : ButtonVariant::Ghost;
  Skin ghost = skin(kit, variant);
  if (muted && state_ == ActionState::Pressed) ghost.icon = kit.palette.icon_base;
  return active_ && enabled() ? switched_on(kit, std::move(ghost), variant) : ghost;
}

}  // namespace weft_kit
