// Audio in Ogg or Matroska, which an audio element plays from a WAV file decoded in-process:
// which sources go that way, the once-filled cell that keeps an element's file, and the opening
// of an audio element's media around it.
#pragma once

#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "weft/video/media.h"
#include "weft/video/wav.h"

namespace weft::video::foreign {

/// The data had no Ogg or Matroska signature, or could not be fetched while sniffing.
struct Nothing {
  bool operator==(const Nothing&) const = default;
};
/// What the decode came to: its failure, nothing, or the file.
using Outcome = std::variant<std::string, Nothing, Wav>;

/// An element's outcome, decoded by the first caller; the others wait for it.
class Cell {
 public:
  template <class Decode>
  const Outcome& fill(Decode&& decode) {
    const std::lock_guard lock(mutex_);
    if (!outcome_) outcome_.emplace(decode());
    return *outcome_;
  }
  /// The decoded file's path, once there is one.
  std::optional<std::string> wav() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Outcome> outcome_;
};

/// The lower-case extension of the source's file name, without the dot. A URL's query, fragment
/// and host are not part of its name.
std::optional<std::string> extension(const Source& source);
/// An audio element whose extension says Ogg, Opus or Matroska.
bool foreign_audio(const Source& source, bool audio);

/// The most of a URL's audio that is fetched to be decoded: more than a WAV holds at any usual
/// rate, and a bound on what an endless stream can take.
inline constexpr std::size_t most_fetched = std::size_t{512} << 20;

/// Fetches the source and decodes it. With `sniff`, data without an Ogg or Matroska signature,
/// or that could not be fetched, gives nothing.
Outcome decode_foreign(Media& media, const Source& source, const Headers& headers, bool sniff);

/// Opens an audio element's media: Ogg and Matroska by their extension through `cell`, and, when
/// the media can't read a source, through it as well if its bytes say Ogg or Matroska.
std::expected<Meta, std::string> open_audio(Media& media, Cell& cell, const Source& source,
                                            const Headers& headers);

}  // namespace weft::video::foreign
