/*
 * Decodes the first Vorbis or Opus track of bytes held in memory into a WAV file, and fetches such
 * bytes from a URL. A decode runs in three steps that depend on each other: open the container and
 * the codec, loop over packets, then trim, check the limits and finish the file. Packets go into
 * the codec, frames come out, and their samples are interleaved as 16-bit values and handed to
 * WavOut. The running sample count, channel count and rate gathered on the way are what the final
 * step puts into the header. Failures travel back as messages, and an unfinished file disappears
 * with its WavOut.
 */
#include "weft/video/ffmpeg/audio_decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "weft/video/ffmpeg/owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "weft/video/ffmpeg/audio_file.h"
#include "weft/video/ffmpeg/input.h"

namespace weft::video::ffmpeg {
namespace {

constexpr int read_buffer = 64 * 1024;
constexpr std::uint32_t opus_rate = 48000;
/// A server that sends nothing for this long fails the fetch, in microseconds.
constexpr const char* fetch_timeout = "60000000";

// At 96000 samples a second, the 0x7FFFFFEE limit is reached after about 22369 seconds, a little
// over 6.2 hours.
const std::string too_long = "too long to decode (a WAV holds about 6 hours of 48 kHz stereo)";

std::string undecodable(int code) {
  return "can't decode this audio: " + error_text(code);
}

/// The bytes as the container reader's stream, seekable.
struct Memory {
  // A view, not a copy, so the caller's bytes must outlive the decode.
  std::span<const std::uint8_t> bytes;
  // Stays between 0 and the size, which seek enforces; the subtraction in read relies on it not to
  // wrap.
  std::size_t at = 0;

  static int read(void* opaque, std::uint8_t* into, int size) {
    auto& memory = *static_cast<Memory*>(opaque);
    const std::size_t count = std::min<std::size_t>(size, memory.bytes.size() - memory.at);
    // The end has to be reported as AVERROR_EOF, since the reader does not take a count of 0 as
    // the end of the stream.
    if (count == 0) return AVERROR_EOF;
    std::memcpy(into, memory.bytes.data() + memory.at, count);
    memory.at += count;
    return static_cast<int>(count);
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto& memory = *static_cast<Memory*>(opaque);
    const auto size = static_cast<std::int64_t>(memory.bytes.size());
    std::int64_t to = 0;
    // AVSEEK_FORCE is a hint that may be ORed into whence, so it is masked off before the cases
    // are compared. AVSEEK_SIZE asks for the length and must leave the position alone.
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return size;
      case SEEK_SET: to = offset; break;
      case SEEK_CUR: to = static_cast<std::int64_t>(memory.at) + offset; break;
      case SEEK_END: to = size + offset; break;
      default: return AVERROR(EINVAL);
    }
    // A position equal to the size is allowed; the next read then reports the end.
    if (to < 0 || to > size) return AVERROR(EINVAL);
    memory.at = static_cast<std::size_t>(to);
    return to;
  }
};

// avio_context_free leaves the buffer behind, so that goes first. It is taken from the context
// rather than from the pointer first allocated, because the library may have replaced the buffer
// since.
struct FreeIo {
  void operator()(AVIOContext* io) const {
    if (io == nullptr) return;
    av_freep(static_cast<void*>(&io->buffer));
    avio_context_free(&io);
  }
};

/// Media read from memory names no other file or URL.
int refuse_nested(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

bool starts_ogg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
}

// Reads a little-endian number by starting at its highest byte: the bytes 38 01 give 0x01, then
// 0x0138, which is 312. At most 8 bytes fit the result.
std::uint64_t little(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int index = bytes - 1; index >= 0; --index) value = (value << 8) | at[index];
  return value;
}

/// The granule position of the last page of the Ogg stream with this serial that states one: the
/// stream's length in 48 kHz frames, the pre-skip included.
std::optional<std::uint64_t> last_granule(std::span<const std::uint8_t> bytes,
                                          std::uint32_t serial) {
  std::optional<std::uint64_t> last;
  std::size_t at = 0;
  // A page header has 27 fixed bytes, the last of them counting the segment sizes that follow; the
  // body is as long as those sizes add up to. With 2 segments of 255 and 10, the next page starts
  // 27 + 2 + 265 = 294 bytes on. Where no page starts, the search moves one byte at a time until
  // it finds one again.
  while (at + 27 <= bytes.size()) {
    const std::uint8_t* page = bytes.data() + at;
    if (std::memcmp(page, "OggS", 4) != 0) {
      ++at;
      continue;
    }
    const std::size_t segments = page[26];
    // A segment table cut off by the end of the bytes ends the search, and the last granule found
    // so far stands.
    if (at + 27 + segments > bytes.size()) break;
    std::size_t body = 0;
    for (std::size_t index = 0; index < segments; ++index) body += page[27 + index];
    const std::uint64_t granule = little(page + 6, 8);
    // A granule of all ones means that no packet ends on the page, so it tells no length. The
    // serial keeps pages of other streams in the same file out.
    if (little(page + 14, 4) == serial && granule != std::numeric_limits<std::uint64_t>::max()) {
      last = granule;
    }
    at += 27 + segments + body;
  }
  return last;
}

