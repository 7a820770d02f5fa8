/*
 * Converts between 8-bit RGBA pixels and PNG data in memory through libspng, and writes encoded
 * pictures to disk. Encoding collects the library's output in a string. Reading the size and
 * decoding both start from the same two helpers, which set up a context and fetch the header.
 * Failures come back as text, and each context is freed by its owning pointer on every return
 * path.
 */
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

// The library hands over the encoded data piece by piece, so each call appends. Returning zero
// tells it to go on.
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

  // Each step runs only while error is zero, so the message at the end describes the first
  // failure.
  int error = spng_set_png_stream(context.get(), append_to_string, &png);
  if (error == 0) error = spng_set_ihdr(context.get(), &header);
  if (error == 0) error = spng_set_srgb(context.get(), perceptual_intent);
  // Trying every filter on every row triples the time for a file a percent or two smaller: on
  // flat colours, text and vertical gradients the row above predicts as well as any.
  if (error == 0) error = spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  if (error == 0) {
    // Rows are packed without padding, so a picture of 2 by 3 pixels takes 2 * 3 * 4 = 24 bytes.
    // Finalizing writes the PNG's closing chunk, without which the file would be incomplete.
    error = spng_encode_image(context.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE);
  }
  if (error != 0)
    return std::unexpected(fmt::format("cannot encode a PNG: {}", spng_strerror(error)));
  return png;
}

std::expected<void, std::string> write_png(const std::string& path, uint32_t width, uint32_t height,
                                           std::span<const uint8_t> rgba) {
  // Encoding comes first, so a picture that can't be encoded creates no folder and leaves an
  // existing file alone.
  TRY_ASSIGN(const std::string png, encode_png(width, height, rgba));

  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code error;
  // A bare file name has no parent path, and there is then no folder to create. Folders that
  // already exist are no error.
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(base::FileError{folder, error.value()}.message());

  if (const auto written = base::write_file(path, png); !written) {
    return std::unexpected(written.error().message());
  }
  return {};
}

namespace {

using Decoder = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

std::expected<Decoder, std::string> decoder(std::string_view png) {
  Decoder context(spng_ctx_new(0), spng_ctx_free);
  if (!context) return std::unexpected("out of memory");
  // The context keeps a pointer to these bytes and does not copy them, so they must outlive it.
  if (const int error = spng_set_png_buffer(context.get(), png.data(), png.size()))
    return std::unexpected(spng_strerror(error));
  return context;
}

std::expected<spng_ihdr, std::string> header_of(spng_ctx* context) {
  spng_ihdr header{};
  if (const int error = spng_get_ihdr(context, &header))
    return std::unexpected(spng_strerror(error));
  return header;
}

}  // namespace

std::expected<std::pair<uint32_t, uint32_t>, std::string> png_size(std::string_view png) {
  TRY_ASSIGN(const Decoder context, decoder(png));
  TRY_ASSIGN(const spng_ihdr header, header_of(context.get()));
  return std::pair(header.width, header.height);
}

std::expected<RgbaImage, std::string> decode_png(std::string_view png) {
  TRY_ASSIGN(const Decoder context, decoder(png));
  TRY_ASSIGN(const spng_ihdr header, header_of(context.get()));
  std::size_t size = 0;
  // The size is that of the RGBA8 output, four bytes a pixel whatever the PNG's own colour type,
  // so the buffer fits what the decoding below writes.
  if (const int error = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size))
    return std::unexpected(spng_strerror(error));
  RgbaImage image{header.width, header.height, std::vector<uint8_t>(size)};
  // The flag applies transparency that the PNG keeps in a separate tRNS chunk. Without it, such
  // pictures would come out opaque.
  if (const int error = spng_decode_image(context.get(), image.rgba.data(), size, SPNG_FMT_RGBA8,
                                          SPNG_DECODE_TRNS))
    return std::unexpected(spng_strerror(error));
  return image;
}

}  // namespace weft::render
