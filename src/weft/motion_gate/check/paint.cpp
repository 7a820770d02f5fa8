/*
 * Turns an element's look into numbers that can be compared between frames, and into text for
 * messages. Each entry in CHANNELS pairs a reading of six values with a weight, which for most
 * channels falls to 0 where a change would hardly show. Colours go through lab, lengths are scaled
 * and put in the first slot, and images are hashed. value repeats the channel names as literals,
 * so renaming an entry means changing both places.
 */
#include "weft/motion_gate/check/paint.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace weft::motion_gate::check::paint {
namespace {

using series::Six;

Six one(float value) {
  return {value, 0, 0, 0, 0, 0};
}

// NaN sides become 0 here, because std::max(v, 0) alone would hand the NaN back.
float clamped_area(const Rect& shown, float share) {
  const auto positive = [](float v) { return std::isnan(v) ? 0.0f : std::max(v, 0.0f); };
  return area_weight(share * positive(shown.width) * positive(shown.height));
}

Six mean(const Six& a, const Six& b) {
  Six out{};
  for (std::size_t at = 0; at < 6; ++at) out[at] = (a[at] + b[at]) / 2;
  return out;
}

// A corner shows only through something drawn up to it, so without any of these the radius weighs
// 0.
bool radius_shows(const Paint& paint) {
  return paint.fill.a > 0.02f || (paint.border_width > 0 && paint.border.a > 0.02f) ||
         paint.gradient.a > 0.02f || paint.backdrop_blur > 0;
}

float big_enough(const Rect& shown) {
  return shown.width * shown.height >= 16 ? 1.0f : 0.0f;
}

Six image_reading(const Paint& paint) {
  if (!paint.image) return {};
  // Scatters id and generation over six values between about -0.71 and 0.71. The numbers have no
  // order, so a difference between two readings tells that the image changed, not by how much.
  std::uint64_t state = paint.image->generation + 31 * paint.image->id;
  state ^= 0x9E3779B97F4A7C15ULL;
  state ^= state >> 33;
  state *= 0xFF51AFD7ED558CCDULL;
  Six out{};
  for (std::size_t at = 0; at < 6; ++at) {
    if (at > 0) {
      state ^= state >> 29;
      state ^= state >> 33;
      state *= 0xFF51AFD7ED558CCDULL;
    }
    const double unit = static_cast<double>(state >> 40) * 0x1p-24;
    out[at] = static_cast<float>((2 * unit - 1) / 1.41);
  }
  return out;
}

}  // namespace

float toe(float lightness) {
  constexpr float k1 = 0.206f, k3 = 1.1708738f, k4 = 0.14050485f;
  // 0 stays 0 and 1 stays 1. The max keeps the root from getting a value below 0.
  const float lifted = k3 * lightness - k1;
  return 0.5f * (lifted + std::sqrt(std::max(k4 * lightness + lifted * lifted, 0.0f)));
}

Six lab(const Color& color) {
  const float a = color.a;
  Six out{};
  // Two backdrops make alpha visible: at alpha 0 the reading is black, then white, whatever the
  // hidden colour is.
  for (int side = 0; side < 2; ++side) {
    const float under = side == 0 ? 0.0f : 1 - a;
    const Oklab ok =
        color::linear_to_oklab(color.r * a + under, color.g * a + under, color.b * a + under);
    const float lightness = toe(ok.l);
    const float s = ok.l > 0.0001f ? lightness / ok.l : 0;
    // An opaque colour reads alike on both sides, so a change of 0.08 gives 0.08 / 0.1131 = 0.707
    // in each half and 1 as the length over all six.
    constexpr float step = 0.11313708f;
    out[side * 3] = lightness / step;
    out[side * 3 + 1] = ok.a * s / step;
    out[side * 3 + 2] = ok.b * s / step;
  }
  return out;
}

float area_weight(float area) {
  // The negated test sends NaN to 0 as well. Areas from 16 to 100 give 0.5, 1600 gives 1 and 25600
  // gives 2.
  if (!(area >= 16)) return 0;
  return std::clamp(std::pow(area / 1600, 0.25f), 0.5f, 2.5f);
}

