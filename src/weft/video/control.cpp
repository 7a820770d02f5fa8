/*
 * Keeps the playback state of a video and works out which frame belongs to a position. `open`
 * supplies the length and size, `advance` then moves the time along a clock given by the caller,
 * and `fail` stops playback with an error. `Snapshot::of` reduces the result to one state for
 * display.
 */
#include "weft/video/control.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/number.h"

namespace weft::video {
namespace {

/// The smaller, ignoring a missing (NaN) side.
double smaller(double a, double b) {
  return std::fmin(a, b);
}

}  // namespace

void Control::fail(std::string message) {
  // The first error is kept; later ones change nothing, not even the generation.
  if (error) return;
  error = std::move(message);
  playing = false;
  ++generation;
}

void Control::open(const Meta& found) {
  if (meta || error) return;
  meta = found;
  duration = found.duration;
  size = found.size;
  // Time and seek may have been set before the length was known: a time of 12 in a 10 second video
  // becomes 10.
  time = smaller(time, found.duration);
  if (seek) seek = smaller(*seek, found.duration);
  ++generation;
}

void Control::advance(double clock) {
  const double end = meta ? meta->duration : 0;
  if (seek) {
    // A seek applies even while paused. Dropping the anchor makes playback count on from the new
    // time.
    time = smaller(*std::exchange(seek, std::nullopt), end);
    anchor.reset();
  }
  if (!playing) return;
  // A clock that runs backwards starts a new anchor at the current time instead of making the
  // position jump.
  if (!anchor || clock < anchor->clock) anchor = Anchor{clock, time};
  // With an anchor of clock 10 and position 3, a rate of 2 gives 6 at clock 11.5. The rate covers
  // the whole span since the anchor.
  const double position = anchor->position + std::max(clock - anchor->clock, 0.0) * rate;
  if (position < end) {
    time = position;
  } else if (end > 0 && looping) {
    // The anchor stays, so the position keeps growing past the end: 23 in a 10 second video shows
    // 3.
    time = std::fmod(position, end);
  } else {
    time = end;
    playing = false;
    ended = true;
    anchor.reset();
    ++generation;
  }
}

double frame_seconds(std::span<const FrameRate> rates) {
  // The first usable rate wins, so the order of the list matters; 30000/1001 gives about 0.0334
  // seconds.
  for (const FrameRate rate : rates) {
    if (rate.num <= 0 || rate.den <= 0) continue;
    const double seconds = static_cast<double>(rate.den) / rate.num;
    if (std::isfinite(seconds) && seconds > 0) return seconds;
  }
  return fallback_frame_seconds;
}

FrameAt frame_at(double position, double seconds_per_frame, double duration) {
  // The small nudge makes up for rounding: 0.3 / 0.1 comes out just under 3 and would otherwise
  // floor to frame 2.
  const double exact = std::floor(position / seconds_per_frame + 0.000001);
  const double count = std::max(std::trunc(duration / seconds_per_frame), 1.0);
  // At 0.5 seconds per frame and a duration of 2 there are 4 frames, so position 2 gives index 3
  // and the time 1.75, the middle of that frame.
  const double index = std::clamp(std::isfinite(exact) ? exact : 0.0, 0.0, count - 1);
  // A hostile duration can count more frames than the index holds.
  return {base::saturate_cast<std::uint64_t>(index),
          std::min(seconds_per_frame * (index + 0.5), duration)};
}

std::string_view name_of(State state) {
  switch (state) {
    case State::Loading: return "loading";
    case State::Ready: return "ready";
    case State::Playing: return "playing";
    case State::Ended: return "ended";
    case State::Failed: return "failed";
  }
  return "loading";
}

Snapshot Snapshot::of(const Control& control, bool audio) {
  State state = State::Ready;
  // The order decides: an error hides everything else, and playing outranks an `ended` flag that
  // is still set.
  if (control.error) {
    state = State::Failed;
  } else if (!control.meta) {
    state = State::Loading;
  } else if (control.playing) {
    state = State::Playing;
  } else if (control.ended) {
    state = State::Ended;
  }
  return {.state = state,
          .error = control.error,
          .time = control.time,
          .duration = control.duration,
          .size = control.size,
          .rate = control.rate,
          .audio = audio,
          .looping = control.looping,
          .muted = control.muted};
}

}  // namespace weft::video
