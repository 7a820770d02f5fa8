// What plays an element's media in real time, as a window shows it or a playing audio element
// sounds: made by the media module, and by fakes in tests.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "weft/display/native_surface.h"
#include "weft/video/control.h"
#include "weft/video/media.h"

namespace weft::video {

/// A decoded picture and the media time from which it is shown: in its decoder's memory where
/// the surface can take it so, else converted for it.
struct PlayerFrame {
  Picture picture;
  double time = 0;
};

/// Plays one element's media on a clock of its own. It opens the media on a thread of its own,
/// so at first its item is loading; a player can be dropped while it opens. All times are seconds
/// on the media service's clock, passed in, which runs as steadily as the machine's. A player
/// with sound plays it at the clock's rate and its own pitch, and a clock set running waits, a
/// second at most, until its sound is heard, which it then keeps to. Main thread only.
class Player {
 public:
  enum class Status : std::uint8_t { Loading, Ready, Failed };
  struct Item {
    Status status = Status::Loading;
    /// When failed: the media library's own text.
    std::string error;
    /// When ready.
    Meta meta;
    Orient orient;
  };

  virtual ~Player() = default;

  virtual Item item() = 0;
  /// The media position at `now`: it moves at the rate from the last change, and stops at the end.
  virtual double current_time(double now) = 0;
  /// The rate at `now`: what was asked for, or 0 once playback stopped at the end.
  virtual float rate(double now) = 0;
  /// 0 pauses.
  virtual void set_rate(float rate, double now) = 0;
  /// Exact: the next frame taken is the one shown at `seconds`, and the clock restarts there.
  virtual void seek(double seconds, double now) = 0;
  virtual void set_muted(bool muted) = 0;
  /// The newest frame shown at `media_time` that was not taken yet, if a new one is due; an error
  /// for a picture that cannot be shown. Drops the older ones.
  virtual std::optional<std::expected<PlayerFrame, std::string>> take_frame(double media_time) = 0;
};

}  // namespace weft::video
