#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "weft/display/instance.h"
#include "weft/gpu/device.h"
#include "weft/render/shader_interface.h"

// A software device runs every branch of a shader for every pixel, which makes the whole uber
// shader some twenty times dearer than the part that draws boxes. So there it is specialized into
// variants; a GPU draws with the whole.
namespace weft::render {

/// What a variant can draw: a bit for each kind, and the flags of shader_interface.list.
using Features = uint32_t;

namespace feature {

constexpr Features of(display::Kind kind) {
  return Features{1} << static_cast<int>(kind);
}

static_assert((of(static_cast<display::Kind>(display::kind_count - 1)) << 1) <=
                  std::min({soft_clips, continuous_corners, transforms}),
              "the kinds' bits run into the flags");

inline constexpr Features boxes_and_text = of(display::Kind::Box) | of(display::Kind::Glyph);
inline constexpr Features any_outline = soft_clips | continuous_corners;

}  // namespace feature

struct ShaderVariant {
  Features features = 0;

  bool has(Features needed) const { return (features & needed) == needed; }
};

/// The variants of shader_interface.list, cheapest first on the software device, then the whole
/// shader.
inline constexpr std::array<ShaderVariant, uber_variants.size() + 1> shader_variants = [] {
  std::array<ShaderVariant, uber_variants.size() + 1> variants{};
  for (size_t index = 0; index < uber_variants.size(); ++index)
    variants[index] = {uber_variants[index]};
  variants.back() = {~Features{0}};
  return variants;
}();

/// A bit for each index into `shader_variants`.
using VariantSet = uint16_t;

inline constexpr VariantSet every_variant = (1 << shader_variants.size()) - 1;
inline constexpr VariantSet whole_shader = VariantSet{1} << (shader_variants.size() - 1);

/// What the variants cost on one type of device, and which of them are worth drawing with there.
struct VariantCosts {
  /// The whole shader is always among them.
  VariantSet offered = every_variant;
  /// By variant.
  std::array<float, shader_variants.size()> nanoseconds_per_pixel{};
  /// Going from one variant to another.
  float switch_nanoseconds = 0;
  /// By variant: making its pipeline, which the first frame drawn with it waits for, and compiling
  /// its draw state on the device's queue, which the frame's present waits for.
  std::array<double, shader_variants.size()> making_nanoseconds{};

  bool offers(size_t index) const { return ((offered >> index) & 1) != 0; }
  /// The features of the cheapest offered variant that has these.
  Features variant_with(Features needed) const;
  /// What most frames draw most of their records with: made ahead of the first.
  Features commonest() const;
};

/// A software device runs every branch of the shader for every pixel, so a variant that leaves
/// branches out pays. Roughly, as measured on lavapipe (`whole_window_fill` and `making_a_variant`
/// in weft_render_bench): the driver takes about 3-5 ms to make a variant of 3-5 KB of code, 7-10
/// for one of 10-12 KB and 30 for the whole shader's 48 KB, and 1-4 ms more to compile its draw
/// state where Mesa's shader cache holds it.
inline constexpr VariantCosts software_costs{
    .offered = every_variant,
    .nanoseconds_per_pixel = {4, 7, 8, 10, 12, 20, 20, 28, 22, 100},
    .switch_nanoseconds = 150'000,
    .making_nanoseconds = {4e6, 4e6, 4e6, 4e6, 4e6, 8e6, 8e6, 8e6, 8e6, 30e6},
};

/// A GPU runs the branches that a group of pixels takes, so the whole shader costs about what the
/// variants do, while each variant costs a pipeline, its compiling and a switch between draws.
/// Nothing has been measured there that says otherwise.
inline constexpr VariantCosts gpu_costs{
    .offered = whole_shader,
    .nanoseconds_per_pixel = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    .switch_nanoseconds = 0,
    .making_nanoseconds = {},
};

/// The costs on a device of this type.
const VariantCosts& variant_costs(gpu::DeviceType type);

/// The least that a shader needs to draw the record. One that `may_move` could end up anywhere
/// within its clip.
Features features_for(const display::Instance& instance, bool may_move = false);

/// The index into `shader_variants` of the variant with exactly these features, if there is one.
constexpr std::optional<uint8_t> variant_index(Features features) {
  for (size_t index = 0; index < shader_variants.size(); ++index) {
    if (shader_variants[index].features == features) return static_cast<uint8_t>(index);
  }
  return std::nullopt;
}

}  // namespace weft::render
