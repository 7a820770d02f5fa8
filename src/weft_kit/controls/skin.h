#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "weft_kit/builder.h"

namespace weft_kit {

enum class ButtonVariant : std::uint8_t {
  Neutral,
  Danger,
  Warning,
  Outline,
  Contrast,
  Submit,
  Ghost,
  GhostMuted,
  GhostFaint,
  /// Looks like a button and does nothing.
  Inert,
};

/// The colours and shadows of a button variant.
struct Skin {
  Elevation::Layers shadows{};
  std::optional<weft::Ring> border{};
  Color fill{};
  Color hover{};
  Color press{};
  Color text{};
  Color icon{};
  /// A gradient over the fill: top, bottom.
  std::optional<std::pair<Color, Color>> highlight{};
  /// The opacity when disabled.
  float dim = 0.5f;
};

Skin skin(const Kit& kit, ButtonVariant variant);
/// The same for a button that may take no press.
Skin skin(const Kit& kit, ButtonVariant variant, bool enabled);

/// Gives an element a skin's box in one state. Only an interactive one takes focus and tints.
El paint(const Kit& kit, El element, const Skin& skin, ActionState state, bool interactive);

}  // namespace weft_kit
