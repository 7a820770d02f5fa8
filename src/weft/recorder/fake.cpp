/*
 * Computes made-up audio from a described source and saves it as a WAV file. A sample depends only
 * on the source, its index and the rate, with nothing kept between calls, so the file holds the
 * same values that the session's meter was fed.
 */
#include "weft/recorder/fake.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <numbers>

#include <fcntl.h>

#include "base/files.h"
#include "base/overloaded.h"
#include "weft/video/wav.h"

namespace weft::recorder::fake {
namespace {

/// The largest sample data a WAV's RIFF size can count.
constexpr std::uint64_t most_data_bytes = 4294967259;
constexpr std::size_t buffer_size = 8192;

// A NaN would pass through clamp and make the integer cast undefined, so values that are not
// finite become 0 first. Scaling by 32767 treats both signs alike: 0.5 gives 16383.5, rounded to
// 16384, and -1 gives -32767.
std::int16_t to_16_bits(float value) {
  const double x = std::isfinite(value) ? std::clamp<double>(value, -1, 1) : 0.0;
  return static_cast<std::int16_t>(std::clamp(std::round(x * 32767), -32768.0, 32767.0));
}

}  // namespace

float sample(const Source& source, std::uint64_t index, std::uint32_t sample_rate) {
  const double t = static_cast<double>(index) / sample_rate;
  return std::visit(base::Overloaded{
                        [&](const Tone&) {
                          // 1382.300767579509 is 2π × 220.
                          const double swell = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / 1.6);
                          return static_cast<float>(std::sin(t * 1382.300767579509) * swell * 0.3);
                        },
                        [](const Silence&) { return 0.0f; },
                        [&](const Sine& sine) {
                          return static_cast<float>(
                              std::sin(t * sine.frequency * 2 * std::numbers::pi) * sine.amplitude);
                        },
                        [&](const Samples& samples) {
                          if (!samples.values || samples.values->empty()) return 0.0f;
                          // Indexes wrap: with three values, index 7 reads the one at 1.
                          return (*samples.values)[index % samples.values->size()];
                        },
                    },
                    source);
}

std::expected<void, std::string> write_wav(const std::string& path, const Source& source,
                                           std::uint32_t sample_rate, std::uint64_t count) {
  // Two bytes a sample, so 2147483629 samples still fit. Refusing before the file is opened leaves
  // an existing one untouched.
  if (count * 2 > most_data_bytes)
    return std::unexpected("the recording is too long for a WAV file");
  const auto failed = [&](int code) {
    return std::unexpected("couldn't write " + base::FileError{path, code}.message());
  };
  auto file = base::open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!file) return failed(file.error().code);
  const auto header = video::wav_header(1, sample_rate, static_cast<std::uint32_t>(count * 2));
  std::string buffer(header.begin(), header.end());
  buffer.reserve(buffer_size);
  for (std::uint64_t index = 0; index < count; ++index) {
    // Going through an unsigned type makes the shift below yield the plain high byte: -2 is 0xFFFE
    // and is written low byte first, as FE then FF.
    const auto bits = static_cast<std::uint16_t>(to_16_bits(sample(source, index, sample_rate)));
    buffer.push_back(static_cast<char>(bits & 0xFF));
    buffer.push_back(static_cast<char>(bits >> 8));
    if (buffer.size() >= buffer_size) {
      if (!base::write_all(file->get(), buffer)) return failed(errno);
      buffer.clear();
    }
  }
  // The remainder, which is the header alone when `count` is 0.
  if (!base::write_all(file->get(), buffer)) return failed(errno);
  return {};
}

}  // namespace weft::recorder::fake
