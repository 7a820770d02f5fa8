#include "weft/video/ffmpeg/player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <pthread.h>

#include "weft/video/ffmpeg/owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "weft/video/ffmpeg/decoder.h"
#include "weft/video/ffmpeg/frame_pool.h"
#include "weft/video/ffmpeg/input.h"
#include "weft/video/ffmpeg/sound.h"
#include "weft/video/stretch.h"

namespace weft::video::ffmpeg {
namespace {

constexpr double never = std::numeric_limits<double>::infinity();

/// How long a clock waits for its sound to start.
constexpr double sound_wait_limit = 1;
/// How far the heard sound may be from the clock, in seconds heard, before it skips or waits;
/// and how often it is held against the clock, in frames written.
constexpr double sound_tolerance = 0.04;
constexpr int64_t sound_check_frames = sound_rate / 4;

/// The turn that the display matrix asks for, as the surface's shader takes it: from the shown
/// picture back into the decoded one.
Orient orient_of(int clockwise_turns) {
  switch (clockwise_turns) {
    case 1: return {0, 1, -1, 0};
    case 2: return {-1, 0, 0, -1};
    case 3: return {0, -1, 1, 0};
    default: return {};
  }
}

struct Colours {
  bool matrix_709 = false;
  bool transfer_709 = false;
};

/// What the frame's tags say of its colours, as the surface's shader can show them.
std::expected<Colours, std::string> colours_of(const AVFrame& frame) {
  Colours colours;
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  const bool rgb = format != nullptr && (format->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  // Pictures that come as RGB are made YCbCr with BT.601's coefficients.
  if (!rgb) {
    switch (frame.colorspace) {
      case AVCOL_SPC_BT709: colours.matrix_709 = true; break;
      case AVCOL_SPC_BT470BG:
      case AVCOL_SPC_SMPTE170M: colours.matrix_709 = false; break;
      case AVCOL_SPC_UNSPECIFIED: colours.matrix_709 = frame.height > 576; break;
      default: return std::unexpected("unsupported YCbCr matrix; use BT.601 or BT.709");
    }
  }
  switch (frame.color_trc) {
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M:
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12: colours.transfer_709 = true; break;
    case AVCOL_TRC_IEC61966_2_1: colours.transfer_709 = false; break;
    case AVCOL_TRC_UNSPECIFIED: colours.transfer_709 = !rgb; break;
    default:
      return std::unexpected(
          "unsupported transfer function; use sRGB or BT.709 (HDR is not "
          "supported)");
  }
  return colours;
}

/// Set, decoded pictures are all converted on the CPU, as for a GPU that cannot take them as they
/// are decoded.
constexpr const char* cpu_convert_variable = "WEFT_VIDEO_CPU_CONVERT";

bool converts_on_the_cpu() {
  const char* value = std::getenv(cpu_convert_variable);
  return value != nullptr && std::string_view(value) != "0";
}

/// Makes decoded pictures NV12 with video-range levels, at even sizes, keeping their matrix.
class Nv12Converter {
 public:
  /// None for a format that cannot be converted.
  std::optional<ByteFrame> convert(const AVFrame& frame, const Colours& colours) {
    const int width = std::max(2, frame.width & ~1);
    const int height = std::max(2, frame.height & ~1);
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame.width, frame.height,
                                       static_cast<AVPixelFormat>(frame.format), width, height,
                                       AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_) return std::nullopt;
    const int* coefficients =
        sws_getCoefficients(colours.matrix_709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler_.get(), coefficients,
                             frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0, coefficients, 0, 0,
                             1 << 16, 1 << 16);
    ByteFrame out{.width = static_cast<uint32_t>(width),
                  .height = static_cast<uint32_t>(height),
                  .matrix_709 = colours.matrix_709,
                  .transfer_709 = colours.transfer_709,
                  .nv12 = true};
    out.plane0.resize(size_t{out.width} * out.height);
    out.plane1.resize(out.plane0.size() / 2);
    const PackedPlane planes[] = {{out.plane0.data(), width, height},
                                  {out.plane1.data(), width, height / 2}};
    scale_packed(*scaler_, frame, planes);
    return out;
  }

 private:
  std::unique_ptr<SwsContext, FreeScaler> scaler_;
};

using Entry = std::expected<PlayerFrame, std::string>;

class LibraryPlayer final : public Player {
 public:
  LibraryPlayer(Source source, Headers headers, bool audio)
      : source_(std::move(source)),
        headers_(std::move(headers)),
        audio_(audio),
        cpu_converts_(converts_on_the_cpu()) {
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
  }

