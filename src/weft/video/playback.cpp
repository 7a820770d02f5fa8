/*
 * Plays elements in real time by keeping each one's control record and its player in step. Windows
 * call `pull` for video, and the service's tick steps audio. Both take what the poster worker
 * left, make a player if one is needed, check its status, pass on seeks, rate and mute, and then
 * read the player's clock back into the record. The native lock is taken before the control lock,
 * and the mailbox lock inside them. Players are moved out under the locks and destroyed after
 * them. Elements with nothing left to do are parked, and those pushed out of the parking list lose
 * their player.
 */
#include "weft/video/playback.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

#include <pthread.h>

#include "base/fatal.h"
#include "base/number.h"
#include "weft/video/foreign.h"
#include "weft/video/media_service.h"
#include "weft/video/native.h"
#include "weft/video/shared.h"

namespace weft::video {
namespace {

using Dropped = std::unique_ptr<Player>;

double finite_or_zero(double seconds) {
  return std::isfinite(seconds) ? seconds : 0;
}

/// The frame a media time falls in, as the player counts them: rounding the frame count.
std::uint64_t frame_index(double seconds, const Meta& meta) {
  const double count = std::max(std::round(meta.duration / meta.frame), 1.0);
  // The small addition makes up for rounding: 0.3 / 0.1 comes out just under 3 and would otherwise
  // fall in frame 2.
  const double index = std::floor(seconds / meta.frame + 0.000001);
  // A frame length of zero makes the quotient infinite or NaN, which counts as frame 0.
  return base::saturate_cast<std::uint64_t>(
      std::clamp(std::isfinite(index) ? index : 0, 0.0, count - 1));
}

/// The duration, when there is one to end at.
std::optional<double> end_of(const Control& control) {
  if (control.duration && *control.duration > 0) return control.duration;
  return std::nullopt;
}

/// Takes the player out, to be dropped once the locks are released.
Dropped take_player(Native& native) {
  if (!native.player) return nullptr;
  // Moved out first, so that the reset below, which clears all that was told to the player,
  // doesn't destroy it here.
  Dropped player = std::move(native.player->player);
  native.player.reset();
  return player;
}

/// The picture at `time`, opening the media first unless an earlier request did.
std::variant<Poster, std::string> poster_of(const Shared& video, double time,
                                            std::optional<Meta>& opened) {
  Media& media = *video.media();
  if (!opened) {
    auto found = video.audio()
                     ? foreign::open_audio(media, *video.foreign(), video.source(), video.headers())
                     : media.probe(video.source(), video.headers(), false);
    // `opened` stays empty on failure, so the next request tries the opening again.
    if (!found) return std::move(found).error();
    opened = *found;
  }
  if (video.audio()) return Poster{.meta = *opened};
  const FrameAt at = frame_at(time, opened->frame, opened->duration);
  auto decoded = media.decode(video.source(), video.headers(), at.sample_time);
  if (!decoded) return std::move(decoded).error();
  return Poster{.picture = std::move(*decoded), .meta = *opened};
}

/// Makes the posters asked for in `posters` until none is waiting. The media is opened once, by
/// the first worker whose opening succeeds.
void poster_worker(std::weak_ptr<Shared> weak, std::shared_ptr<Posters> posters,
                   std::shared_ptr<MediaService> service) {
  // Linux allows thread names of 15 characters, which this one fills.
  pthread_setname_np(pthread_self(), "weft-media-post");
  while (true) {
    double time = 0;
    std::optional<Meta> opened;
    {
      const std::lock_guard lock(posters->mutex);
      if (!posters->wanted) {
        // Cleared under the same lock that found nothing wanted. A request therefore either comes
        // before the check and is served, or sees no worker and starts one.
        posters->running = false;
        return;
      }
      // Taking the request empties the slot, so one made during the decode is kept for the next
      // round.
      time = *std::exchange(posters->wanted, std::nullopt);
      opened = posters->opened;
    }
    std::variant<Poster, std::string> outcome;
    // The element is held only while its poster is made; a waiting worker doesn't keep it alive.
    if (const std::shared_ptr<Shared> video = weak.lock()) {
      outcome = poster_of(*video, time, opened);
    } else {
      return;
    }
    {
      const std::lock_guard lock(posters->mutex);
      posters->result = std::move(outcome);
      posters->opened = opened;
    }
    const std::shared_ptr<Shared> video = weak.lock();
    if (!video) return;
    if (video->audio()) {
      // Audio has no window to pull it, so its step is posted to the main thread, where it takes
      // the result.
      service->post([weak, service] {
        if (const auto audio = weak.lock()) Playback::drive(*audio, *service);
      });
    } else {
      video->wake_windows();
    }
  }
}

// Leaves a time in the mailbox and starts a worker unless one is running. The caller holds the
// native lock, which guards `poster_requested`.
void request_poster(Shared& video, Native& native, double time, MediaService& service) {
  native.poster_requested = true;
  const std::lock_guard lock(native.posters->mutex);
  native.posters->wanted = time;
  if (std::exchange(native.posters->running, true)) return;
  try {
    // The detached thread shares the mailbox and the service but has only a weak hold on the
    // element, which may go away while it runs.
    std::thread(poster_worker, video.weak_from_this(), native.posters, service.shared_from_this())
        .detach();
  } catch (const std::exception&) {
    base::fatal("spawn media poster worker");
  }
}

/// Applies what the poster worker found. The picture is shown only while the element has no
/// player and shows posters; the media's metadata is taken in any case.
void take_poster(Native& native, Control& control, NativeSurface* surface) {
  std::optional<std::variant<Poster, std::string>> result;
  {
    const std::lock_guard lock(native.posters->mutex);
    // Only the move is done under the mailbox lock, so the worker never waits while a picture is
    // pushed.
    result = std::exchange(native.posters->result, std::nullopt);
  }
  if (!result) return;
  if (std::string* failure = std::get_if<std::string>(&*result)) {
    return control.fail(std::move(*failure));
  }
  Poster& poster = std::get<Poster>(*result);
  control.open(poster.meta);
  if (poster.picture && surface != nullptr && !native.player && native.show_poster) {
    ++control.frames;
    if (auto refused = surface->push_bytes(std::move(poster.picture->frame), control.frames,
                                           poster.picture->orient)) {
      control.fail(std::move(*refused));
    }
  }
}

// `None` means either a failure, already in the control record, or audio whose opening is still
// under way; callers stop there in both cases.
enum class Ensured : std::uint8_t { None, Existing, Created };

Ensured ensure_player(Shared& video, Native& native, Control& control, double now,
                      MediaService& service) {
  if (native.player) return Ensured::Existing;
  // Audio opens through the poster worker first, which finds its duration.
  if (video.audio() && !control.error && !control.meta) {
    if (!native.poster_requested) request_poster(video, native, 0.0, service);
    return Ensured::None;
  }
  // Ogg and Matroska sound plays from the file it was decoded into.
  const std::optional<std::string> wav = video.audio() ? video.foreign()->wav() : std::nullopt;
  auto made = wav ? video.media()->play(Path{*wav}, {}, true)
                  : video.media()->play(video.source(), video.headers(), video.audio());
  if (!made) {
    control.fail(std::move(made).error());
    return Ensured::None;
  }
  // Carries the element's position over to the new player, unless a seek already waiting says
  // otherwise. `reconcile` sends it once the player is ready.
  if (control.time > 0 && !control.seek) control.seek = control.time;
  native.player = PlayerState{.player = std::move(*made), .created = now};
  native.poster_requested = true;
  // Stays off after the player is dropped too, until `pull` asks for a poster again.
  native.show_poster = false;
  return Ensured::Created;
}

/// Answers whether the player is still usable.
bool check_item(Native& native, Control& control, double now, bool audio, Dropped& dropped) {
  PlayerState& state = *native.player;
  const Player::Item item = state.player->item();
  switch (item.status) {
    case Player::Status::Ready:
      // Orientation and metadata are taken only the first time the player reports that it is
      // ready.
      if (!std::exchange(state.ready, true)) {
        if (!audio) state.orient = item.orient;
        control.open(item.meta);
      }
      return true;
    case Player::Status::Failed:
      control.fail(item.error.empty() ? "playback failed" : item.error);
      // `state` refers into the player state that this clears, so it must not be used afterwards.
      dropped = take_player(native);
      return false;
    case Player::Status::Loading:
      // Counted from the player's creation: one made at 100 s may still be loading at 130 s, but
      // not later.
      if (now - state.created <= MediaService::loading_limit) return true;
      control.fail("timed out loading after 30 s");
      dropped = take_player(native);
      return false;
  }
  return false;
}

/// Tells the player what the control record asks for.
void reconcile(Native& native, Control& control, double now) {
  PlayerState& state = *native.player;
  if (state.muted != control.muted) {
    state.player->set_muted(control.muted);
    state.muted = control.muted;
  }
  // Until the player is ready only the mute reaches it; a seek and the rate wait in the control
  // record, so neither is lost.
  if (!state.ready) return;
  const float wanted = control.playing ? control.rate : 0;
  if (const std::optional<double> seek = std::exchange(control.seek, std::nullopt)) {
    state.player->seek(*seek, now);
    // A paused seek within the frame shown has no new frame to wait for, only the clock.
    const bool same_frame =
        !control.playing && control.meta && state.shown &&
        frame_index(*state.shown, *control.meta) == frame_index(*seek, *control.meta);
    // With frames of 0.04 s and the one at 1.00 s shown, a paused seek to 1.03 s stays in frame
    // 25. No new frame would come to end a pending seek, so the clock is awaited instead.
    if (same_frame) {
      state.seek_wait = *seek;
    } else {
      // `follow` holds the position while this is set, so that a clock reading from before the
      // seek can't move it.
      state.pending = PlayerState::Pending{.since = now, .target = *seek};
      state.seek_wait.reset();
    }
  }
  if (state.rate != wanted) {
    state.player->set_rate(wanted, now);
    state.rate = wanted;
  }
}

/// Follows the player's clock into the control record: the position, the end and the loop.
void follow(Native& native, Control& control, double now, std::optional<double> item_time) {
  PlayerState& state = *native.player;
  const double t = finite_or_zero(state.player->current_time(now));
  // Without an item time, as for audio, no frame arrives to end the seek, so a clock within a
  // quarter second of the target does: 30.1 s will do for a seek to 30 s.
  if (!item_time && state.pending && std::abs(t - state.pending->target) < 0.25) {
    state.pending.reset();
  }
  bool waiting = state.pending.has_value();
  if (control.playing) {
    state.seek_wait.reset();
  } else if (state.seek_wait) {
    if (std::abs(t - *state.seek_wait) < 0.001) {
      state.seek_wait.reset();
    } else {
      waiting = true;
    }
  }
  // The player was told to run but has stopped by itself, which is how the end shows when no
  // duration is known.
  const bool stopped = state.rate > 0 && state.player->rate(now) == 0;
  const std::optional<double> end = end_of(control);
  double position = control.time;
  bool at_end = false;
  // The position holds and no end is seen, since the clock may still be the one from before the
  // seek.
  if (waiting) {
  } else if (end && t >= *end - 0.001) {
    position = t;
    at_end = true;
  } else {
    at_end = stopped;
    // While playing, the position is the time of the frame meant for the screen rather than the
    // present clock. A stopped or paused player gives its own clock.
    position = control.playing && !stopped ? std::max(item_time.value_or(t), 0.0) : t;
  }
  if (end) position = std::clamp(position, 0.0, *end);
  control.time = position;

  if (control.playing && at_end) {
    if (control.looping) {
      control.time = 0;
      state.player->seek(0, now);
      state.player->set_rate(control.rate, now);
      state.rate = control.rate;
      // Pending again, so that the clock still standing at the end doesn't end the new round at
      // once.
      state.pending = PlayerState::Pending{.since = now, .target = 0};
    } else {
      control.playing = false;
      control.ended = true;
    }
    ++control.generation;
  }
  // At the end `playing` is cleared without the player being told. Recording 0 makes the next play
  // count as a change, so `reconcile` sends the rate again.
  if (!control.playing) state.rate = 0;
}

void forget_old_pending(PlayerState& state, double now) {
  // Giving up lets `follow` read the clock again, and lets a paused element be parked.
  if (state.pending && now - state.pending->since > MediaService::pending_limit) {
    state.pending.reset();
  }
}

}  // namespace

bool Playback::pull(Shared& video, NativeSurface& surface, double present_at,
                    MediaService& service) {
  const double now = service.now();
  // Declared before the locks and so destroyed after them: the player's destructor runs with
  // neither held.
  Dropped dropped;
  Lock native_lock(video.native_mutex_);
  Lock control_lock(video.control_mutex_);
  Native& native = video.native_;
  Control& control = video.control_;
  take_poster(native, control, &surface);
  if (control.error) {
    dropped = take_player(native);
    return false;
  }

  if (!native.player && !control.playing) {
    // A paused video that never played shows posters.
    double time = control.time;
    if (const std::optional<double> seek = std::exchange(control.seek, std::nullopt)) {
      // A seek beyond a known end shows the end: 12 s in a 10 s video becomes 10 s.
      time = end_of(control) ? std::min(*seek, *end_of(control)) : *seek;
      control.time = time;
    } else if (native.poster_requested) {
      // The poster was already asked for and nothing has moved, so this pull has no more to do.
      return false;
    }
    // The request needs only the native lock, so the control record is free for others sooner.
    control_lock.unlock();
    native.show_poster = true;
    request_poster(video, native, time, service);
    return false;
  }

  const Ensured ensured = ensure_player(video, native, control, now, service);
  if (ensured == Ensured::None) return false;
  if (ensured == Ensured::Created) service.unpark(video);
  if (!check_item(native, control, now, video.audio_, dropped)) return false;
  reconcile(native, control, now);

  PlayerState& state = *native.player;
  if (state.ready) {
    // The frame is chosen for the moment it will be presented, while seeks, rates and the end are
    // judged by `now`.
    const double item_time = finite_or_zero(state.player->current_time(present_at));
    if (auto taken = state.player->take_frame(item_time)) {
      std::optional<std::string> refused;
      if (*taken) {
        ++control.frames;
        refused = surface.push(std::move((*taken)->picture), control.frames, state.orient);
      } else {
        refused = std::move(*taken).error();
      }
      if (refused) {
        control.fail(std::move(*refused));
        dropped = take_player(native);
        return false;
      }
      // Reached only when `taken` holds a frame, since an error would have set `refused`. Moving
      // the picture out leaves its time intact.
      state.shown = (*taken)->time;
      state.pending.reset();
    }
    follow(native, control, now, item_time);
  }
  return finish(video, native_lock, control_lock, now, service);
}

// Expects both locks held and releases them before calling the service. `park` takes other
// elements' native locks, and holding this one meanwhile could leave two pulls waiting for each
// other.
bool Playback::finish(Shared& video, Lock& native, Lock& control, double now,
                      MediaService& service) {
  PlayerState& state = *video.native_.player;
  forget_old_pending(state, now);
  // A player still loading needs further pulls even when paused, or its readiness would go unseen.
  const bool wants = video.control_.playing || state.pending || !state.ready;
  const bool may_park = state.ready && !wants;
  control.unlock();
  native.unlock();
  if (!may_park) {
    service.unpark(video);
    return wants;
  }
  park(video, service);
  return false;
}

void Playback::park(Shared& video, MediaService& service) {
  const auto evicted = service.park(video.shared_from_this(), [](Shared& other) {
    // An element whose control lock is busy counts as not idle. It leaves the list with its player
    // and is parked again by a later idle step.
    const Lock control(other.control_mutex_, std::try_to_lock);
    return control.owns_lock() && !other.control_.playing;
  });
  for (const std::shared_ptr<Shared>& record : evicted) {
    // Declared before the lock, so each evicted player is destroyed once its element's lock is
    // released.
    Dropped dropped;
    const std::lock_guard native(record->native_mutex_);
    if (!record->native_.player) continue;
    // A video that never showed a frame of its player shows its poster again.
    if (!record->audio_ && !record->native_.player->shown) {
      // Lets the next paused `pull` get past its check and request the poster again.
      record->native_.poster_requested = false;
    }
    dropped = take_player(record->native_);
  }
}

void Playback::drive(Shared& audio, MediaService& service) {
  if (step_audio(audio, service)) service.want_ticks(&Playback::tick);
  audio.settle(true);
}

bool Playback::step_audio(Shared& audio, MediaService& service) {
  const double now = service.now();
  Dropped dropped;
  // The tick never waits for a poster or a pull; it comes back.
  Lock native_lock(audio.native_mutex_, std::try_to_lock);
  // Answering true asks for another tick, so the skipped step is made up later.
  if (!native_lock.owns_lock()) return true;
  Lock control_lock(audio.control_mutex_);
  Native& native = audio.native_;
  Control& control = audio.control_;
  take_poster(native, control, nullptr);
  if (control.error) {
    dropped = take_player(native);
    return false;
  }
  // Audio that is paused and has never played needs no player; a seek stays in its control record
  // until it plays.
  if (!native.player && !control.playing) return false;

  const Ensured ensured = ensure_player(audio, native, control, now, service);
  // No tick is needed while the opening is under way, because the poster worker posts `drive` when
  // it has a result.
  if (ensured == Ensured::None) return false;
  if (ensured == Ensured::Created) service.unpark(audio);
  if (!check_item(native, control, now, true, dropped)) return false;
  reconcile(native, control, now);
  PlayerState& state = *native.player;
  if (!state.ready) return true;
  follow(native, control, now, std::nullopt);
  forget_old_pending(state, now);
  const bool wants = control.playing || state.pending;
  control_lock.unlock();
  native_lock.unlock();
  if (wants) {
    service.unpark(audio);
    return true;
  }
  park(audio, service);
  return false;
}

bool Playback::tick(MediaService& service) {
  bool busy = false;
  for (const std::shared_ptr<Shared>& audio : service.audio()) {
    // The step stands on the left so that `||` can't skip it once an earlier element is busy.
    busy = step_audio(*audio, service) || busy;
    audio->settle(true);
  }
  return busy;
}

// Only the first call does anything: it opens the audio registered so far and posts a step for
// each element. The task holds the element weakly, so one that goes away before it runs is passed
// over.
void Playback::enable(MediaService& service) {
  if (!service.enable_playback()) return;
  for (const std::shared_ptr<Shared>& audio : service.audio()) {
    load_audio(*audio, service);
    service.post([weak = std::weak_ptr(audio), shared = service.shared_from_this()] {
      if (const auto alive = weak.lock()) drive(*alive, *shared);
    });
  }
}

// Has the poster worker open the audio for its metadata, unless that was requested before or the
// outcome is already in the control record.
void Playback::load_audio(Shared& audio, MediaService& service) {
  const std::lock_guard native(audio.native_mutex_);
  if (audio.native_.poster_requested) return;
  {
    const std::lock_guard control(audio.control_mutex_);
    if (audio.control_.meta || audio.control_.error) return;
  }
  request_poster(audio, audio.native_, 0.0, service);
}

namespace {

// Looks the service up on each call, so one installed later is used from then on.
class OnTheService final : public RealTime {
 public:
  bool pull(Shared& video, NativeSurface& surface, double present_at) override {
    return Playback::pull(video, surface, present_at, *MediaService::current());
  }
  void drive(Shared& audio) override { Playback::drive(audio, *MediaService::current()); }
};

}  // namespace

RealTime& Playback::real_time() {
  static OnTheService real_time;
  return real_time;
}

void enable_playback() {
  Playback::enable(*MediaService::current());
}

}  // namespace weft::video