/// The sample at `index` of `channel`, as a float for float formats, else as 16 bits.
std::int16_t sample_of(const AVFrame& frame, int channel, int index, int channels, bool opus) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  // Planar formats hold one plane per channel, packed ones hold everything interleaved in plane 0.
  // In stereo, index 3 of channel 1 is element 3 of plane 1 when planar, and element 3 * 2 + 1 = 7
  // of plane 0 when packed.
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int plane = planar ? channel : 0;
  const int at = planar ? index : index * channels + channel;
  const auto from_float = [&](double x) {
    // NaN and infinities become silence before the clamp, because converting NaN to an integer is
    // undefined.
    if (!std::isfinite(x)) x = 0;
    x = std::clamp(x, -1.0, 1.0);
    // Opus is scaled to keep its full range symmetric; Vorbis as the codec library does.
    const double scaled = std::trunc(x * (opus ? 32767.0 : 32768.0));
    // At the Vorbis scale, 1.0 gives 32768, one more than 16 bits hold, and is brought down to
    // 32767.
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
  };
  const std::uint8_t* data = frame.extended_data[plane];
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_FLT: return from_float(reinterpret_cast<const float*>(data)[at]);
    case AV_SAMPLE_FMT_DBL: return from_float(reinterpret_cast<const double*>(data)[at]);
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const std::int16_t*>(data)[at];
    case AV_SAMPLE_FMT_S32:
      // Wider integers keep their top 16 bits.
      return static_cast<std::int16_t>(reinterpret_cast<const std::int32_t*>(data)[at] >> 16);
    case AV_SAMPLE_FMT_S64:
      return static_cast<std::int16_t>(reinterpret_cast<const std::int64_t*>(data)[at] >> 48);
    // Unsigned 8-bit audio has its silence at 128: 128 becomes 0, 0 becomes -32768 and 255 becomes
    // 32512.
    case AV_SAMPLE_FMT_U8: return static_cast<std::int16_t>((data[at] - 128) * 256);
    default: return 0;
  }
}

// Must accept the same formats that sample_of converts: one accepted here but missing there would
// be written as silence. Planar formats are covered through their packed counterparts.
bool known_format(int format) {
  switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format))) {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_U8: return true;
    default: return false;
  }
}

/// One decode, from the container's packets to the file's samples.
class Decode {
 public:
  // Keeps a reference to `out` and, once opened, hands the address of its own memory_ to the
  // reader, so the object must stay where it is until the run ends.
  Decode(std::span<const std::uint8_t> bytes, WavOut& out) : bytes_(bytes), out_(out) {}

  std::expected<foreign::Wav, std::string> run() {
    auto opened = open();
    if (opened) return std::unexpected(*opened);
    if (auto failed = loop()) return std::unexpected(*failed);
    return finish();
  }

 private:
  std::optional<std::string> open() {
    memory_.bytes = bytes_;
    // The buffer belongs to this method until a context takes it over, which is why the failure
    // path below frees it by hand and later paths leave it to io_.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(read_buffer));
    if (buffer == nullptr) return undecodable(AVERROR(ENOMEM));
    io_.reset(avio_alloc_context(buffer, read_buffer, 0, &memory_, &Memory::read, nullptr,
                                 &Memory::seek));
    if (!io_) {
      av_free(buffer);
      return undecodable(AVERROR(ENOMEM));
    }
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) return undecodable(AVERROR(ENOMEM));
    context->pb = io_.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = &refuse_nested;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", "ogg,matroska,webm", 0);
    // On failure this call frees the context itself, so input_ takes ownership only after success.
    // The format list limits which container readers may be tried on the bytes.
    const int result = avformat_open_input(&context, "", nullptr, &options);
    av_dict_free(&options);
    if (result < 0) return undecodable(result);
    input_.reset(context);