  ~LibraryPlayer() override {
    stopping_ = true;
    thread_.request_stop();
    changed_.notify_all();
    // It may start the sound thread, which goes next.
    thread_.join();
  }

  Item item() override {
    const std::lock_guard lock(mutex_);
    return item_;
  }

  double current_time(double now) override {
    if (waiting_) start_with_sound(now);
    if (waiting_ || rate_ <= 0) return anchor_position_;
    return std::min(anchor_position_ + std::max(now - anchor_now_, 0.0) * rate_, end());
  }

  float rate(double now) override { return rate_ > 0 && current_time(now) >= end() ? 0 : rate_; }

  void set_rate(float rate, double now) override {
    anchor_position_ = current_time(now);
    anchor_now_ = now;
    rate_ = std::max(rate, 0.0f);
    cue_sound(now);
  }

  void seek(double seconds, double now) override {
    anchor_position_ = std::clamp(seconds, 0.0, end());
    anchor_now_ = now;
    {
      const std::lock_guard lock(mutex_);
      queue_.clear();
      seek_to_ = anchor_position_;
      behind_ = 0;
      ++generation_;
    }
    changed_.notify_all();
    cue_sound(now);
  }

  void set_muted(bool muted) override { muted_ = muted; }

  std::optional<Entry> take_frame(double media_time) override {
    std::optional<Entry> newest;
    {
      const std::lock_guard lock(mutex_);
      while (!queue_.empty() && (!queue_.front() || queue_.front()->time <= media_time + 1e-6)) {
        const bool failed = !queue_.front();
        newest = std::move(queue_.front());
        queue_.pop_front();
        if (failed) break;
      }
      // Behind the clock, as after a stall: what ends before it is decoded but never shown.
      if (queue_.empty()) behind_ = media_time;
    }
    if (newest) changed_.notify_all();
    return newest;
  }

 private:
  /// What the sound thread should play: each change has a new generation.
  struct Cue {
    bool playing = false;
    double from = 0;
    float rate = 1;
    /// When the cue was made.
    std::chrono::steady_clock::time_point since;
    uint64_t generation = 0;
  };
  /// Where and when a cue's clock started, on the steady clock: when its sound was first heard,
  /// or when the clock stopped waiting for it.
  struct Heard {
    uint64_t generation = 0;
    double position = 0;
    std::chrono::steady_clock::time_point at;
  };
  /// Where the sound thread is in what it plays for one cue.
  struct SoundPlace {
    Cue cue;
    /// Decoded sound before this media time is dropped: where the cue, or a skip, starts.
    double from = 0;
    /// The media time of the next sample written, and the frames written since the cue.
    double next = 0;
    int64_t written = 0;
    /// The frames written when the heard sound was last held against the clock.
    int64_t checked = 0;
    /// The clock heard where this cue's sound starts: the sound set it, or it ran without.
    bool reported = false;
    /// Media seconds that the sound was found heard behind the clock, to skip.
    double behind = 0;
  };

  /// Tells the sound thread where the clock is now and whether it runs. A clock that starts
  /// running waits for its sound to be heard, so that the sound starts where the clock does.
  void cue_sound(double now) {
    {
      const std::lock_guard lock(mutex_);
      cue_ = {.playing = rate_ > 0,
              .from = anchor_position_,
              .rate = rate_,
              .since = std::chrono::steady_clock::now(),
              .generation = cue_.generation + 1};
      waiting_ = cue_.playing && sounding_ && !sound_gone_;
    }
    cue_now_ = now;
    changed_.notify_all();
  }

  /// Starts a waiting clock where its sound is heard from; it waits a second at most, and then
  /// runs from where it waited, and the sound joins it there.
  void start_with_sound(double now) {
    const std::lock_guard lock(mutex_);
    if (heard_ && heard_->generation == cue_.generation) {
      anchor_now_ = cue_now_ + std::chrono::duration<double>(heard_->at - cue_.since).count();
    } else if (sound_gone_) {
      anchor_now_ = now;
    } else if (now - cue_now_ >= sound_wait_limit) {
      anchor_now_ = cue_now_ + sound_wait_limit;
      heard_ =
          Heard{.generation = cue_.generation,
                .position = anchor_position_,
                .at = cue_.since + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(sound_wait_limit))};
    } else {
      return;
    }
    waiting_ = false;
  }

