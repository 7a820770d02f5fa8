/*
 * Measures a media source, and decodes the one video frame that is showing at a given time into a
 * BGRA picture. Each request opens its own input and picks the best track of the wanted kind. For
 * a picture, the decoder seeks back to a key frame, runs forward while keeping the latest frame
 * not past the target, and the kept frame is then shrunk and turned upright. Measuring reads track
 * parameters without decoding a picture. Failures come back as messages.
 */
#include "weft/video/ffmpeg/decoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "weft/video/ffmpeg/owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "weft/video/ffmpeg/input.h"

namespace weft::video::ffmpeg {
namespace {

double seconds_of(int64_t value, AVRational base) {
  return static_cast<double>(value) * av_q2d(base);
}

// The track's own duration counts in its time base, the container's in microseconds: 12500000 is
// 12.5 seconds. The container is asked only when the track states none, and a result that isn't
// finite and positive becomes 0, meaning unknown.
double duration_of(const AVFormatContext& input, const AVStream& stream) {
  double seconds = 0;
  if (stream.duration != AV_NOPTS_VALUE) {
    seconds = seconds_of(stream.duration, stream.time_base);
  } else if (input.duration != AV_NOPTS_VALUE) {
    seconds = static_cast<double>(input.duration) / AV_TIME_BASE;
  }
  return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

/// Turns `bytes` of a width × height BGRA picture clockwise.
std::vector<uint8_t> turned(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height,
                            int turns) {
  // `turns` is a count of quarter turns from 0 to 3. One turn of a 4 × 2 picture makes it 2 × 4:
  // the pixel at (0, 0) moves to (1, 0) and the one at (3, 1) to (0, 3).
  if (turns == 0) return bytes;
  const uint32_t out_width = turns % 2 == 1 ? height : width;
  const uint32_t out_height = turns % 2 == 1 ? width : height;
  std::vector<uint8_t> out(bytes.size());
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t to_x = x;
      uint32_t to_y = y;
      if (turns == 1) to_x = height - 1 - y, to_y = x;
      if (turns == 2) to_x = width - 1 - x, to_y = height - 1 - y;
      if (turns == 3) to_x = y, to_y = width - 1 - x;
      std::copy_n(&bytes[(size_t{y} * width + x) * 4], 4,
                  &out[(size_t{to_y} * out_width + to_x) * 4]);
    }
  }
  // Changed only now, because the loops still need the old size; the caller's variables then
  // describe the returned bytes.
  width = out_width;
  height = out_height;
  return out;
}

std::expected<Decoded, std::string> to_bgra(const AVFrame& frame, int turns) {
  // At most 1, so small frames are not enlarged. The sides are raised to at least 1 below: a 4000
  // × 1 frame shrunk by 0.25 would otherwise round to a height of 0.
  const double shrink =
      std::min(1.0, static_cast<double>(poster_side) / std::max(frame.width, frame.height));
  auto width = static_cast<uint32_t>(std::max(1L, std::lround(frame.width * shrink)));
  auto height = static_cast<uint32_t>(std::max(1L, std::lround(frame.height * shrink)));
  std::unique_ptr<SwsContext, FreeScaler> scaler(sws_getContext(
      frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), static_cast<int>(width),
      static_cast<int>(height), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler) return std::unexpected("unsupported pixel format in the video");
  std::vector<uint8_t> bytes(size_t{width} * height * 4);
  const PackedPlane plane{bytes.data(), static_cast<int>(width * 4), static_cast<int>(height)};
  scale_packed(*scaler, frame, {&plane, 1});
  // Width and height are passed by reference and may swap here, so the picture must be built after
  // this line.
  bytes = turned(bytes, width, height, turns);
  return Decoded{.frame = {.plane0 = std::move(bytes), .width = width, .height = height}};
}

}  // namespace

void scale_packed(SwsContext& scaler, const AVFrame& frame, std::span<const PackedPlane> planes) {
  // Rows a whole number of the widest blocks longer, and a row more, for what is written past.
  constexpr int kPadding = 64;
  std::uint8_t* padded_planes[4] = {};
  int strides[4] = {};
  std::vector<std::vector<std::uint8_t>> padded(planes.size());
  // The scaler takes up to four planes, the size of the arrays above.
  for (std::size_t i = 0; i < planes.size() && i < 4; ++i) {
    // Rounds up to a multiple of 64 and adds 64 more: rows of 100 bytes get a stride of 192, rows
    // of 64 get 128.
    strides[i] = (planes[i].row_bytes + 2 * kPadding - 1) / kPadding * kPadding;
    padded[i].resize(static_cast<std::size_t>(strides[i]) * (planes[i].rows + 1));
    padded_planes[i] = padded[i].data();
  }
  sws_scale(&scaler, frame.data, frame.linesize, 0, frame.height, padded_planes, strides);
  for (std::size_t i = 0; i < planes.size() && i < 4; ++i) {
    for (int row = 0; row < planes[i].rows; ++row) {
      // Copies the wanted bytes of a row and leaves the padding out, so the caller's planes end up
      // tightly packed.
      std::copy_n(padded[i].data() + static_cast<std::size_t>(row) * strides[i],
                  planes[i].row_bytes,
                  planes[i].data + static_cast<std::size_t>(row) * planes[i].row_bytes);
    }
  }
}