// clang-format off
const std::array<Channel, 13> CHANNELS{{
  {"fill", [](const Paint& p) { return lab(p.fill); },
   [](const Paint&, const Rect& r) { return clamped_area(r, 1); }},
  {"border", [](const Paint& p) { return lab(p.border); },
   [](const Paint& p, const Rect& r) {
     // A border thinner than 1 weighs as if it were 1 wide. On 100 by 40 that is a ring of 280,
     // times 6 is 1680, so a weight just over 1. The min stops the ring from exceeding the
     // element's own area.
     const float width = p.border_width >= 1 ? p.border_width : 1;
     return area_weight(6 * std::min(2 * (r.width + r.height) * width, r.width * r.height));
   }},
  {"text-color", [](const Paint& p) { return lab(p.text_color); },
   [](const Paint&, const Rect& r) { return clamped_area(r, 0.4f); }},
  {"shadow", [](const Paint& p) { return lab(p.shadow); },
   [](const Paint&, const Rect& r) { return clamped_area(r, 0.5f); }},
  {"gradient", [](const Paint& p) { return mean(lab(p.gradient), lab(p.gradient_end)); },
   [](const Paint&, const Rect& r) { return clamped_area(r, 1); }},
  {"outline", [](const Paint& p) { return lab(p.outline); },
   [](const Paint&, const Rect& r) {
     return area_weight(6 * std::min(4 * (r.width + r.height), r.width * r.height));
   }},
  {"radius", [](const Paint& p) { return one(p.radius / 3); },
   [](const Paint& p, const Rect&) { return radius_shows(p) ? 1.0f : 0.0f; }},
  {"border-width", [](const Paint& p) { return one(p.border_width); },
   [](const Paint& p, const Rect&) { return p.border.a > 0.05f ? 1.0f : 0.0f; }},
  {"blur", [](const Paint& p) { return one(p.blur * 0.5f); },
   [](const Paint&, const Rect&) { return 1.0f; }},
  {"backdrop-blur", [](const Paint& p) { return one(p.backdrop_blur * 0.25f); },
   [](const Paint&, const Rect&) { return 1.0f; }},
  {"shadow-blur", [](const Paint& p) { return one(p.shadow_blur * 0.25f); },
   [](const Paint& p, const Rect&) { return p.shadow.a > 0.05f ? 1.0f : 0.0f; }},
  {"effect", [](const Paint& p) {
     if (!p.effect) return Six{};
     const auto& e = *p.effect;
     // The closing 2 tells an effect whose values are all 0 from no effect.
     return Six{2 * e[0], 2 * e[1], 2 * e[2], 2 * e[3], 0, 2};
   },
   [](const Paint&, const Rect& r) { return big_enough(r); }},
  {"image", image_reading, [](const Paint&, const Rect& r) { return big_enough(r); }},
}};
// clang-format on

std::optional<std::size_t> channel_named(std::string_view name) {
  // Since the index doubles as the bit, reordering CHANNELS changes what a mask means.
  const auto found = std::ranges::find(CHANNELS, name, &Channel::name);
  if (found == CHANNELS.end()) return {};
  return static_cast<std::size_t>(found - CHANNELS.begin());
}

std::string value(const Paint& paint, std::string_view name) {
  const auto length = [](float v) { return fmt::format("{:.1f}", v); };
  if (name == "fill") return paint.fill.hex();
  if (name == "border") return paint.border.hex();
  if (name == "text-color") return paint.text_color.hex();
  if (name == "shadow") return paint.shadow.hex();
  if (name == "gradient") return paint.gradient.hex();
  if (name == "outline") return paint.outline.hex();
  if (name == "radius") return length(paint.radius);
  if (name == "border-width") return length(paint.border_width);
  if (name == "blur") return length(paint.blur);
  if (name == "backdrop-blur") return length(paint.backdrop_blur);
  if (name == "shadow-blur") return length(paint.shadow_blur);
  if (name == "effect") {
    if (!paint.effect) return "none";
    const auto& e = *paint.effect;
    return fmt::format("[{:.2f} {:.2f} {:.2f} {:.2f}]", e[0], e[1], e[2], e[3]);
  }
  if (name == "image") {
    return paint.image ? fmt::format("#{}.{}", paint.image->id, paint.image->generation) : "none";
  }
  if (name == "z-order") return fmt::format("{}", paint.z);
  return "";
}

}  // namespace weft::motion_gate::check::paint