  /// Where the clock stops: the duration, once known.
  double end() const {
    const double duration = duration_;
    return duration > 0 ? duration : never;
  }

  static int interrupted(void* self) {
    return static_cast<LibraryPlayer*>(self)->stopping_.load() ? 1 : 0;
  }

  void fail(std::string message) {
    const std::lock_guard lock(mutex_);
    item_.status = Status::Failed;
    item_.error = std::move(message);
  }

  void run(const std::stop_token& stop) {
    pthread_setname_np(pthread_self(), audio_ ? "weft-audio-play" : "weft-video-play");
    const AVIOInterruptCB interrupt{&LibraryPlayer::interrupted, this};
    auto input = open_input(source_, headers_, &interrupt);
    if (stop.stop_requested()) return;
    if (!input) return fail(std::move(input).error());
    const AVMediaType kind = audio_ ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(input->get(), kind, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) return fail(std::string(no_track(audio_)));
    const AVStream& stream = *(*input)->streams[index];
    auto found = meta_of(**input, stream, audio_);
    if (!found) return fail(std::move(found).error());
    const Meta meta = *found;

    // It outlives the decoder; pictures taken from it keep their memory after both are gone.
    FramePool frames;
    std::unique_ptr<AVCodecContext, FreeCodec> decoder(avcodec_alloc_context3(codec));
    if (!decoder) return fail("out of memory");
    avcodec_parameters_to_context(decoder.get(), stream.codecpar);
    if (!audio_ && !cpu_converts_) frames.serve(*decoder);
    if (const int opened = avcodec_open2(decoder.get(), codec, nullptr); opened < 0) {
      return fail(error_text(opened));
    }
    // Without a server the sound goes nowhere, and the clock alone plays it. The server is ready
    // before the clock can start.
    const bool has_sound =
        audio_ || av_find_best_stream(input->get(), AVMEDIA_TYPE_AUDIO, -1, index, nullptr, 0) >= 0;
    std::unique_ptr<SoundSink> sink = has_sound ? open_sound_server("weft") : nullptr;
    // A video's sound is read through an opening of its own, which keeps to where the sound is.
    std::optional<SoundTrack> video_sound;
    if (!audio_ && sink) {
      if (auto second = open_input(source_, headers_, &interrupt)) {
        video_sound = open_sound_track(std::move(*second));
      }
      if (!video_sound) sink.reset();
    }
    if (stop.stop_requested()) return;
    // The clock is the main thread's; it learns where the media ends before it asks.
    duration_ = meta.duration;
    {
      const std::lock_guard lock(mutex_);
      sounding_ = sink != nullptr;
      item_ = {.status = Status::Ready, .meta = meta, .orient = orient_of(quarter_turns(stream))};
    }
    if (!audio_) {
      if (sink) {
        sound_thread_ = std::jthread([this, track = std::move(*video_sound),
                                      sink = std::move(sink)](const std::stop_token& stop) {
          pthread_setname_np(pthread_self(), "weft-video-snd");
          sound(stop, track.input, *track.input->streams[track.stream], *track.decoder, *sink);
        });
      }
      return decode(stop, *input, stream, *decoder, meta.frame);
    }
    if (!sink) return idle(stop);
    sound(stop, *input, stream, *decoder, *sink);
  }

  /// An opening of the media for its sound alone.
  struct SoundTrack {
    Input input;
    int stream = -1;
    std::unique_ptr<AVCodecContext, FreeCodec> decoder;
  };

  /// The best sound track of `input`, with its decoder open; none when it has none to decode.
  static std::optional<SoundTrack> open_sound_track(Input input) {
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) return std::nullopt;
    std::unique_ptr<AVCodecContext, FreeCodec> decoder(avcodec_alloc_context3(codec));
    if (!decoder ||
        avcodec_parameters_to_context(decoder.get(), input->streams[index]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
      return std::nullopt;
    }
    return SoundTrack{.input = std::move(input), .stream = index, .decoder = std::move(decoder)};
  }

  /// Waits to be dropped.
  void idle(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [] { return false; });
  }

