/*
 * Plays interleaved 16-bit samples through a PulseAudio stream and tells how far the sound runs
 * behind what was written. Opening builds a threaded main loop, then a context on it, then a
 * stream on that, and hands out the sink only once the stream is ready. From then on the caller's
 * thread and the loop's thread share these objects under the loop's lock. Callbacks on the loop's
 * thread do nothing but signal, and the caller's side sleeps in a wait and checks the state again
 * when woken.
 */
#include "weft/video/ffmpeg/sound.h"

#include <algorithm>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace weft::video::ffmpeg {
namespace {

/// A playback stream over libpulse's threaded main loop, whose thread calls back under the loop's
/// lock; this side waits on the loop for room to write.
class PulseSink final : public SoundSink {
 public:
  static std::unique_ptr<SoundSink> open(const char* name) {
    // The constructor is private, so make_unique can't reach it. When connecting fails, the
    // destructor releases whatever part was built.
    auto sink = std::unique_ptr<PulseSink>(new PulseSink());
    if (!sink->connect(name)) return nullptr;
    return sink;
  }

  ~PulseSink() override {
    if (loop_ == nullptr) return;
    // Stopped first, and without the lock held, since stopping joins the loop's thread. After that
    // no callback can run, so the rest is torn down without locking, stream before context before
    // loop.
    pa_threaded_mainloop_stop(loop_);
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }

  bool write(std::span<const std::int16_t> samples, const std::stop_token& stop) override {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    std::size_t left = samples.size_bytes();
    pa_threaded_mainloop_lock(loop_);
    while (left > 0 && !stop.stop_requested() && pa_stream_get_state(stream_) == PA_STREAM_READY) {
      const std::size_t room = pa_stream_writable_size(stream_);
      // The library reports failure as the largest size_t, which would otherwise pass for endless
      // room.
      if (room == static_cast<std::size_t>(-1)) break;
      if (room == 0) {
        // The server asks for more as it plays, so this wakes within the stream's buffer.
        pa_threaded_mainloop_wait(loop_);
        continue;
      }
      // Rounds down to whole frames of 4 bytes, two channels of 2 bytes each: room for 4098 bytes
      // with 10000 left writes 4096.
      const std::size_t now = std::min(room, left) & ~std::size_t{3};
      // With no free callback given, the library copies the bytes, so the caller may reuse its
      // samples once this returns.
      if (now == 0 || pa_stream_write(stream_, bytes, now, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        break;
      }
      bytes += now;
      left -= now;
    }
    pa_threaded_mainloop_unlock(loop_);
    return left == 0;
  }

  void flush() override {
    pa_threaded_mainloop_lock(loop_);
    if (pa_operation* flushing = pa_stream_flush(stream_, nullptr, nullptr)) {
      // Gives up only this side's reference; the flush goes on without being waited for.
      pa_operation_unref(flushing);
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  void play_out() override {
    pa_threaded_mainloop_lock(loop_);
    if (pa_operation* starting = pa_stream_trigger(stream_, nullptr, nullptr)) {
      pa_operation_unref(starting);
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  std::optional<double> delay() override {
    std::optional<double> found;
    pa_threaded_mainloop_lock(loop_);
    // Asked afresh: the figures the server sent last may be from before a flush.
    if (pa_operation* asking = pa_stream_update_timing_info(stream_, &PulseSink::answered, loop_)) {
      while (pa_operation_get_state(asking) == PA_OPERATION_RUNNING) {
        // Waiting releases the lock, so the loop's thread can take in the reply and call answered,
        // which wakes this.
        pa_threaded_mainloop_wait(loop_);
      }
      pa_operation_unref(asking);
      const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
      pa_usec_t latency = 0;
      int negative = 0;
      if (timing != nullptr && timing->playing != 0 &&
          pa_stream_get_latency(stream_, &latency, &negative) == 0) {
        // Microseconds to seconds, with the sign kept apart by the library: 50000 gives 0.05, or
        // -0.05 when negative is set.
        found = static_cast<double>(latency) / 1e6 * (negative != 0 ? -1 : 1);
      }
    }
    pa_threaded_mainloop_unlock(loop_);
    return found;
  }

 private:
  PulseSink() = default;

  // Runs on the loop's thread, which already holds the lock. One signal serves every kind of
  // event, so each waiter loops over its own condition. The 0 means not waiting for the woken side
  // to acknowledge.
  static void signal(void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void context_changed(pa_context*, void* loop) { signal(loop); }
  static void stream_changed(pa_stream*, void* loop) { signal(loop); }
  static void room_for(pa_stream*, std::size_t, void* loop) { signal(loop); }
  static void answered(pa_stream*, int, void* loop) { signal(loop); }

  bool connect(const char* name) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name);
    if (context_ == nullptr) return false;
    pa_context_set_state_callback(context_, &PulseSink::context_changed, loop_);
    // Never starts a server of its own: without one, the sound goes nowhere.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    // Held from before the thread starts, so no state change can be signalled between a check of
    // the state and the wait for the next one.
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    const bool ready = wait_for_context() && open_stream();
    pa_threaded_mainloop_unlock(loop_);
    return ready;
  }

  bool wait_for_context() {
    while (true) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return true;
      // Good covers the steps on the way to ready; a failed or terminated context will never get
      // there, so waiting on would hang.
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // Needs a ready context and the lock held, as its wait gives the lock up while asleep.
  bool open_stream() {
    const pa_sample_spec spec{
        .format = PA_SAMPLE_S16LE, .rate = sound_rate, .channels = sound_channels};
    stream_ = pa_stream_new(context_, "sound", &spec, nullptr);
    if (stream_ == nullptr) return false;
    pa_stream_set_state_callback(stream_, &PulseSink::stream_changed, loop_);
    pa_stream_set_write_callback(stream_, &PulseSink::room_for, loop_);
    // A tenth of a second ahead: what the clock and the sound may differ by after a seek.
    const auto ahead = static_cast<uint32_t>(pa_usec_to_bytes(100'000, &spec));
    // At 192000 bytes a second, the target length comes to 19200 bytes. The fields set to -1 are
    // left to the server, including how much it gathers before it starts playing, which is what
    // play_out cuts short.
    const pa_buffer_attr buffer{.maxlength = static_cast<uint32_t>(-1),
                                .tlength = ahead,
                                .prebuf = static_cast<uint32_t>(-1),
                                .minreq = static_cast<uint32_t>(-1),
                                .fragsize = static_cast<uint32_t>(-1)};
    if (pa_stream_connect_playback(stream_, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
      return false;
    }
    while (true) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return true;
      if (!PA_STREAM_IS_GOOD(state)) return false;
      pa_threaded_mainloop_wait(loop_);
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<SoundSink> open_sound_server(const char* name) {
  return PulseSink::open(name);
}

}  // namespace weft::video::ffmpeg
