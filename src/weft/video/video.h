#pragma once

#include <memory>

#include "weft/display/native_surface.h"
#include "weft/video/media.h"
#include "weft/video/shared.h"

namespace weft::video {

/// A video or audio element's handle, kept in the application's state and shown by `el::video`.
/// Copies share one element. Its media opens when it is first drawn.
class Video {
 public:
  /// Opens media with the media module.
  static Video of(Source source, Headers headers = {}, bool audio = false);
  /// With the media given, such as a fake one in tests.
  static Video with(std::shared_ptr<Media> media, Source source, Headers headers = {},
                    bool audio = false);

  void set_playing(bool playing) const { shared_->set_playing(playing); }
  void seek(double seconds) const { shared_->seek(seconds); }
  void set_rate(float rate) const { shared_->set_rate(rate); }
  void set_looping(bool looping) const { shared_->set_looping(looping); }
  void set_muted(bool muted) const { shared_->set_muted(muted); }

  Snapshot snapshot() const { return shared_->snapshot(); }
  const std::shared_ptr<NativeSurface>& surface() const { return surface_; }

  bool operator==(const Video& other) const { return shared_ == other.shared_; }

 private:
  Video(std::shared_ptr<Shared> shared, std::shared_ptr<NativeSurface> surface)
      : shared_(std::move(shared)), surface_(std::move(surface)) {}

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<NativeSurface> surface_;
};

}  // namespace weft::video
