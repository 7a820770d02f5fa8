// The record behind one video or audio element, which its native surface holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "weft/core/clock_followers.h"
#include "weft/core/live_source.h"
#include "weft/display/native_surface.h"
#include "weft/video/control.h"
#include "weft/video/foreign.h"
#include "weft/video/media.h"
#include "weft/video/native.h"

namespace weft::video {

class Shared;

/// The half of an element that plays it in real time from a player, working on the element's
/// state in turn: `Playback`'s, on the installed media service.
class RealTime {
 public:
  /// Brings a video's surface up to date for a frame expected on screen at `present_at`, on the
  /// service's clock. Answers whether the video wants further frames.
  virtual bool pull(Shared& video, NativeSurface& surface, double present_at) = 0;
  /// Steps an audio element now.
  virtual void drive(Shared& audio) = 0;

 protected:
  ~RealTime() = default;
};

/// What a video plays, what it was asked to do, and the windows that show it. Paint pulls it on
/// the main thread; other threads may change it and wake those windows.
class Shared : public SurfaceVideo,
               public ClockFollower,
               public std::enable_shared_from_this<Shared> {
 public:
  /// Size and colour of the frame shown in place of media that failed.
  static constexpr std::uint32_t failed_width = 32;
  static constexpr std::uint32_t failed_height = 18;
  static constexpr std::uint8_t failed_grey = 70;

  /// `real_time` plays it in a window, and must outlive it.
  Shared(Source source, Headers headers, bool audio, std::shared_ptr<Media> media,
         RealTime& real_time);

  const Source& source() const { return source_; }
  const Headers& headers() const { return headers_; }
  bool audio() const { return audio_; }
  /// An audio element's Ogg or Matroska source, once decoded: the file to play in its place.
  const std::shared_ptr<foreign::Cell>& foreign() const { return foreign_; }
  const std::shared_ptr<Media>& media() const { return media_; }

  /// An audio element pulled on a virtual clock joins `followers`, which moves it between frames.
  Pulled pull(NativeSurface& surface, FrameTime time, const std::shared_ptr<live::Wake>& wake,
              ClockSubscription* followers) override;
  std::uint64_t generation() const override;
  Snapshot snapshot() const;

  /// Opens the media now, unless it is open or failed.
  void open_now();
  /// Moves an audio element along the virtual clock it joined, unless elements play in real time.
  void follow_clock(double clock) override;

  /// Changes the control record, and wakes the windows when a viewer could see the change.
  void change(const std::function<void(Control&)>& edit);
  void set_playing(bool playing);
  void seek(double seconds);
  void set_rate(float rate);
  void set_looping(bool looping);
  void set_muted(bool muted);
  void fail(std::string message);

  /// Tells the listener and, with `wake`, the windows of the current generation, once each.
  void settle(bool wake);
  void wake_windows();
  /// Called once per generation, outside every lock.
  void set_listener(std::function<void()> listener);

 private:
  friend class Playback;

  bool pull_virtual(NativeSurface& surface, double clock);

  const Source source_;
  const Headers headers_;
  const bool audio_;
  const std::shared_ptr<Media> media_;
  RealTime& real_time_;
  const std::shared_ptr<foreign::Cell> foreign_ = std::make_shared<foreign::Cell>();
  /// Taken before `control_mutex_`; held while the media libraries work for the main thread.
  std::mutex native_mutex_;
  Native native_;

  mutable std::mutex control_mutex_;
  Control control_;

  std::mutex windows_mutex_;
  std::vector<std::weak_ptr<live::Wake>> windows_;

  std::mutex listener_mutex_;
  std::shared_ptr<const std::function<void()>> listener_;
  std::optional<std::uint64_t> told_;

  std::atomic<std::uint64_t> woken_ = 0;
};

}  // namespace weft::video
