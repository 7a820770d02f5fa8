/*
 * Finds out whether a source's audio must be decoded to a WAV file first, and opens it either way.
 * The extension decides up front; failing that, a source the media can't probe is fetched and its
 * first bytes are checked. Both routes decode through the element's `Cell`, so the work happens
 * once and its outcome, failure included, is kept. The metadata then comes from probing the WAV,
 * whose path `Cell::wav` gives afterwards.
 */
#include "weft/video/foreign.h"

#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "base/ascii.h"
#include "base/files.h"
#include "base/overloaded.h"

namespace weft::video::foreign {
namespace {

/// The last part of a path or of a URL's path.
std::string_view file_name(const Source& source) {
  return std::visit(base::Overloaded{
                        [](const Path& path) {
                          const std::string_view text = path.path;
                          const size_t slash = text.rfind('/');
                          return slash == std::string_view::npos ? text : text.substr(slash + 1);
                        },
                        [](const Url& url) {
                          std::string_view text = url.url;
                          // Cut before any slash is looked for, since a query or fragment may hold
                          // slashes and dots of its own.
                          text = text.substr(0, text.find_first_of("?#"));
                          if (const size_t scheme = text.find("://");
                              scheme != std::string_view::npos) {
                            const size_t path = text.find('/', scheme + 3);
                            // A URL with a host and no path has no file name; without this the
                            // host's last label would pass for an extension.
                            if (path == std::string_view::npos) return std::string_view{};
                            text = text.substr(path);
                          }
                          const size_t slash = text.rfind('/');
                          return slash == std::string_view::npos ? text : text.substr(slash + 1);
                        },
                    },
                    source);
}

bool is_ogg_or_matroska(std::span<const std::uint8_t> bytes) {
  constexpr std::array<std::uint8_t, 4> ogg{'O', 'g', 'g', 'S'};
  constexpr std::array<std::uint8_t, 4> ebml{0x1A, 0x45, 0xDF, 0xA3};
  // The size is checked first, so that `memcmp` never reads past data shorter than the four-byte
  // signatures.
  return bytes.size() >= 4 && (std::memcmp(bytes.data(), ogg.data(), 4) == 0 ||
                               std::memcmp(bytes.data(), ebml.data(), 4) == 0);
}

}  // namespace

std::optional<std::string> Cell::wav() const {
  // `fill` holds this mutex while it decodes, so a call made meanwhile waits for the decode to
  // end.
  const std::lock_guard lock(mutex_);
  if (!outcome_) return std::nullopt;
  if (const Wav* wav = std::get_if<Wav>(&*outcome_)) return wav->path();
  return std::nullopt;
}

std::optional<std::string> extension(const Source& source) {
  const std::string_view name = file_name(source);
  const size_t dot = name.rfind('.');
  // Neither "song" nor "song." has an extension, while "a.b.OGG" gives "ogg".
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  return base::ascii::to_lower(name.substr(dot + 1));
}

bool foreign_audio(const Source& source, bool audio) {
  if (!audio) return false;
  const auto found = extension(source);
  if (!found) return false;
  for (const std::string_view known : {"ogg", "oga", "opus", "webm", "mka", "mkv"}) {
    if (*found == known) return true;
  }
  return false;
}

Outcome decode_foreign(Media& media, const Source& source, const Headers& headers, bool sniff) {
  std::expected<std::vector<std::uint8_t>, std::string> fetched =
      std::visit(base::Overloaded{
                     [](const Path& path) -> std::expected<std::vector<std::uint8_t>, std::string> {
                       auto read = base::read_file(path.path);
                       if (!read) return std::unexpected("can't read " + read.error().message());
                       return std::vector<std::uint8_t>(read->begin(), read->end());
                     },
                     [&](const Url& url) { return media.fetch(url, headers, most_fetched); },
                 },
                 source);
  if (!fetched) {
    // While sniffing, a failed fetch is not the error to report: `open_audio` already holds the
    // one from its probe.
    if (sniff) return Nothing{};
    return std::move(fetched).error();
  }
  // Past this check the data is known to be Ogg or Matroska, so a failed decode is reported even
  // when sniffing.
  if (sniff && !is_ogg_or_matroska(*fetched)) return Nothing{};
  auto decoded = media.decode_wav(*fetched);
  if (!decoded) return std::move(decoded).error();
  return std::move(*decoded);
}

std::expected<Meta, std::string> open_audio(Media& media, Cell& cell, const Source& source,
                                            const Headers& headers) {
  const auto of_wav = [&](const Outcome& outcome,
                          std::string nothing) -> std::expected<Meta, std::string> {
    if (const std::string* message = std::get_if<std::string>(&outcome)) {
      return std::unexpected(*message);
    }
    if (const Wav* wav = std::get_if<Wav>(&outcome))
      return media.probe(Path{wav->path()}, {}, true);
    return std::unexpected(std::move(nothing));
  };
  if (foreign_audio(source, true)) {
    // The extension has settled it, so `sniff` is off and a failed fetch is reported as it is.
    return of_wav(cell.fill([&] { return decode_foreign(media, source, headers, false); }),
                  "no Ogg or WebM audio");
  }
  auto meta = media.probe(source, headers, true);
  // The cell stays unfilled here, so `wav` gives nothing and the player is handed the source
  // itself.
  if (meta) return meta;
  return of_wav(cell.fill([&] { return decode_foreign(media, source, headers, true); }),
                std::move(meta).error());
}

}  // namespace weft::video::foreign
