// What a video element asks for and what is known of its media, and the virtual clock that moves
// it in headless and scripted runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace weft::video {

using PixelSize = std::array<std::uint32_t, 2>;

/// What opening the media found.
struct Meta {
  /// Seconds; 0 when the media tells none.
  double duration = 0;
  /// Seconds per frame.
  double frame = 0;
  /// As shown, after the track's turn; none for audio.
  std::optional<PixelSize> size;

  bool operator==(const Meta&) const = default;
};

/// Frames per second as a media library gives them: any numerator or denominator, 0 included.
struct FrameRate {
  int num = 0;
  int den = 1;
};

/// Seconds per frame where the media tells no rate, and for audio.
inline constexpr double fallback_frame_seconds = 1.0 / 30;

/// The seconds a frame lasts at the first of `rates`, in order, that is a rate at all; else the
/// fallback.
double frame_seconds(std::span<const FrameRate> rates);

/// The control record of one element, always used under its lock.
struct Control {
  /// Asked for and not yet applied.
  std::optional<double> seek;
  std::optional<double> duration;
  /// On the virtual clock: the clock and the position at which this run of playback started.
  struct Anchor {
    double clock = 0;
    double position = 0;
  };
  std::optional<Anchor> anchor;
  /// On the virtual clock: the index of the frame last decoded into the surface.
  std::optional<std::uint64_t> decoded;
  /// The first failure. Nothing plays while it is set.
  std::optional<std::string> error;
  /// None while loading.
  std::optional<Meta> meta;
  /// The media position, in seconds.
  double time = 0;
  /// Grows with every change a viewer could see.
  std::uint64_t generation = 0;
  /// The serial of the last frame pushed.
  std::uint64_t frames = 0;
  std::optional<PixelSize> size;
  float rate = 1;
  bool playing = false;
  bool looping = false;
  bool muted = false;
  bool ended = false;
  /// The failure frame was pushed.
  bool placeholder = false;

  /// Keeps only the first failure; stops playing.
  void fail(std::string message);
  /// Takes what opening found, unless something found it first.
  void open(const Meta& found);
  /// Moves the position along the virtual clock to `clock`: applies a pending seek, plays at the
  /// rate from the anchor, and at the end loops or stops.
  void advance(double clock);
};

/// Where the frame of a position is, counted from 0 and kept within the media.
struct FrameAt {
  std::uint64_t index = 0;
  /// The middle of the frame, within the duration.
  double sample_time = 0;

  bool operator==(const FrameAt&) const = default;
};
FrameAt frame_at(double position, double seconds_per_frame, double duration);

enum class State : std::uint8_t { Loading, Ready, Playing, Ended, Failed };
std::string_view name_of(State state);

/// What tooling sees of an element.
struct Snapshot {
  State state = State::Loading;
  std::optional<std::string> error;
  double time = 0;
  std::optional<double> duration;
  std::optional<PixelSize> size;
  float rate = 1;
  bool audio = false;
  bool looping = false;
  bool muted = false;

  static Snapshot of(const Control& control, bool audio);
};

}  // namespace weft::video
