// The microphone of headless runs: audio made up from a described source at a fixed rate, so that
// a recording comes out the same on every machine.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace weft::recorder::fake {

/// A 220 Hz sine that swells and fades over 1.6 s, at most 0.3.
struct Tone {};
struct Silence {};
struct Sine {
  double frequency = 440;
  double amplitude = 1;
};
/// Played over and over; silent when empty.
struct Samples {
  std::shared_ptr<const std::vector<float>> values;
};
using Source = std::variant<Tone, Silence, Sine, Samples>;

/// The value of sample `index`.
float sample(const Source& source, std::uint64_t index, std::uint32_t sample_rate);

/// Writes `count` samples of the source as a mono WAV file of 16-bit samples, creating or
/// truncating it. A file that fails part-way is left as it is.
std::expected<void, std::string> write_wav(const std::string& path, const Source& source,
                                           std::uint32_t sample_rate, std::uint64_t count);

}  // namespace weft::recorder::fake
