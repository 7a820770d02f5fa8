#include <array>
#include <bit>
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "weft/display/display_list.h"

namespace weft::display {
namespace {

constexpr std::array<std::string_view, 14> kind_names{
    "box",   "shadow", "glyph", "inset-shadow",  "vertical-gradient", "stroke", "triangle",
    "image", "layer",  "end",   "dashed-border", "gradient-segment",  "effect", "backdrop-blur"};

/// Leaves out a word that is all zero.
void append_word(std::string& out, std::string_view name, const auto& word) {
  const auto lanes = std::bit_cast<std::array<float, 4>>(word);
  if (lanes == std::array<float, 4>{}) return;
  fmt::format_to(std::back_inserter(out), " {}={:.6g}", name, fmt::join(lanes, ","));
}

void append_clip(std::string& out, const Clip& clip) {
  if (clip.bounds != unbounded) append_word(out, "clip", clip.bounds);
  if (clip.fade == FadeWords{}) return;
  fmt::format_to(std::back_inserter(out), " fade={:x}", fmt::join(clip.fade, ","));
}

void append_instance(std::string& out, const Instance& instance) {
  out += kind_names.at(std::to_underlying(instance.kind()));
  append_word(out, "rect", instance.rect);
  append_word(out, "radii", instance.radii);
  append_word(out, "fill", instance.fill);
  append_word(out, "border", instance.border);
  const Vec4& params = instance.params;
  if (params != Vec4{.y = params.y}) append_word(out, "params", params);
  append_word(out, "uv", instance.uv);
  append_clip(out, instance.clipping());
  out += '\n';
}

void append_surface(std::string& out, const SurfaceDraw& draw) {
  fmt::format_to(std::back_inserter(out), "surface opacity={:.6g}", draw.opacity);
  append_word(out, "rect", draw.rect);
  append_word(out, "radii", draw.radii);
  append_clip(out, draw.clip);
  out += '\n';
}

}  // namespace

std::string DisplayList::dump() const {
  std::string out;
  std::size_t depth = 0;
  auto surface = surfaces.begin();
  const auto append_surfaces_before = [&](std::size_t index) {
    for (; surface != surfaces.end() && surface->instance_at <= index; ++surface) {
      append_surface(out.append(2 * depth, ' '), *surface);
    }
  };

  for (std::size_t index = 0; index < instances.size(); ++index) {
    append_surfaces_before(index);
    const Kind kind = instances[index].kind();
    if (kind == Kind::LayerEnd && depth > 0) --depth;
    append_instance(out.append(2 * depth, ' '), instances[index]);
    if (kind == Kind::LayerBegin) ++depth;
  }
  append_surfaces_before(instances.size());
  return out;
}

}  // namespace weft::display
