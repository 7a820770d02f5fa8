#pragma once

#include <memory>
#include <optional>
#include <string>

#include "weft/gpu/surface.h"
#include "weft/window/canvas.h"
#include "weft/window/pacing.h"

namespace weft::render {
struct Gpu;
}

namespace weft::window {

/// Sets the formats of `config` for blending in sRGB space or in linear light. Answers false for a
/// surface that offers none.
bool choose_formats(gpu::SurfaceConfig& config, const gpu::SurfaceCapabilities& capabilities,
                    bool blend_srgb);

/// The format that `choose_formats` most likely gives a window's frames, before there is a surface
/// to ask: one that offers the eight-bit BGRA formats, as desktops do.
gpu::Format likely_window_format(bool blend_srgb);

/// Why a frame whose acquire or present the surface answered with `status` was missed; none for
/// one that was shown, or will be.
std::optional<Missed> missed_by(gpu::SurfaceStatus status);

/// Draws with the prewarmed GPU where it can. Windows share a GPU for as long as one of them lives.
class GpuGraphics final : public Graphics {
 public:
  /// The first window's launch leaves in `record` the pipelines that it needed, for the next
  /// start's prewarm. A window without a prewarmed renderer starts with one for `window_format`.
  explicit GpuGraphics(std::optional<std::string> record = std::nullopt,
                       gpu::Format window_format = likely_window_format(false))
      : record_path_(std::move(record)), window_format_(window_format) {}

  std::expected<std::unique_ptr<Canvas>, std::string> open(platform::Window& window,
                                                           bool transparent) override;

 private:
  std::optional<std::string> record_path_;
  gpu::Format window_format_;
  std::weak_ptr<render::Gpu> shared_;
};

}  // namespace weft::window
