// An element's real-time playback: the player that a window's video pulls its frames from and that
// the audio tick steps, the posters of a video that has not played yet, and the idle players
// kept alive. Main thread, apart from the poster workers.
#pragma once

#include <mutex>

#include "weft/display/native_surface.h"

namespace weft::video {

class MediaService;
class RealTime;
class Shared;

class Playback {
 public:
  /// What elements are made with: `pull` and `drive` on the installed media service.
  static RealTime& real_time();
  /// Brings a video's surface up to date for a frame expected on screen at `present_at`, on the
  /// service's clock. Answers whether the video wants further frames: while it plays, a seek shows
  /// nothing yet, or its media is still loading.
  static bool pull(Shared& video, NativeSurface& surface, double present_at, MediaService& service);
  /// Steps an audio element now, and keeps the tick going while it needs it.
  static void drive(Shared& audio, MediaService& service);
  /// One tick over all audio elements; answers whether one wants another.
  static bool tick(MediaService& service);
  /// On a window's start: from now on elements play in real time. Only the process's first call
  /// starts the audio elements made before it.
  static void enable(MediaService& service);

 private:
  using Lock = std::unique_lock<std::mutex>;

  static bool step_audio(Shared& audio, MediaService& service);
  static void load_audio(Shared& audio, MediaService& service);
  /// Releases both locks, then parks the player or takes it out of the parked ones.
  static bool finish(Shared& video, Lock& native, Lock& control, double now, MediaService& service);
  static void park(Shared& video, MediaService& service);
};

/// On a window's start: elements play in real time from now on.
void enable_playback();

}  // namespace weft::video
