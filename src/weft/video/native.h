// What an element keeps of its real-time playback, under its media lock: the player with what was
// last told to it and seen of it, and the mailbox of its poster worker.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "weft/display/native_surface.h"
#include "weft/video/control.h"
#include "weft/video/player.h"

namespace weft::video {

/// A poster worker's answer: the picture at the time asked for (none for audio) and the media.
struct Poster {
  std::optional<Decoded> picture;
  Meta meta;
};

/// Between the main thread, which asks for posters, and the element's poster worker, which makes
/// them. Any thread; never locked while decoding.
struct Posters {
  std::mutex mutex;
  /// The newest media time asked for; a newer request replaces it.
  std::optional<double> wanted;
  /// The answer not yet taken; a newer one replaces it.
  std::optional<std::variant<Poster, std::string>> result;
  /// A worker thread serves this mailbox.
  bool running = false;
  /// What opening found, once it succeeded: later workers open no more.
  std::optional<Meta> opened;
};

/// An element's player, and what it was last told and shown.
struct PlayerState {
  std::unique_ptr<Player> player;
  /// The media time of the frame last pushed.
  std::optional<double> shown;
  /// A paused seek within the frame already shown: the position waits for the player's clock.
  std::optional<double> seek_wait;
  /// On the service's clock.
  double created = 0;
  /// A seek or restart that has not shown yet: the position holds and no end is seen.
  struct Pending {
    double since = 0;
    double target = 0;
  };
  std::optional<Pending> pending;
  /// Last given to the player; 0 is paused.
  float rate = 0;
  Orient orient;
  bool muted = false;
  bool ready = false;
};

struct Native {
  std::optional<PlayerState> player;
  std::shared_ptr<Posters> posters = std::make_shared<Posters>();
  /// A poster was asked for, or a player exists.
  bool poster_requested = false;
  /// Posters may be pushed into the surface.
  bool show_poster = false;
};

}  // namespace weft::video