  /// Keeps the queue full from the last seek on; at the end of the media, waits for a seek.
  void decode(const std::stop_token& stop, const Input& input, const AVStream& stream,
              AVCodecContext& decoder, double frame_seconds) {
    std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
    if (!packet || !frame) return fail("out of memory");
    const int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    Nv12Converter converter;
    uint64_t generation = 0;
    // Frames that end before the seek target are decoded to get there, and not shown; the last
    // of them is shown when the media ends first.
    double shown_from = 0;
    std::unique_ptr<AVFrame, FreeFrame> last_skipped;
    double last_skipped_time = 0;
    bool ended = false;

    while (!stop.stop_requested()) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop,
                      [&] { return seek_to_ || (!ended && queue_.size() < queued_frames); });
        if (stop.stop_requested()) return;
        if (const std::optional<double> target = std::exchange(seek_to_, std::nullopt)) {
          generation = generation_;
          lock.unlock();
          av_seek_frame(input.get(), stream.index, stream_time(stream, *target),
                        AVSEEK_FLAG_BACKWARD);
          avcodec_flush_buffers(&decoder);
          shown_from = *target;
          last_skipped.reset();
          ended = false;
          continue;
        }
      }

      const int received = avcodec_receive_frame(&decoder, frame.get());
      if (received == 0) {
        const int64_t stamp = frame->best_effort_timestamp;
        const double time =
            stamp == AV_NOPTS_VALUE ? shown_from : (stamp - start) * av_q2d(stream.time_base);
        const double skip_to = std::max(shown_from, behind());
        if (time + frame_seconds <= skip_to + 1e-6) {
          if (!last_skipped) last_skipped.reset(av_frame_alloc());
          av_frame_unref(last_skipped.get());
          av_frame_move_ref(last_skipped.get(), frame.get());
          last_skipped_time = time;
          continue;
        }
        last_skipped.reset();
        queue(generation, converter, *frame, time);
        av_frame_unref(frame.get());
        continue;
      }
      if (received == AVERROR_EOF) {
        if (last_skipped) queue(generation, converter, *last_skipped, last_skipped_time);
        last_skipped.reset();
        ended = true;
        continue;
      }
      if (received != AVERROR(EAGAIN)) {
        queue_error(generation, error_text(received));
        ended = true;
        continue;
      }
      const int read = av_read_frame(input.get(), packet.get());
      if (read < 0) {
        avcodec_send_packet(&decoder, nullptr);
        continue;
      }
      if (packet->stream_index == stream.index) {
        if (const int sent = avcodec_send_packet(&decoder, packet.get());
            sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
          queue_error(generation, error_text(sent));
          ended = true;
        }
      }
      av_packet_unref(packet.get());
    }
  }

  /// Plays the sound from where the clock is whenever it runs, at the clock's rate and the
  /// sound's own pitch, muted as asked. The sink's pace keeps it there; each cue flushes what was
  /// written and starts again exactly, and `heard` keeps what is heard on the clock.
  // NOLINTNEXTLINE(readability-function-size): the sound thread's one loop, a few lines over.
  void sound(const std::stop_token& stop, const Input& input, const AVStream& stream,
             AVCodecContext& decoder, SoundSink& sink) {
    std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
    if (!packet || !frame) return fail("out of memory");
    const int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    std::unique_ptr<SwrContext, FreeResampler> resampler;
    std::vector<int16_t> samples;
    std::vector<int16_t> stretched;
    Stretch stretch(sound_channels, sound_rate);
    SoundPlace place;
    std::optional<uint64_t> applied;
    bool ended = false;

    while (true) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop,
                      [&] { return cue_.generation != applied || (place.cue.playing && !ended); });
        if (stop.stop_requested()) return;
        if (cue_.generation != applied) place = SoundPlace{.cue = cue_};
      }
      if (place.cue.generation != applied) {
        applied = place.cue.generation;
        sink.flush();
        if (!place.cue.playing) continue;
        if (!restart(input, stream, decoder, stretch, resampler, place, place.cue.from)) {
          return go_silent(stop);
        }
        ended = false;
      }

      const int received = avcodec_receive_frame(&decoder, frame.get());
      if (received == 0) {
        const int64_t stamp = frame->best_effort_timestamp;
        const double time =
            stamp == AV_NOPTS_VALUE ? place.from : (stamp - start) * av_q2d(stream.time_base);
        const int most = swr_get_out_samples(resampler.get(), frame->nb_samples);
        samples.resize(static_cast<size_t>(std::max(most, 0)) * sound_channels);
        auto* out = reinterpret_cast<uint8_t*>(samples.data());
        const int made =
            swr_convert(resampler.get(), &out, most,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame.get());
        if (made <= 0) continue;
        // What lies before the place was decoded to get there.
        const auto early = static_cast<int>(
            std::clamp(std::lround((place.from - time) * sound_rate), 0L, static_cast<long>(made)));
        stretched.clear();
        stretch.push(std::span(samples).subspan(static_cast<size_t>(early) * sound_channels,
                                                static_cast<size_t>(made - early) * sound_channels),
                     stretched);
        if (!play(stretched, sink, place, stop)) return go_silent(stop);
        if (place.behind > 0) {
          // Heard late, as after the server ran dry: the sound skips to where the clock is.
          const double to = place.next + place.behind;
          if (!restart(input, stream, decoder, stretch, resampler, place, to)) {
            return go_silent(stop);
          }
        }
        continue;
      }
      if (received != AVERROR(EAGAIN)) {
        stretched.clear();
        stretch.finish(stretched);
        if (!play(stretched, sink, place, stop)) return go_silent(stop);
        // The end, or a stream that decodes no further. A sound shorter than the server waits for
        // plays all the same, and its clock starts.
        sink.play_out();
        for (int tries = 0; !place.reported && tries < 50 && !stop.stop_requested(); ++tries) {
          heard(sink, place);
          if (!place.reported) std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        ended = true;
        continue;
      }
      const int read = av_read_frame(input.get(), packet.get());
      if (read < 0) {
        avcodec_send_packet(&decoder, nullptr);
        continue;
      }
      if (packet->stream_index == stream.index) avcodec_send_packet(&decoder, packet.get());
      av_packet_unref(packet.get());
    }
  }

  /// Decodes from `from` on, at the cue's rate.
  bool restart(const Input& input, const AVStream& stream, AVCodecContext& decoder,
               Stretch& stretch, std::unique_ptr<SwrContext, FreeResampler>& resampler,
               SoundPlace& place, double from) {
    av_seek_frame(input.get(), stream.index, stream_time(stream, from), AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(&decoder);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* made = nullptr;
    if (swr_alloc_set_opts2(&made, &stereo, AV_SAMPLE_FMT_S16, sound_rate, &decoder.ch_layout,
                            decoder.sample_fmt, decoder.sample_rate, 0, nullptr) < 0 ||
        swr_init(made) < 0) {
      swr_free(&made);
      return false;
    }
    resampler.reset(made);
    stretch.restart(place.cue.rate);
    place.from = from;
    place.next = from;
    place.behind = 0;
    return true;
  }

  /// Writes `samples`, muted as asked, and holds what is heard against the clock now and then.
  /// Answers false when the server went away; a write that `stop` cuts short is no failure.
  bool play(std::span<int16_t> samples, SoundSink& sink, SoundPlace& place,
            const std::stop_token& stop) {
    if (muted_) std::ranges::fill(samples, 0);
    if (!samples.empty() && !sink.write(samples, stop)) return stop.stop_requested();
    const auto frames = static_cast<int64_t>(samples.size() / sound_channels);
    // Played as soon as it is written, rather than once the server holds as much as it likes to
    // before it starts: the clock may be waiting for it.
    if (place.written == 0 && frames > 0) sink.play_out();
    place.written += frames;
    place.next += static_cast<double>(frames) * place.cue.rate / sound_rate;
    if (!place.reported || place.written - place.checked >= sound_check_frames) {
      heard(sink, place);
    }
    if (place.behind < 0) {
      // Heard early: silence lets the clock catch up.
      const auto wait =
          static_cast<size_t>(std::lround(-place.behind / place.cue.rate * sound_rate));
      place.behind = 0;
      std::vector<int16_t> silence(wait * sound_channels, 0);
      if (!silence.empty() && !sink.write(silence, stop)) return stop.stop_requested();
      place.written += static_cast<int64_t>(wait);
    }
    return true;
  }

  /// Learns when the next sample is heard. The first time for a waiting clock, that says when
  /// the cue's first sample is heard, and the clock starts there; otherwise it says how far the
  /// sound is from the clock, which `play` mends beyond a tolerance.
  void heard(SoundSink& sink, SoundPlace& place) {
    const std::optional<double> delay = sink.delay();
    if (!delay) return;
    const auto now = std::chrono::steady_clock::now();
    place.checked = place.written;
    const auto next_heard = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(*delay));
    Heard clock;
    {
      const std::lock_guard lock(mutex_);
      if (cue_.generation != place.cue.generation) return;
      if (!heard_ || heard_->generation != place.cue.generation) {
        const auto first = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(place.written) / sound_rate));
        heard_ = Heard{.generation = place.cue.generation,
                       .position = place.cue.from,
                       .at = next_heard - first};
        place.reported = true;
        return;
      }
      clock = *heard_;
    }
    place.reported = true;
    const double due =
        clock.position +
        std::chrono::duration<double>(next_heard - clock.at).count() * place.cue.rate;
    const double late = (due - place.next) / place.cue.rate;
    if (std::abs(late) > sound_tolerance) place.behind = due - place.next;
  }

  /// The sound went away: the clock plays on without it.
  void go_silent(const std::stop_token& stop) {
    {
      const std::lock_guard lock(mutex_);
      sound_gone_ = true;
    }
    idle(stop);
  }

  /// The picture where the decoder wrote it, when the surface can take it so; else converted.
  std::expected<Picture, std::string> picture_of(const AVFrame& frame, Nv12Converter& converter) {
    const auto colours = colours_of(frame);
    if (!colours) return std::unexpected(colours.error());
    if (!cpu_converts_) {
      if (auto buffer = FramePool::buffer_of(frame, colours->matrix_709, colours->transfer_709)) {
        return std::move(*buffer);
      }
    }
    if (auto converted = converter.convert(frame, *colours)) return std::move(*converted);
    return std::unexpected("unsupported pixel format in the video");
  }

  /// Frames decoded for an older seek are dropped.
  void queue(uint64_t generation, Nv12Converter& converter, const AVFrame& frame, double time) {
    auto picture = picture_of(frame, converter);
    Entry entry = picture ? Entry(PlayerFrame{.picture = std::move(*picture), .time = time})
                          : Entry(std::unexpect, std::move(picture).error());
    const std::lock_guard lock(mutex_);
    if (generation == generation_) queue_.push_back(std::move(entry));
  }

  double behind() {
    const std::lock_guard lock(mutex_);
    return behind_;
  }

  void queue_error(uint64_t generation, std::string message) {
    const std::lock_guard lock(mutex_);
    if (generation == generation_) queue_.emplace_back(std::unexpect, std::move(message));
  }

  const Source source_;
  const Headers headers_;
  const bool audio_;
  /// Every picture is converted, none taken as decoded.
  const bool cpu_converts_;
  std::atomic<bool> stopping_ = false;

  std::mutex mutex_;
  std::condition_variable_any changed_;
  Item item_;
  /// From the current seek on, oldest first.
  std::deque<Entry> queue_;
  std::optional<double> seek_to_;
  uint64_t generation_ = 0;
  Cue cue_;
  std::optional<Heard> heard_;
  /// The player has a sink, and whether that went away.
  bool sounding_ = false;
  bool sound_gone_ = false;
  /// The media time last asked for when the queue ran dry.
  double behind_ = 0;

  // The clock, on the main thread.
  std::atomic<double> duration_ = 0;
  double anchor_position_ = 0;
  double anchor_now_ = 0;
  float rate_ = 0;
  /// The clock holds until its sound is heard; the cue was made at `cue_now_`.
  bool waiting_ = false;
  double cue_now_ = 0;
  std::atomic<bool> muted_ = false;

  std::jthread thread_;
  /// A video's sound, which `thread_` starts; an audio element's plays on `thread_` itself.
  std::jthread sound_thread_;
};

}  // namespace

std::expected<std::unique_ptr<Player>, std::string> play(const Source& source,
                                                         const Headers& headers, bool audio) {
  if (const Path* path = std::get_if<Path>(&source)) {
    std::error_code error;
    if (!std::filesystem::exists(path->path, error)) {
      return std::unexpected("no such file: " + path->path);
    }
  }
  return std::make_unique<LibraryPlayer>(source, headers, audio);
}

}  // namespace weft::video::ffmpeg
