/*
 * Polls for the moment at which a window may count as ready or be shown. Neither class sleeps:
 * each keeps deadlines at which its check is due again. One waits for a new window's first
 * finished frame, for at most a second; the other redraws a hidden window and approves its showing
 * once the picture is current.
 */
#include "weft/window/first_frame.h"

#include "weft/window/frame_loop.h"

namespace weft::window {
namespace {

// Seconds.
constexpr double kReadyPatience = 1;
constexpr double kGpuPollInterval = 0.002;
constexpr double kRevealPatience = 2;
constexpr double kRevealInterval = 0.016;
constexpr double kHiddenInterval = 0.25;

}  // namespace

void FirstFrame::opened(double now) {
  waiting_ = true;
  give_up_at_ = now + kReadyPatience;
}

FirstFrame::News FirstFrame::check(FrameLoop& frames, double now) {
  look_again_at_.reset();
  if (waiting_ && frames.has_presented()) {
    if (frames.canvas()->finished()) {
      *this = {};
      return News::Presented;
    }
    look_again_at_ = now + kGpuPollInterval;
  }
  if (!give_up_at_ || (now < *give_up_at_ && !frames.was_occluded())) return News::None;
  // Only the limit is cleared, so a frame that finishes later is still told as Presented.
  give_up_at_.reset();
  return News::GaveUp;
}

void Launcher::request_reveal(double now) {
  if (revealing()) return;
  give_up_at_ = now + kRevealPatience;
  next_frame_at_ = now;
}

Launcher::Verdict Launcher::run(FrameLoop& frames, double now) {
  const bool late = has_come(give_up_at_, now);
  if (has_come(deadline(), now)) {
    if (outdated_) outdated_ = !frames.draw_hidden();
    // A reveal requested at 10 is late from 12 on, and tries then slow from 0.016 to 0.25 seconds.
    next_frame_at_ = now + (revealing() && !late ? kRevealInterval : kHiddenInterval);
  }
  if (!revealing()) return Verdict::Wait;
  if (outdated_ || !frames.canvas()->finished()) return late ? Verdict::TooLate : Verdict::Wait;
  give_up_at_.reset();
  return Verdict::Reveal;
}

Deadline Launcher::deadline() const {
  return outdated_ || revealing() ? Deadline(next_frame_at_) : std::nullopt;
}

}  // namespace weft::window
