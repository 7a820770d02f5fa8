/*
 * Turns a path or URL into an opened libavformat input whose streams have been examined, and works
 * out a stream's rotation and its timestamps. Both kinds of source end in `open_with`, which hands
 * libavformat a protocol whitelist along with the location. For a URL, `request_lines` first
 * checks the scheme and headers, and its result becomes the request's header option. Failures come
 * back as text, which `open_input` prefixes with the path or URL where the library reported them.
 */
#include "weft/video/ffmpeg/input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>

extern "C" {
#include <libavutil/display.h>
}

#include "base/number.h"
#include "base/overloaded.h"

namespace weft::video::ffmpeg {
namespace {

struct FreeOptions {
  void operator()(AVDictionary* options) const { av_dict_free(&options); }
};

/// RFC 9110's token characters.
bool is_token(std::string_view name) {
  constexpr std::string_view others = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || others.find(c) != std::string_view::npos;
  });
}

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  for (size_t index = 0; index < scheme.size(); ++index) {
    if (std::tolower(static_cast<unsigned char>(url[index])) != scheme[index]) return false;
  }
  return true;
}

std::expected<Input, std::string> open_with(const std::string& location, const char* protocols,
                                            const std::string& header_lines,
                                            const AVIOInterruptCB* interrupt) {
  AVDictionary* raw = nullptr;
  av_dict_set(&raw, "protocol_whitelist", protocols, 0);
  if (!header_lines.empty()) av_dict_set(&raw, "headers", header_lines.c_str(), 0);
  std::unique_ptr<AVDictionary, FreeOptions> options(raw);
  AVFormatContext* context = avformat_alloc_context();
  if (context == nullptr) return std::unexpected("out of memory");
  // Set before the opening, which may itself block on the network. The struct is copied, but what
  // its opaque pointer refers to must outlive the input.
  if (interrupt != nullptr) context->interrupt_callback = *interrupt;
  // The call frees the dictionary it is given and puts one with the unused options, or null, in
  // its place. Ownership is therefore given up for the call and taken back after it.
  AVDictionary* passed = options.release();
  const int opened = avformat_open_input(&context, location.c_str(), nullptr, &passed);
  options.reset(passed);
  if (opened < 0) return std::unexpected(error_text(opened));
  // Owned only from here: a failed `avformat_open_input` has already freed the context. Later
  // failures close it through `Input`.
  Input input(context);
  if (const int found = avformat_find_stream_info(context, nullptr); found < 0) {
    return std::unexpected(error_text(found));
  }
  return input;
}

}  // namespace

std::string error_text(int code) {
  switch (code) {
    case AVERROR_HTTP_BAD_REQUEST: return "HTTP 400";
    case AVERROR_HTTP_UNAUTHORIZED: return "HTTP 401";
    case AVERROR_HTTP_FORBIDDEN: return "HTTP 403";
    case AVERROR_HTTP_NOT_FOUND: return "HTTP 404";
    case AVERROR_HTTP_OTHER_4XX: return "HTTP 4xx";
    case AVERROR_HTTP_SERVER_ERROR: return "HTTP 5xx";
    default: break;
  }
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(code, text.data(), text.size());
  return text.data();
}

std::expected<std::string, std::string> request_lines(const Url& url, const Headers& headers) {
  if (!starts_with_scheme(url.url, "http") && !starts_with_scheme(url.url, "https")) {
    return std::unexpected("invalid URL: " + url.url);
  }
  std::string lines;
  for (const auto& [name, value] : headers) {
    // The explicit length of 3 keeps the NUL in the set, where a plain literal would end before
    // it. A CR or LF in a value would end its line and start another header.
    if (!is_token(name) ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return std::unexpected("invalid HTTP header: " + name);
    }
    lines += name + ": " + value + "\r\n";
  }
  return lines;
}

std::expected<Input, std::string> open_input(const Source& source, const Headers& headers,
                                             const AVIOInterruptCB* interrupt) {
  return std::visit(base::Overloaded{
                        [&](const Path& path) -> std::expected<Input, std::string> {
                          std::error_code error;
                          // With an error code the check doesn't throw; a path that cannot be
                          // examined is reported as missing too.
                          if (!std::filesystem::exists(path.path, error)) {
                            return std::unexpected("no such file: " + path.path);
                          }
                          // The path is the file's name, whatever it looks like.
                          auto input = open_with("file:" + path.path, "file", {}, interrupt);
                          if (!input) return std::unexpected(path.path + ": " + input.error());
                          return input;
                        },
                        [&](const Url& url) -> std::expected<Input, std::string> {
                          // Refused before any request is made.
                          const auto lines = request_lines(url, headers);
                          if (!lines) return std::unexpected(lines.error());
                          auto input = open_with(url.url, url_protocols, *lines, interrupt);
                          if (!input) return std::unexpected(url.url + ": " + input.error());
                          return input;
                        },
                    },
                    source);
}

int quarter_turns(const AVStream& stream) {
  const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (matrix == nullptr) return 0;
  // The library gives counterclockwise degrees, so the sign is flipped. A matrix that can't be
  // inverted gives NaN, taken as no turn.
  const double degrees = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (!std::isfinite(degrees)) return 0;
  const long turns = std::lround(degrees / 90);
  // `%` keeps the sign, so 4 is added first: -90 degrees is -1 turn, then 3.
  return static_cast<int>(((turns % 4) + 4) % 4);
}

int64_t stream_time(const AVStream& stream, double seconds) {
  const double start = stream.start_time != AV_NOPTS_VALUE ? double(stream.start_time) : 0;
  // Rounded down, so the stamp is not later than the moment asked for. With a time base of 1/1000
  // and a start of 500, 1.2345 s gives 500 + 1234 = 1734.
  return base::saturate_cast<int64_t>(start + std::floor(seconds / av_q2d(stream.time_base)));
}

}  // namespace weft::video::ffmpeg
