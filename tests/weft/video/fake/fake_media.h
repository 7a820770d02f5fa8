#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "weft/video/media.h"
#include "weft/video/player.h"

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
  /// Made ready at once, unless cleared.
  bool ready_at_once = true;
  /// One per player made, in order.
  std::vector<std::shared_ptr<PlayerScript>> players;

 private:
  std::mutex mutex_;
  int probes_ = 0;
  std::vector<double> decoded_at_;
};

}  // namespace weft::video::test
