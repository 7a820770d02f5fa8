#pragma once

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "weft/core/icon.h"
#include "weft/core/text_style.h"
#include "weft/el/el.h"
#include "weft_kit/tokens/palette.h"
#include "weft_motion/spring.h"

namespace weft_kit {

namespace el = weft::el;
using el::El;
using el::Tx;
using weft::Icon;
using weft::TextStyle;
using weft_motion::Spring;

/// Shadow lists, by how far above the page a thing stands.
struct Elevation {
  using Layers = std::vector<el::Shadow>;

  Layers raised, floating, overlay;
  Layers button_neutral, button_contrast;
  Layers elements, switch_off, switch_on, md, knob;
};

/// The icons that widgets draw themselves. Never null in a built kit.
struct Icons {
  using Slot = const Icon*;

  Slot check, check_small, chevron_down, chevron_up, caret_right, triangle_down, triangle_right;
  Slot close, clear, copy, search, lock, eye, eye_off, circle_x, dash;
};

struct Radii {
  float xs = 2;
  float sm = 4;
  float md = 6;
  float lg = 8;
  float xl = 10;
};

struct PaletteSeed {
  Color background;
  Color text;
  Color accent;
};

/// Where the colour of focus rings comes from. `Auto` is a blue that suits the appearance.
enum class FocusSource { Auto, Accent, Text };
using FocusColor = std::variant<FocusSource, Color>;

/// The style tokens that every widget reads. Immutable once built; widgets copy what they need.
struct Kit {
  static Kit neutral(bool dark);
  /// Derives every colour from three. The result depends on the thread's blend mode.
  static Kit from_palette(const PaletteSeed& seed, FocusColor focus = FocusSource::Auto);

  /// A translucent colour, corrected for being drawn over the backdrop.
  Color alpha(Color color, float alpha) const { return blended(color.with_alpha(alpha)); }
  /// The same correction over `under`, or else the backdrop. A kit without one corrects nothing.
  Color blended(Color color, std::optional<Color> under = {}) const;
  /// Behind selected text.
  Color selection() const { return alpha(palette.text_accent, 0.3f); }
  /// Gives an element the palette's hover and press tints.
  El interactive(El element) const;

  TextStyle body, body_strong, control, caption, caption_strong, title, title_strong;
  TextStyle label, label_strong, small, small_strong, mono;

  Elevation elevation;
  Icons icons{};
  Palette palette;

  /// Moves a control's parts: a switch's knob, a segment's marker across its control, a field
  /// and a sidebar row. It eases in, so that a long way gathers speed without a lurch.
  Spring control_spring{0.25f, 0, true};
  /// Carries dialogs and menus to their place and height, easing in as the control spring does.
  Spring overlay_spring{0.25f, 0, true};
  /// Opens and closes panes and sections. It eases in, since they travel far.
  Spring expand_spring{0.3f, 0, true};

  /// When set, recolours the shadow layers that have no blur.
  Color (*ring_color)(const Palette&) = nullptr;
  /// What translucent colours are taken to lie on.
  std::optional<Color> backdrop;
  Radii radii;
  bool dark = false;
  /// Invalid fields draw their text in the danger colour too, not only their outline.
  bool invalid = false;
};

/// Gives an element one of the kit's elevation lists.
El shadows(const Kit& kit, El element, std::span<const el::Shadow> layers);

/// Sets the tints so that a pressed element, which is hovered as well, shows `pressed`.
El tinted(El element, Color hover, Color pressed);

}  // namespace weft_kit
