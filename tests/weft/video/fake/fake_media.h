#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "weft/video/media.h"
#include "weft/video/player.h"
#include "weft/video/wav.h"

namespace weft::video::test {

/// What a fake player was told, and what the test lets it find. Frames exist at 25 a second, as
/// the fake media's; the player has one whenever the frame index of the time asked for moves.
struct PlayerScript {
  Player::Item item;
  /// The rate last set and the seeks, in order.
  std::vector<float> rates;
  std::vector<double> seeks;
  bool muted = false;
  bool alive = true;
  /// The clock, as the library's player keeps it.
  double anchor_position = 0;
  double anchor_now = 0;
  float rate = 0;
  std::optional<std::int64_t> taken;
  /// Set to fail the next frame.
  std::optional<std::string> frame_error;
  /// While set, no frame is decoded yet.
  bool withhold = false;
};

/// A media of `frames` frames at 25 per second, each a 2 × 2 BGRA picture whose blue byte is its
/// index, or one that fails to open. Its players follow the scripts it keeps.
struct FakeMedia : Media {
  std::expected<Meta, std::string> probe(const Source&, const Headers&, bool audio) override;
  std::expected<Decoded, std::string> decode(const Source&, const Headers&, double at) override;
  std::expected<std::vector<uint8_t>, std::string> fetch(const Url& url, const Headers& headers,
                                                         std::size_t most) override;
  /// A `Wav` of `wav_path`, which it removes when dropped.
  std::expected<foreign::Wav, std::string> decode_wav(std::span<const uint8_t> bytes) override;
  std::expected<std::unique_ptr<Player>, std::string> play(const Source&, const Headers&,
                                                           bool audio) override;

  Meta meta(bool audio) const;
  int probe_count();
  std::vector<double> decode_times();

  int frames = 50;
  uint32_t side = 2;
  std::optional<std::string> open_error;
  std::optional<std::string> decode_error;
  std::optional<std::string> play_error;
  /// Called on the decoding thread as each decode starts.
  std::function<void(double)> on_decode;
  /// Fails the probe of the sources other than this path, when set.
  std::optional<std::string> only_path;
  /// What a fetch answers.
  std::expected<std::vector<uint8_t>, std::string> body = std::vector<uint8_t>{};
  std::optional<std::string> wav_error;
  std::string wav_path;
  /// Made ready at once, unless cleared.
  bool ready_at_once = true;
  /// One per player made, in order.
  std::vector<std::shared_ptr<PlayerScript>> players;

  // What was asked. Poster workers probe and decode on their own threads: read these through
  // `probe_count` and `decode_times` while one may run.
  int probes = 0;
  std::vector<Source> probed;
  std::vector<std::string> fetched;
  std::vector<std::vector<uint8_t>> decoded_wavs;
  std::vector<double> decoded_at;
  std::vector<Source> played;

 private:
  /// A fake that is reset by assignment keeps its own.
  struct Lock {
    Lock() = default;
    Lock(const Lock&) {}
    Lock& operator=(const Lock&) { return *this; }
    std::mutex mutex;
  };
  Lock lock_;
};

}  // namespace weft::video::test
