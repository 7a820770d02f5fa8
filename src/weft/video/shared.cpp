/*
 * Runs one video or audio element. A window's pull takes either the virtual clock, where the
 * picture for that time is decoded on the spot, or real time, which is handed to `real_time_`. The
 * setters edit the control record under its mutex and raise its generation when something changed.
 * `settle` then compares that number with the ones last announced, to decide whether the listener
 * and the windows hear of it. Listener and window hooks are called after this code's own locks are
 * released.
 */
#include "weft/video/shared.h"

#include <algorithm>
#include <utility>

#include "base/fatal.h"
#include "weft/video/media_service.h"

namespace weft::video {
namespace {

// Opaque grey in four bytes a pixel: 32 × 18 × 4 = 2304 bytes.
ByteFrame failure_frame() {
  std::vector<uint8_t> pixels;
  pixels.reserve(size_t{Shared::failed_width} * Shared::failed_height * 4);
  for (uint32_t pixel = 0; pixel < Shared::failed_width * Shared::failed_height; ++pixel) {
    pixels.insert(pixels.end(),
                  {Shared::failed_grey, Shared::failed_grey, Shared::failed_grey, 255});
  }
  return {
      .plane0 = std::move(pixels), .width = Shared::failed_width, .height = Shared::failed_height};
}

}  // namespace

Shared::Shared(Source source, Headers headers, bool audio, std::shared_ptr<Media> media,
               RealTime& real_time)
    : source_(std::move(source)),
      headers_(std::move(headers)),
      audio_(audio),
      media_(std::move(media)),
      real_time_(real_time) {
  // Tests the member, since the parameter has already been moved from.
  base::require(media_ != nullptr, "a video needs its media");
}

SurfaceVideo::Pulled Shared::pull(NativeSurface& surface, FrameTime time,
                                  const std::shared_ptr<live::Wake>& wake,
                                  ClockSubscription* followers) {
  {
    const std::lock_guard lock(windows_mutex_);
    // Hooks of closed windows go first, so the list does not grow with them; a live hook is added
    // once and a null one not at all.
    std::erase_if(windows_,
                  [](const std::weak_ptr<live::Wake>& window) { return window.expired(); });
    const bool known = std::ranges::any_of(
        windows_, [&](const std::weak_ptr<live::Wake>& window) { return window.lock() == wake; });
    if (!known && wake) windows_.push_back(wake);
  }
  const double* clock = std::get_if<double>(&time);
  if (audio_) {
    if (clock) {
      if (followers) followers->join(shared_from_this());
      open_now();
    } else {
      real_time_.drive(*this);
    }
    return {generation(), false};
  }

  bool wants =
      clock ? pull_virtual(surface, *clock)
            : real_time_.pull(
                  *this, surface,
                  std::get<PresentAt>(time).seconds.value_or(MediaService::current()->now()));
  std::uint64_t generation = 0;
  {
    const std::lock_guard lock(control_mutex_);
    // The flag lets the failure frame be pushed once, however many pulls follow.
    if (control_.error && !control_.placeholder) {
      control_.placeholder = true;
      (void)surface.push_bytes(failure_frame(), SurfaceFrame::no_serial);
    }
    if (control_.error) wants = false;
    generation = control_.generation;
  }
  // No wake is needed for the pulling window: it gets the generation as the result.
  settle(false);
  return {generation, wants};
}

bool Shared::pull_virtual(NativeSurface& surface, double clock) {
  // Must come before the lock below: `open_now` takes `native_mutex_` itself, and the mutex is not
  // recursive.
  open_now();
  const std::lock_guard media(native_mutex_);
  std::unique_lock control(control_mutex_);
  if (!control_.meta || control_.error) return false;
  control_.advance(clock);
  const FrameAt at = frame_at(control_.time, control_.meta->frame, control_.meta->duration);
  if (!control_.decoded || *control_.decoded != at.index) {
    // Decoding can be slow, so setters on other threads may take the control lock meanwhile;
    // `native_mutex_` stays held, which keeps a second decode out.
    control.unlock();
    auto decoded = media_->decode(source_, headers_, at.sample_time);
    control.lock();
    // Noted even when decoding failed. While the time stays within frame 4, say, further pulls
    // find index 4 here and decode nothing.
    control_.decoded = at.index;
    ++control_.frames;
    std::optional<std::string> error;
    if (decoded) {
      error = surface.push_bytes(std::move(decoded->frame), control_.frames, decoded->orient);
    } else {
      error = std::move(decoded).error();
    }
    if (error) control_.fail(std::move(*error));
  }
  return control_.playing;
}

std::uint64_t Shared::generation() const {
  const std::lock_guard lock(control_mutex_);
  return control_.generation;
}

Snapshot Shared::snapshot() const {
  const std::lock_guard lock(control_mutex_);
  return Snapshot::of(control_, audio_);
}

void Shared::open_now() {
  {
    // Held across the whole opening: a second caller waits here, then finds the meta or the error
    // and returns.
    const std::lock_guard media(native_mutex_);
    {
      const std::lock_guard control(control_mutex_);
      if (control_.meta || control_.error) return;
    }
    auto found = audio_ ? foreign::open_audio(*media_, *foreign_, source_, headers_)
                        : media_->probe(source_, headers_, false);
    const std::lock_guard control(control_mutex_);
    if (found) {
      control_.open(*found);
    } else {
      control_.fail(std::move(found).error());
    }
  }
  settle(false);
}

void Shared::follow_clock(double clock) {
  if (!audio_ || MediaService::current()->playing()) return;
  bool playing = false;
  {
    const std::lock_guard lock(control_mutex_);
    playing = control_.playing;
  }
  // A paused element is not opened by the clock. The flag was copied out because `open_now` takes
  // the control lock again.
  if (playing) open_now();
  {
    const std::lock_guard lock(control_mutex_);
    if (control_.meta) control_.advance(clock);
  }
  settle(false);
}

// `edit` runs under `control_mutex_`, so it must not call back into methods that take it, such as
// `generation`.
void Shared::change(const std::function<void(Control&)>& edit) {
  {
    const std::lock_guard lock(control_mutex_);
    edit(control_);
  }
  settle(true);
}

void Shared::set_playing(bool playing) {
  change([&](Control& control) {
    // Playing again after a failure is ignored, while pausing still works.
    if (control.playing == playing || (playing && control.error)) return;
    control.playing = playing;
    // Play after the end starts over from 0.
    if (playing && control.ended) {
      control.ended = false;
      control.seek = 0;
    }
    control.anchor.reset();
    ++control.generation;
  });
}

void Shared::seek(double seconds) {
  change([&](Control& control) {
    // With a duration of 10, a seek to 12 lands on 10 and one to -3 on 0; until the duration is
    // known, just the lower bound applies.
    control.seek = std::max(seconds, 0.0);
    if (control.duration) control.seek = std::min(*control.seek, *control.duration);
    control.ended = false;
    ++control.generation;
  });
}

void Shared::set_rate(float rate) {
  change([&](Control& control) {
    if (control.rate == rate) return;
    // The run so far keeps its rate.
    control.anchor.reset();
    control.rate = rate;
    ++control.generation;
  });
}

void Shared::set_looping(bool looping) {
  change([&](Control& control) {
    if (std::exchange(control.looping, looping) != looping) ++control.generation;
  });
}

void Shared::set_muted(bool muted) {
  change([&](Control& control) {
    if (std::exchange(control.muted, muted) != muted) ++control.generation;
  });
}

void Shared::fail(std::string message) {
  change([&](Control& control) { control.fail(std::move(message)); });
}

void Shared::settle(bool wake) {
  const std::uint64_t now = generation();
  std::shared_ptr<const std::function<void()>> listener;
  {
    const std::lock_guard lock(listener_mutex_);
    // A generation counts as told only when there is a listener to tell. The shared pointer is
    // copied so that the call below runs unlocked, even if the listener replaces itself.
    if (listener_ && told_ != now) {
      told_ = now;
      listener = listener_;
    }
  }
  if (listener) (*listener)();
  // The exchange comes first, so the generation is recorded even without `wake`; a later call with
  // the same number wakes nobody.
  if (woken_.exchange(now) != now && wake) wake_windows();
}

void Shared::wake_windows() {
  std::vector<std::shared_ptr<live::Wake>> alive;
  {
    const std::lock_guard lock(windows_mutex_);
    for (const std::weak_ptr<live::Wake>& window : windows_) {
      if (auto hook = window.lock()) alive.push_back(std::move(hook));
    }
  }
  // Notified from strong copies after unlocking, so a hook may pull again without blocking on
  // `windows_mutex_`.
  for (const std::shared_ptr<live::Wake>& hook : alive) hook->notify();
}

void Shared::set_listener(std::function<void()> listener) {
  const std::lock_guard lock(listener_mutex_);
  listener_ =
      listener ? std::make_shared<const std::function<void()>>(std::move(listener)) : nullptr;
  // A new listener is thus told at the next `settle`, even if the generation has not moved since.
  told_.reset();
}

}  // namespace weft::video
