// Where a player's sound goes: the desktop's sound server, reached with libpulse, or nowhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>

namespace weft::video::ffmpeg {

/// Samples as the sink takes them: interleaved, signed 16 bits.
inline constexpr int sound_rate = 48000;
inline constexpr int sound_channels = 2;

/// One player's stream of sound. Used by the player's sound thread alone.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  /// Waits until the server has room, as it plays: this paces the sound thread. Answers false
  /// when the server went away or `stop` was asked for.
  virtual bool write(std::span<const std::int16_t> samples, const std::stop_token& stop) = 0;
  /// Drops what was written and not played yet.
  virtual void flush() = 0;
  /// Plays what was written even where it is less than the server waits for before it starts.
  virtual void play_out() = 0;
  /// Seconds from now until the next sample written is heard, the server's own latency included,
  /// once the server plays the stream; none while it still fills the stream first, or can't say.
  virtual std::optional<double> delay() = 0;
};

/// A stream on the sound server that the environment names, or the user's own; never one that
/// this starts. None without a server: the sound is then played nowhere, and the player's clock
/// alone moves the element.
std::unique_ptr<SoundSink> open_sound_server(const char* name);

}  // namespace weft::video::ffmpeg