    for (unsigned index = 0; index < context->nb_streams; ++index) {
      const AVCodecID codec = context->streams[index]->codecpar->codec_id;
      if (codec == AV_CODEC_ID_VORBIS || codec == AV_CODEC_ID_OPUS) {
        stream_ = context->streams[index];
        break;
      }
    }
    if (stream_ == nullptr) return "no Vorbis or Opus audio track";
    const AVCodecParameters& parameters = *stream_->codecpar;
    opus_ = parameters.codec_id == AV_CODEC_ID_OPUS;
    if (opus_) {
      const std::span<const std::uint8_t> head(
          parameters.extradata,
          parameters.extradata_size > 0 ? static_cast<std::size_t>(parameters.extradata_size) : 0);
      // Byte 18 of the header is read below, so at least 19 bytes are needed. Byte 9 is the
      // channel count, bytes 10 and 11 the pre-skip, and byte 18 the mapping family; family 0
      // covers mono and stereo.
      if (head.size() <= 18 || std::memcmp(head.data(), "OpusHead", 8) != 0) {
        return "Opus track without an OpusHead header";
      }
      const int channels = head[9];
      if ((channels != 1 && channels != 2) || head[18] != 0) {
        return "Opus with " + std::to_string(channels) +
               " channels isn't supported (mono and stereo are)";
      }
      head_channels_ = channels;
      pre_skip_ = little(head.data() + 10, 2);
      // Opus decodes at 48 kHz whatever input rate its header mentions, and its granules count at
      // that rate too.
      rate_ = opus_rate;
    } else {
      rate_ = parameters.sample_rate > 0 ? static_cast<std::uint32_t>(parameters.sample_rate)
                                         : opus_rate;
    }

    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr) return undecodable(AVERROR_DECODER_NOT_FOUND);
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) return undecodable(AVERROR(ENOMEM));
    if (const int copied = avcodec_parameters_to_context(decoder_.get(), &parameters); copied < 0) {
      return undecodable(copied);
    }
    if (opus_) decoder_->sample_rate = static_cast<int>(opus_rate);
    if (const int ready = avcodec_open2(decoder_.get(), codec, nullptr); ready < 0) {
      return opus_ ? "Opus: " + error_text(ready) : undecodable(ready);
    }
    return std::nullopt;
  }

  // Each packet sent is followed by receiving until the decoder wants more, so the decoder has
  // room for the next packet. Packets of other tracks are released unread.
  std::optional<std::string> loop() {
    std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet || !frame_) return undecodable(AVERROR(ENOMEM));
    while (true) {
      const int read = av_read_frame(input_.get(), packet.get());
      if (read == AVERROR_EOF) break;
      if (read < 0) return undecodable(read);
      if (packet->stream_index != stream_->index) {
        av_packet_unref(packet.get());
        continue;
      }
      const int sent = avcodec_send_packet(decoder_.get(), packet.get());
      av_packet_unref(packet.get());
      // A corrupted packet is dropped; the stream goes on.
      if (sent < 0 && sent != AVERROR_INVALIDDATA) return decode_failure(sent);
      if (auto failed = receive()) return failed;
    }
    // A null packet tells the decoder that the input is over; the frames it still holds then come
    // out in the last receive, which ends on AVERROR_EOF.
    avcodec_send_packet(decoder_.get(), nullptr);
    return receive();
  }

  std::optional<std::string> decode_failure(int code) const {
    return opus_ ? "Opus: " + error_text(code) : undecodable(code);
  }

  /// Writes every frame the decoder has ready.
  std::optional<std::string> receive() {
    while (true) {
      const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return std::nullopt;
      if (received == AVERROR_INVALIDDATA) continue;
      if (received < 0) return decode_failure(received);
      auto failed = write(*frame_);
      // Released before the failure is looked at, so that the frame is empty on both paths.
      av_frame_unref(frame_.get());
      if (failed) return failed;
    }
  }

  std::optional<std::string> write(const AVFrame& frame) {
    const int channels = frame.ch_layout.nb_channels;
    if (channels <= 0 || frame.nb_samples <= 0) return std::nullopt;
    if (!known_format(frame.format)) return "can't decode this audio: unsupported sample format";
    channels_ = static_cast<std::uint64_t>(channels);
    // For Vorbis the rate of the decoded frame overrides the one the container declared.
    if (!opus_ && frame.sample_rate > 0) rate_ = static_cast<std::uint32_t>(frame.sample_rate);
    const auto count = static_cast<std::uint64_t>(frame.nb_samples) * channels_;
    // Checked before converting, so a frame that would reach the limit writes nothing. The count
    // is over all channels: 1024 stereo frames add 2048.
    if (samples_ + count >= most_samples) return too_long;
    interleaved_.resize(count);
    std::size_t at = 0;
    for (int index = 0; index < frame.nb_samples; ++index) {
      for (int channel = 0; channel < channels; ++channel) {
        interleaved_[at++] = sample_of(frame, channel, index, channels, opus_);
      }
    }
    samples_ += count;
    return out_.write(interleaved_);
  }

  std::expected<foreign::Wav, std::string> finish() {
    // Opus in Ogg states its length: what the decoder gave beyond it is padding.
    if (opus_ && starts_ogg(bytes_)) {
      // The pre-skip is part of the granule but not of the audio to be heard. A granule of 48312
      // with a pre-skip of 312 in stereo leaves 48000 * 2 = 96000 samples.
      const auto frames = last_granule(bytes_, static_cast<std::uint32_t>(stream_->id));
      if (frames) {
        const std::uint64_t expected =
            *frames < pre_skip_
                ? 0
                : (*frames - pre_skip_) * static_cast<std::uint64_t>(head_channels_);
        // The count is only ever lowered; a stated length of 0, or one beyond what was decoded,
        // changes nothing. The surplus samples are already in the file, and WavOut::finish cuts
        // them off.
        if (expected > 0 && samples_ >= expected) samples_ = expected;
      }
    }
    if (channels_ == 0 || samples_ == 0) return std::unexpected("no audio decoded");
    // The RIFF size also counts 36 bytes of header, and 0xFFFFFFDA + 36 still fits its 32 bits.
    if (samples_ * 2 > 0xFFFFFFDA) return std::unexpected(too_long);
    // The bytes of one sample frame, channels * 2, must fit the header's 16-bit field: 32767
    // channels give 65534.
    if (channels_ >= 32768) return std::unexpected("too many channels");
    // Bytes per second is a 32-bit header field, so the product is computed in 64 bits and
    // compared first.
    if (std::uint64_t{rate_} * channels_ * 2 > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected("sample rate too high");
    }
    return out_.finish(static_cast<std::uint16_t>(channels_), rate_, samples_);
  }

  std::span<const std::uint8_t> bytes_;
  WavOut& out_;
  // Declared before io_, which is before input_: destruction runs in reverse, so whatever reads
  // through another member goes first.
  Memory memory_;
  std::unique_ptr<AVIOContext, FreeIo> io_;
  Input input_;
  // Owned by the context in input_.
  AVStream* stream_ = nullptr;
  std::unique_ptr<AVCodecContext, FreeCodec> decoder_;
  std::unique_ptr<AVFrame, FreeFrame> frame_;
  std::vector<std::int16_t> interleaved_;
  bool opus_ = false;
  int head_channels_ = 0;
  std::uint64_t pre_skip_ = 0;
  std::uint32_t rate_ = 0;
  std::uint64_t channels_ = 0;
  // Samples over all channels, not frames.
  std::uint64_t samples_ = 0;
};

}  // namespace

