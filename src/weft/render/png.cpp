#include "weft/render/png.h"

#include <filesystem>
#include <memory>

#include <fmt/core.h>
#include <spng.h>

#include "base/files.h"
#include "base/try.h"

namespace weft::render {
namespace {

constexpr uint8_t perceptual_intent = 0;

int append_to_string(spng_ctx* /*context*/, void* out, void* bytes, size_t count) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), count);
  return 0;
}

}  // namespace

std::expected<std::string, std::string> encode_png(uint32_t width, uint32_t height,
                                                   std::span<const uint8_t> rgba) {
  const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(SPNG_CTX_ENCODER),
                                                                    spng_ctx_free);
  spng_ihdr header{.width = width,
                   .height = height,
                   .bit_depth = 8,
                   .color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
  std::string png;

  int error = spng_set_png_stream(context.get(), append_to_string, &png);
  if (error == 0) error = spng_set_ihdr(context.get(), &header);
  if (error == 0) error = spng_set_srgb(context.get(), perceptual_intent);
  // Trying every filter on every row triples the time for a file a percent or two smaller: on
  // flat colours, text and vertical gradients the row above predicts as well as any.
  if (error == 0) error = spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  if (error == 0) {
    error = spng_encode_image(context.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE);
  }
  if (error != 0)
    return std::unexpected(fmt::format("cannot encode a PNG: {}", spng_strerror(error)));
  return png;
}

std::expected<void, std::string> write_png(const std::string& path, uint32_t width, uint32_t height,
                                           std::span<const uint8_t> rgba) {
  TRY_ASSIGN(const std::string png, encode_png(width, height, rgba));

  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(base::FileError{folder, error.value()}.message());

  if (const auto written = base::write_file(path, png); !written) {
    return std::unexpected(written.error().message());
  }
  return {};
}

}  // namespace weft::render