std::expected<Meta, std::string> meta_of(const AVFormatContext& input, const AVStream& stream,
                                         bool audio) {
  Meta meta{.duration = duration_of(input, stream), .frame = fallback_frame_seconds};
  if (audio) return meta;
  // The average rate first, then the rate that every timestamp fits.
  const AVRational average = stream.avg_frame_rate;
  const AVRational exact = stream.r_frame_rate;
  // An unknown rate, such as 0/0, is passed over for the next. A rate of 30000/1001 gives about
  // 0.03337 seconds per frame.
  const FrameRate rates[] = {{average.num, average.den}, {exact.num, exact.den}};
  meta.frame = frame_seconds(rates);
  const int width = stream.codecpar->width;
  const int height = stream.codecpar->height;
  if (width < 1 || height < 1) return std::unexpected("video track has no size");
  const auto w = static_cast<uint32_t>(width);
  const auto h = static_cast<uint32_t>(height);
  // The stored size is swapped for an odd number of quarter turns: 1920 × 1080 turned once is
  // shown as 1080 × 1920.
  meta.size = quarter_turns(stream) % 2 == 1 ? PixelSize{h, w} : PixelSize{w, h};
  return meta;
}

std::string_view no_track(bool audio) {
  return audio ? "no playable audio track (unreachable, or a format FFmpeg can't read)"
               : "no playable video track";
}

std::expected<Meta, std::string> probe(const Source& source, const Headers& headers, bool audio) {
  auto input = open_input(source, headers);
  if (!input) return std::unexpected(input.error());
  const AVMediaType kind = audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
  // No decoder is asked for here, whereas decode below also needs one for the track it picks.
  const int index = av_find_best_stream(input->get(), kind, -1, -1, nullptr, 0);
  if (index < 0) return std::unexpected(std::string(no_track(audio)));
  return meta_of(**input, *(*input)->streams[index], audio);
}

std::expected<Decoded, std::string> decode(const Source& source, const Headers& headers,
                                           double at) {
  auto input = open_input(source, headers);
  if (!input) return std::unexpected(input.error());
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(input->get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0 || codec == nullptr) return std::unexpected(std::string(no_track(false)));
  const AVStream& stream = *(*input)->streams[index];
  if (stream.codecpar->width < 1 || stream.codecpar->height < 1) {
    return std::unexpected("video track has no size");
  }

  std::unique_ptr<AVCodecContext, FreeCodec> decoder(avcodec_alloc_context3(codec));
  if (!decoder) return std::unexpected("out of memory");
  avcodec_parameters_to_context(decoder.get(), stream.codecpar);
  if (const int opened = avcodec_open2(decoder.get(), codec, nullptr); opened < 0) {
    return std::unexpected(error_text(opened));
  }
  // Timestamps count from the stream's start, which need not be 0.
  const int64_t target = stream_time(stream, at);
  std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
  std::unique_ptr<AVFrame, FreeFrame> shown(av_frame_alloc());
  // Whether `shown` holds a candidate from the current pass.
  bool have = false;
  // Where the container keeps no index of key frames, as a transport stream, the seek may land
  // past the frame, or where nothing decodes; the frame is then looked for from the start.
  for (const bool from_start : {false, true}) {
    av_seek_frame(input->get(), index, from_start ? stream_time(stream, 0) : target,
                  AVSEEK_FLAG_BACKWARD);
    // Drops frames and references from before the seek, and ends a drain from the first pass so
    // that the decoder accepts packets again.
    avcodec_flush_buffers(decoder.get());
    have = false;
    bool late = false;
    bool draining = false;
    while (true) {
      const int received = avcodec_receive_frame(decoder.get(), frame.get());
      if (received == 0) {
        const int64_t time = frame->best_effort_timestamp;
        // With frames at 0, 40 and 80 ms and a target of 50, the frame at 80 ends the search and
        // the one at 40 is shown. If the first frame is already past the target, the first pass
        // gives up and the second starts over; the second pass accepts such a frame, since nothing
        // earlier exists. A frame without a timestamp counts as not past the target.
        if (time != AV_NOPTS_VALUE && time > target) {
          late = !have;
          if (have || !from_start) break;
        }
        // av_frame_move_ref overwrites its destination without releasing it, so the older
        // candidate has to be released first.
        av_frame_unref(shown.get());
        av_frame_move_ref(shown.get(), frame.get());
        have = true;
        continue;
      }
      // When the target lies beyond the last frame, that last frame is the candidate left.
      if (received == AVERROR_EOF) break;
      if (received != AVERROR(EAGAIN)) return std::unexpected(error_text(received));
      if (draining) break;
      const int read = av_read_frame(input->get(), packet.get());
      // Any read failure is treated as the end of the input, so the frames the decoder still holds
      // are brought out and can be shown.
      if (read < 0) {
        draining = true;
        avcodec_send_packet(decoder.get(), nullptr);
        continue;
      }
      if (packet->stream_index == index) {
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
          av_packet_unref(packet.get());
          return std::unexpected(error_text(sent));
        }
      }
      av_packet_unref(packet.get());
    }
    if (have && !late) break;
  }
  // Neither pass produced a frame.
  if (!have) return std::unexpected("no frame at " + std::to_string(at) + " s");
  return to_bgra(*shown, quarter_turns(stream));
}

}  // namespace weft::video::ffmpeg
