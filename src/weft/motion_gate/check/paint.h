#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "weft/core/color.h"
#include "weft/core/geometry.h"
#include "weft/motion_gate/check/series.h"
#include "weft/runtime/inspect/probe.h"

namespace weft::motion_gate::check::paint {

using runtime::at_once;
using runtime::Paint;

/// One property of an element's look, read as six numbers where 1 is one threshold step.
struct Channel {
  std::string_view name;
  series::Six (*reading)(const Paint&);
  /// How much a change weighs for an element whose visible part is `shown`.
  float (*weight)(const Paint&, const Rect& shown);
};

/// OKLab lightness with the toe that makes it even to the eye near black.
float toe(float lightness);
/// Over black, then over white, in toe-corrected OKLab, 1 per ΔE 0.08.
series::Six lab(const Color& color);
/// (A / 1600)^¼ within 0.5 … 2.5, and 0 under 16 square points.
float area_weight(float area);

extern const std::array<Channel, 13> CHANNELS;

/// A channel's number, also for its bit in `Paint::at_once`.
std::optional<std::size_t> channel_named(std::string_view name);

/// The text of one channel for the dump; empty for a name it does not know.
std::string value(const Paint& paint, std::string_view name);

}  // namespace weft::motion_gate::check::paint
