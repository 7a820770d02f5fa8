/*
 * Builds the theme's kits from the embedded theme document and keeps them for the life of the
 * process. The document is read twice: as a Theme, which gives colours and numbers by name, and as
 * plain JSON, which gives the list of palette roles and the shadow strings. A kit starts from
 * three base colours, and the palette, shadows, icons, type scale, radii and springs are then laid
 * over it. A document that doesn't fit is fatal, not patched with defaults.
 */
#include "weft_kit/theme/ferrowmark.h"

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "embedded/theme_document.h"
#include "weft/el/theme.h"
#include "weft_kit/theme/icons.h"
#include "weft_kit/tokens/css.h"

namespace weft_kit::ferrowmark {
namespace {

using nlohmann::json;
using weft::theme::Theme;

/// Roles that are not one colour of the palette.
constexpr std::string_view kDerivingRoles[] = {"accent", "success", "warning", "danger", "info"};
/// Tints that lie on a button, not on the page; a skin corrects them for its own fill.
constexpr std::string_view kButtonTints[] = {"submit_hover", "submit_highlight", "contrast_hover",
                                             "contrast_pressed"};

const char* appearance(bool dark) {
  return dark ? "dark" : "light";
}

Theme load(bool dark) {
  auto loaded = Theme::from_json(theme_document(), dark);
  if (!loaded) base::fatal(loaded.error());
  return *std::move(loaded);
}

// Both appearances load on the first call, whichever is asked for, so a fault in either shows at
// once. The bool is the index: light is 0, dark is 1.
const Theme& theme(bool dark) {
  static const std::array<Theme, 2> themes = {load(false), load(true)};
  return themes[dark];
}

void read_palette(Kit& kit, const json& document, bool dark) {
  const Theme& colors = theme(dark);
  Palette& palette = kit.palette;
  for (const auto& [name, value] : document.at(appearance(dark)).items()) {
    // Skipped because one colour can't fill them. Four get a tone below; accent stays as
    // Kit::from_palette made it.
    if (std::ranges::count(kDerivingRoles, name)) continue;
    Color* role = palette.role(name);
    if (!role) {
      base::fatal(fmt::format("theme.json {}.{} is not a Palette field", appearance(dark), name));
    }
    const Color color = colors.color(name);
    *role = std::ranges::count(kButtonTints, name) ? color : kit.blended(color);
  }

  // Mixes against bg_base, so this has to come after the loop that may replace it.
  const auto tone = [&](std::string_view name) {
    return Tone::on(palette.bg_base, colors.color(name), dark ? 0.14f : 0.09f, dark ? 0.38f : 0.3f);
  };
  palette.success = tone("success");
  palette.warning = tone("warning");
  palette.danger = tone("danger");
  palette.info = tone("info");

  // These roles copy others, so they are set last, and a value the document gave them is
  // overwritten.
  palette.text_weak = palette.text_muted;
  palette.std_icon = palette.icon_muted;
  palette.icon_weaker = palette.icon_faint;
  palette.text_invert_strong = palette.std_icon_invert = palette.text_contrast;
}

Elevation read_elevation(const Kit& kit, const json& document, bool dark) {
  // For the dark appearance, "md" is looked up at /shadows/dark/md. The presence check comes first
  // because indexing a const document needs the key to exist.
  const auto layers = [&](const char* name) {
    const json::json_pointer path(fmt::format("/shadows/{}/{}", appearance(dark), name));
    if (!document.contains(path) || !document[path].is_string()) {
      base::fatal(fmt::format("theme.json has no {} shadow \"{}\"", appearance(dark), name));
    }
    return css::box_shadows(document[path].get<std::string>(),
                            [&](Color color) { return kit.blended(color); });
  };
  return {.raised = layers("raised"),
          .floating = layers("floating"),
          .overlay = layers("overlay"),
          .button_neutral = layers("button_neutral"),
          .button_contrast = layers("button_contrast"),
          .elements = layers("elements"),
          .switch_off = layers("switch_off"),
          .switch_on = layers("switch_on"),
          .md = layers("md"),
          .knob = layers("knob")};
}

void set_type_scale(Kit& kit) {
  const auto style = [](float size, float weight, float line_height, float tracking) {
    return TextStyle{
        .size = size, .weight = weight, .line_height = line_height, .letter_spacing = tracking};
  };
  // The arguments are size, weight, line height and tracking.
  kit.body = kit.title = kit.label = style(13, 450, 20, 0.1f);
  kit.body_strong = kit.title_strong = kit.label_strong = style(13, 600, 20, 0.1f);
  kit.control = style(13, 450, 16, 0.1f);
  kit.caption = style(11, 500, 16, 0.25f);
  kit.caption_strong = style(11, 640, 16, 0.25f);
  kit.small = style(12, 470, 18, 0.15f);
  kit.small_strong = style(12, 660, 18, 0.15f);
  kit.mono = style(12, 420, 18, 0);
  // Must follow the assignment above, which replaces the whole style, family included.
  kit.mono.family = weft::Family::mono();
}

Kit build(bool dark) {
  const Theme& values = theme(dark);
  // The theme has loaded, so the document is well formed and has both appearances.
  const json document = json::parse(theme_document());

  // Makes a complete kit first; the steps below overwrite parts of it, so none of them may move
  // above this.
  Kit kit = Kit::from_palette(
      {values.color("bg_base"), values.color("text_base"), values.color("accent")});
  read_palette(kit, document, dark);
  kit.elevation = read_elevation(kit, document, dark);
  kit.ring_color = nullptr;
  round_icons(kit.icons);
  set_type_scale(kit);
  kit.radii = {values.num("radius-xs"), values.num("radius-sm"), values.num("radius-md"),
               values.num("radius-lg"), values.num("radius-xl")};
  kit.control_spring = Spring::eased(0.26f);
  kit.overlay_spring = Spring::eased(0.26f);
  kit.expand_spring = Spring::eased(0.3f);
  return kit;
}

}  // namespace

// Keeps four kits, one for each pair of appearance and blend mode, each built when first asked
// for. The build runs on the calling thread, so it sees the same blend mode that picked the slot.
// Other threads wanting that slot wait in call_once, and the returned reference stays valid
// because the array is static.
const Kit& kit(bool dark) {
  struct Cached {
    std::once_flag built;
    Kit kit;
  };
  static Cached kits[2][2];

  Cached& cached = kits[dark][weft::theme::blends_srgb()];
  std::call_once(cached.built, [&] { cached.kit = build(dark); });
  return cached.kit;
}

// Both names are looked up in the light theme; dark only chooses which. The colour is returned as
// the theme has it, without the kit's blending.
Color brand(bool dark) {
  return theme(false).color(dark ? "lime-400" : "navy-700");
}

}  // namespace weft_kit::ferrowmark
