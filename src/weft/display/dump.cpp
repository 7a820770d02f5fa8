/*
 * Prints a display list as indented text, one line per record, leaving out most values that are
 * zero or default. `dump` walks the instances and merges in the surfaces by their `instance_at`,
 * while the helpers append to one shared string, each record ending its own line.
 */
#include <array>
#include <bit>
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "weft/display/display_list.h"

namespace weft::display {
namespace {

/// Leaves out a word that is all zero.
void append_word(std::string& out, std::string_view name, const auto& word) {
  // Takes any trivially copyable 16-byte type as four floats; another size does not compile.
  // Negative zero compares equal to zero and is left out, while a NaN is printed.
  const auto lanes = std::bit_cast<std::array<float, 4>>(word);
  if (lanes == std::array<float, 4>{}) return;
  fmt::format_to(std::back_inserter(out), " {}={:.6g}", name, fmt::join(lanes, ","));
}

void append_clip(std::string& out, const Clip& clip) {
  if (clip.bounds != unbounded) append_word(out, "clip", clip.bounds);
  if (clip.fade == FadeWords{}) return;
  // In hex, because these words are packed bits rather than plain numbers.
  fmt::format_to(std::back_inserter(out), " fade={:x}", fmt::join(clip.fade, ","));
}

/// A word that the kind leaves unused is printed all the same, under a name that says so, since a
/// record that sets one was built by something other than its constructor.
void append_named(std::string& out, std::string_view name, std::string_view word,
                  const auto& value) {
  if (!name.empty()) return append_word(out, name, value);
  append_word(out, fmt::format("unused-{}", word), value);
}

/// Under the names that the record's kind gives its words.
void append_instance(std::string& out, const Instance& instance) {
  const KindInfo& kind = instance.kind_info();
  const WordNames& names = kind.words;
  out += kind.name;
  append_word(out, "rect", instance.rect);
  append_named(out, names.radii, "radii", instance.radii);
  // When only alpha is set, one number says it all. If a colour channel is set as well, the whole
  // word is printed so that the stray value shows.
  if (kind.fill_is_opacity && instance.fill == Premul{.a = instance.fill.a}) {
    if (instance.fill.a != 0)
      fmt::format_to(std::back_inserter(out), " {}={:.6g}", names.fill, instance.fill.a);
  } else {
    append_named(out, names.fill, "fill", instance.fill);
  }
  append_named(out, names.border, "border", instance.border);
  const auto params = std::bit_cast<std::array<float, 4>>(instance.params);
  for (std::size_t lane = 0; lane < params.size(); ++lane) {
    // The second lane is skipped whatever it holds. An unnamed third lane of 3 prints as
    // `unused-params.z=3`.
    if (lane == 1 || params[lane] == 0) continue;
    const std::string_view name = names.params[lane];
    fmt::format_to(std::back_inserter(out), " {}{}={:.6g}", name.empty() ? "unused-params." : "",
                   name.empty() ? std::string_view("xyzw").substr(lane, 1) : name, params[lane]);
  }
  append_named(out, names.uv, "uv", instance.uv);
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
    // A surface with `instance_at` 1 comes before instance 1. The iterator only moves forward, so
    // this relies on the surfaces being in order.
    for (; surface != surfaces.end() && surface->instance_at <= index; ++surface) {
      append_surface(out.append(2 * depth, ' '), *surface);
    }
  };

  for (std::size_t index = 0; index < instances.size(); ++index) {
    append_surfaces_before(index);
    const Kind kind = instances[index].kind();
    // Lowered before printing, so that an end record lines up with its begin record; the check
    // keeps an unmatched end from wrapping the depth.
    if (kind == Kind::LayerEnd && depth > 0) --depth;
    append_instance(out.append(2 * depth, ' '), instances[index]);
    if (kind == Kind::LayerBegin) ++depth;
  }
  // Surfaces pushed after the last instance have its count as their `instance_at`, which the loop
  // does not reach.
  append_surfaces_before(instances.size());
  return out;
}

}  // namespace weft::display
