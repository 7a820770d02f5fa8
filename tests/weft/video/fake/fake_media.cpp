/*
 * Answers probes, decodes, fetches and plays out of fields that a test sets, and records what was
 * asked. `play` makes a script, keeps one reference in `players` and hands the other to the player
 * it returns, so the test and the player work on the same state. The player has no clock of its
 * own: it derives its position from an anchor, a rate and the `now` it is given. The mutex covers
 * the records of `probe` and `decode`, which may be called on other threads; the player scripts
 * and the other records are used without it.
 */
#include "weft/video/fake/fake_media.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace weft::video::test {
namespace {

ByteFrame picture(uint8_t index, uint32_t side) {
  std::vector<uint8_t> bytes;
  for (int pixel = 0; pixel < 4; ++pixel) bytes.insert(bytes.end(), {index, 0, 0, 255});
  return {.plane0 = std::move(bytes), .width = side, .height = 2};
}

class FakePlayer final : public Player {
 public:
  FakePlayer(std::shared_ptr<PlayerScript> script, uint32_t side)
      : script_(std::move(script)), side_(side) {}
  // The test's reference in `players` keeps the script alive, so this flag can be read after the
  // player is gone.
  ~FakePlayer() override { script_->alive = false; }

  Item item() override { return script_->item; }
  // Anchored at 1 s when `now` was 10, a rate of 2 gives 2 s at 10.5. A `now` before the anchor
  // counts as no time passed, and the end caps the result.
  double current_time(double now) override {
    const PlayerScript& s = *script_;
    if (s.rate <= 0) return s.anchor_position;
    return std::min(s.anchor_position + std::max(now - s.anchor_now, 0.0) * s.rate, end());
  }
  // At the end this tells 0, while the script keeps the rate that was set.
  float rate(double now) override {
    return script_->rate > 0 && current_time(now) >= end() ? 0 : script_->rate;
  }
  void set_rate(float rate, double now) override {
    // Must come first: it reads the old anchor and rate, which the next lines replace. Otherwise
    // the position would jump.
    script_->anchor_position = current_time(now);
    script_->anchor_now = now;
    script_->rate = rate;
    script_->rates.push_back(rate);
  }
  void seek(double seconds, double now) override {
    script_->anchor_position = std::clamp(seconds, 0.0, end());
    script_->anchor_now = now;
    script_->seeks.push_back(seconds);
    // Lets the frame at the new position be handed out even if its index is the one last taken.
    script_->taken.reset();
  }
  void set_muted(bool muted) override { script_->muted = muted; }
  std::optional<std::expected<PlayerFrame, std::string>> take_frame(double media_time) override {
    // The exchange clears the error, so it fails one call only, and it goes ahead of `withhold`.
    if (auto error = std::exchange(script_->frame_error, std::nullopt)) {
      return std::unexpected(std::move(*error));
    }
    if (script_->withhold) return std::nullopt;
    // The small addition keeps a time a hair under a frame's start on that frame: 0.11999999 s
    // gives 2.99999975, which becomes 3.
    const auto index = static_cast<std::int64_t>(std::floor(media_time * 25 + 1e-6));
    if (script_->taken == index) return std::nullopt;
    script_->taken = index;
    return PlayerFrame{.picture = picture(static_cast<uint8_t>(index), side_),
                       .time = static_cast<double>(index) / 25};
  }

 private:
  double end() const {
    // Without a known duration the end is so far off that it caps nothing.
    const double duration = script_->item.meta.duration;
    return duration > 0 ? duration : 1e300;
  }

  std::shared_ptr<PlayerScript> script_;
  uint32_t side_;
};

}  // namespace

Meta FakeMedia::meta(bool audio) const {
  return Meta{.duration = frames / 25.0,
              .frame = 1 / 25.0,
              .size = audio ? std::nullopt : std::optional<PixelSize>({2, 2})};
}

std::expected<Meta, std::string> FakeMedia::probe(const Source& source, const Headers&,
                                                  bool audio) {
  const std::lock_guard lock(lock_.mutex);
  // Counted before the checks, so failed probes are in the records too.
  ++probes;
  probed.push_back(source);
  if (open_error) return std::unexpected(*open_error);
  if (only_path && source != Source{Path{*only_path}}) {
    return std::unexpected("can't read this: " + std::visit(
                                                     [](const auto& s) -> std::string {
                                                       if constexpr (requires { s.path; })
                                                         return s.path;
                                                       else
                                                         return s.url;
                                                     },
                                                     source));
  }
  return meta(audio);
}

std::expected<Decoded, std::string> FakeMedia::decode(const Source&, const Headers&, double at) {
  // Runs before the lock is taken, so the callback may block or call `probe_count` without holding
  // up other threads or itself.
  if (on_decode) on_decode(at);
  const std::lock_guard lock(lock_.mutex);
  decoded_at.push_back(at);
  if (decode_error) return std::unexpected(*decode_error);
  return Decoded{.frame = picture(static_cast<uint8_t>(std::floor(at * 25)), side)};
}

std::expected<std::unique_ptr<Player>, std::string> FakeMedia::play(const Source& source,
                                                                    const Headers&, bool audio) {
  played.push_back(source);
  if (play_error) return std::unexpected(*play_error);
  auto script = std::make_shared<PlayerScript>();
  // Otherwise the item stays at its defaults until the test fills it in through the script.
  if (ready_at_once) script->item = {.status = Player::Status::Ready, .meta = meta(audio)};
  // A copy, since the next line moves `script` away.
  players.push_back(script);
  return std::make_unique<FakePlayer>(std::move(script), side);
}

std::expected<std::vector<uint8_t>, std::string> FakeMedia::fetch(const Url& url, const Headers&,
                                                                  std::size_t) {
  fetched.push_back(url.url);
  return body;
}

std::expected<foreign::Wav, std::string> FakeMedia::decode_wav(std::span<const uint8_t> bytes) {
  // Copied, because the span only borrows the caller's bytes.
  decoded_wavs.emplace_back(bytes.begin(), bytes.end());
  if (wav_error) return std::unexpected(*wav_error);
  return foreign::Wav(wav_path);
}

int FakeMedia::probe_count() {
  const std::lock_guard lock(lock_.mutex);
  return probes;
}

std::vector<double> FakeMedia::decode_times() {
  const std::lock_guard lock(lock_.mutex);
  return decoded_at;
}

}  // namespace weft::video::test
