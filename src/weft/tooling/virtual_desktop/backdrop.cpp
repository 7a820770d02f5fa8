/*
 * Loads a PNG and makes it an opaque picture of exactly the output's size. The path runs from the
 * size check through decoding to a centred crop with the output's proportions, then resampling,
 * then blending onto black. Resampling is separable: the taps and weights are worked out once per
 * output column and once per output row, and then applied in two passes.
 */
#include "weft/tooling/virtual_desktop/backdrop.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/files.h"
#include "base/try.h"

namespace weft::tooling::virtual_desktop {
namespace {

using render::RgbaImage;

/// The Catmull-Rom cubic: B = 0, C = 1/2.
double cubic(double x) {
  x = std::abs(x);
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  // This outer piece is negative between 1 and 2, for example -0.0625 at 1.5, so filtered values
  // can overshoot the range of the source.
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

/// For each output position along one side, the source taps and their weights, summing to 1.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::vector<double>> weights;
};

Taps taps(std::uint32_t from, std::uint32_t to) {
  const double ratio = double(from) / double(to);
  // Shrinking widens the filter so that every source pixel counts.
  const double widen = std::max(ratio, 1.0);
  const double support = 2 * widen;
  Taps made;
  for (std::uint32_t out = 0; out < to; ++out) {
    // Pixel centres lie at half positions, so both images line up at their edges. Going from 4
    // pixels to 2, output 0 is centred at 0.5 and reaches from -3 to 4; taps -3 to 0 all add to
    // the weight of pixel 0.
    const double centre = (out + 0.5) * ratio - 0.5;
    const auto low = std::int64_t(std::ceil(centre - support));
    const auto high = std::int64_t(std::floor(centre + support));
    const std::int64_t start = std::clamp<std::int64_t>(low, 0, from - 1);
    std::vector<double> weights(
        std::size_t(std::clamp<std::int64_t>(high, 0, from - 1) - start + 1));
    double sum = 0;
    for (std::int64_t at = low; at <= high; ++at) {
      const double weight = cubic((at - centre) / widen);
      // Beyond the edges the edge pixel repeats.
      weights[std::size_t(std::clamp<std::int64_t>(at, 0, from - 1) - start)] += weight;
      sum += weight;
    }
    // The raw weights add up to roughly the widening factor, 2 in the case of 4 pixels to 2.
    // Dividing by the sum keeps a flat colour unchanged.
    for (double& weight : weights) weight /= sum;
    made.first.push_back(std::uint32_t(start));
    made.weights.push_back(std::move(weights));
  }
  return made;
}

std::uint32_t rounded_clamp(double value, std::uint32_t least, std::uint32_t most) {
  return std::uint32_t(std::clamp(std::round(value), double(least), double(most)));
}

}  // namespace

RgbaImage catmull_rom(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  const Taps across = taps(image.width, width);
  const Taps down = taps(image.height, height);
  // Rows first, into floats, then columns.
  std::vector<double> rows(std::size_t(width) * image.height * 4);
  // The intermediate image has the new width but the old height. Its values stay unrounded and
  // unclamped, so overshoot from the first pass still counts in the second.
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto& weights = across.weights[x];
      for (std::size_t k = 0; k < weights.size(); ++k) {
        const std::size_t source = (std::size_t(y) * image.width + across.first[x] + k) * 4;
        for (int c = 0; c < 4; ++c)
          rows[(std::size_t(y) * width + x) * 4 + c] += weights[k] * image.rgba[source + c];
      }
    }
  }
  RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto& weights = down.weights[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < weights.size(); ++k)
          sum += weights[k] * rows[((down.first[y] + k) * width + x) * 4 + c];
        // The clamp is needed because the filter's negative weights can push the sum below 0 or
        // above 255.
        out.rgba[(std::size_t(y) * width + x) * 4 + c] = std::uint8_t(rounded_clamp(sum, 0, 255));
      }
    }
  }
  return out;
}

RgbaImage fit_backdrop(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t w = image.width, h = image.height;
  std::uint32_t crop_width = image.width, crop_height = image.height;
  // Cross-multiplying in 64 bits compares the proportions without division. A 4000x3000 image for
  // a 1920x1080 output is the taller shape, so it keeps its width and is cut to 4000 * 1080 / 1920
  // = 2250 rows, starting at row 375.
  if (h * width >= w * height) {
    crop_height = rounded_clamp(double(w) * height / width, 1, image.height);
  } else {
    crop_width = rounded_clamp(double(width) * h / height, 1, image.width);
  }
  const std::uint32_t left = (image.width - crop_width) / 2, top = (image.height - crop_height) / 2;
  RgbaImage crop{crop_width, crop_height, {}};
  crop.rgba.reserve(std::size_t(crop_width) * crop_height * 4);
  for (std::uint32_t y = top; y < top + crop_height; ++y) {
    const auto row = image.rgba.begin() + std::ptrdiff_t((std::size_t(y) * w + left) * 4);
    crop.rgba.insert(crop.rgba.end(), row, row + std::ptrdiff_t(crop_width) * 4);
  }
  // An image that already fits skips the filter and keeps its exact bytes.
  RgbaImage fitted = crop_width == width && crop_height == height
                         ? std::move(crop)
                         : catmull_rom(crop, width, height);
  for (std::size_t at = 0; at < fitted.rgba.size(); at += 4) {
    const std::uint32_t alpha = fitted.rgba[at + 3];
    // Multiplying by 32897 and shifting by 23 divides by 255, rounding down: alpha 128 with colour
    // 200 gives 25600 / 255, so 100. The largest product, 255 * 255 * 32897, still fits in 32
    // bits.
    for (int c = 0; c < 3; ++c)
      fitted.rgba[at + c] = std::uint8_t((alpha * fitted.rgba[at + c] * 32897) >> 23);
    fitted.rgba[at + 3] = 255;
  }
  return fitted;
}

Outcome<render::RgbaImage> read_backdrop(const std::string& path, std::uint32_t width,
                                         std::uint32_t height) {
  const auto bytes = base::read_file(path);
  if (!bytes) return failure("{}", bytes.error().message());
  const auto size = render::png_size(*bytes);
  if (!size) return failure("{}: {}", path, size.error());
  const auto [image_width, image_height] = *size;
  // The size is checked before decoding, so an oversized picture is refused before its pixels are
  // unpacked.
  if (image_width > kLargestBackdropSide || image_height > kLargestBackdropSide) {
    return failure("{}: {}x{} pixels; a backdrop is at most {} pixels a side", path, image_width,
                   image_height, kLargestBackdropSide);
  }
  const auto image = render::decode_png(*bytes);
  if (!image) return failure("{}: {}", path, image.error());
  return fit_backdrop(*image, width, height);
}

}  // namespace weft::tooling::virtual_desktop