std::expected<foreign::Wav, std::string> decode_wav(std::span<const std::uint8_t> bytes) {
  auto out = WavOut::create();
  if (!out) return std::unexpected(out.error());
  // The file goes with `out` unless the decode finishes it.
  return Decode(bytes, *out).run();
}

std::expected<std::vector<std::uint8_t>, std::string> fetch(const Url& url, const Headers& headers,
                                                            std::size_t most) {
  const auto lines = request_lines(url, headers);
  if (!lines) return std::unexpected(lines.error());
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", url_protocols, 0);
  av_dict_set(&options, "rw_timeout", fetch_timeout, 0);
  if (!lines->empty()) av_dict_set(&options, "headers", lines->c_str(), 0);
  AVIOContext* io = nullptr;
  const int opened = avio_open2(&io, url.url.c_str(), AVIO_FLAG_READ, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return std::unexpected(error_text(opened));
  // A limit of 26214400 reads as "25 MiB", while one that is no whole number of MiB, such as 1000,
  // reads as "1000 bytes".
  const std::string too_big = "audio over " +
                              (most % (1 << 20) == 0 ? std::to_string(most >> 20) + " MiB"
                                                     : std::to_string(most) + " bytes") +
                              " is not fetched";
  // A declared length says so before the body comes; an endless stream only once it runs over.
  if (const std::int64_t declared = avio_size(io);
      declared > 0 && static_cast<std::uint64_t>(declared) > most) {
    // `io` is a plain pointer without an owner, so each return from here on has to close it first.
    avio_closep(&io);
    return std::unexpected(too_big);
  }
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> chunk(read_buffer);
  while (true) {
    const int read = avio_read(io, chunk.data(), static_cast<int>(chunk.size()));
    if (read == AVERROR_EOF || read == 0) break;
    if (read < 0) {
      avio_closep(&io);
      return std::unexpected(error_text(read));
    }
    // The body never grows past `most`, so the subtraction can't wrap. With a limit of 100000 and
    // 65536 bytes held, a chunk of 40000 exceeds the 34464 left and is refused before it is
    // stored.
    if (static_cast<std::size_t>(read) > most - body.size()) {
      avio_closep(&io);
      return std::unexpected(too_big);
    }
    body.insert(body.end(), chunk.begin(), chunk.begin() + read);
  }
  avio_closep(&io);
  return body;
}

}  // namespace weft::video::ffmpeg
