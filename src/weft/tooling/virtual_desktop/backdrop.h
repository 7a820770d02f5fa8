#pragma once

#include <cstdint>
#include <string>

#include "weft/render/png.h"
#include "weft/tooling/outcome.h"

// The picture behind the virtual desktop's windows: an image file scaled to fill the output.
namespace weft::tooling::virtual_desktop {

/// The largest side of a backdrop file, in pixels.
inline constexpr std::uint32_t kLargestBackdropSide = 16384;

/// Reads the PNG at `path` and fits it to an output of `width` by `height` pixels.
Outcome<render::RgbaImage> read_backdrop(const std::string& path, std::uint32_t width,
                                         std::uint32_t height);

/// The largest centred part of the image with the output's shape, scaled to the output's size
/// with a Catmull-Rom filter unless it has it already, laid on black and made opaque.
render::RgbaImage fit_backdrop(const render::RgbaImage& image, std::uint32_t width,
                               std::uint32_t height);

/// The image resampled to `width` by `height` with a Catmull-Rom filter, widened as it shrinks.
render::RgbaImage catmull_rom(const render::RgbaImage& image, std::uint32_t width,
                              std::uint32_t height);

}  // namespace weft::tooling::virtual_desktop
