/*
 * Validates PNG data, assembles content flavours and tracks secret writes. `secret` ties a new
 * slot to a guard that abandons it on destruction, `bind` gives the slot a route to its clipboard,
 * and `clear` calls that route. One mutex covers state and route; the clear flag is atomic.
 */
#include "weft/events/clipboard.h"

namespace weft::clipboard {

std::optional<ClipboardImage> ClipboardImage::from_png(std::vector<std::uint8_t> bytes) {
  constexpr std::size_t kChunkTypeAt = 12, kWidthAt = 16, kHeightAt = 20, kHeaderSize = 24;
  // Comes first so that the fixed offsets below stay inside the buffer.
  if (bytes.size() < kHeaderSize || bytes.size() > kMaxImageBytes) return std::nullopt;
  const std::string_view header(reinterpret_cast<const char*>(bytes.data()), kHeaderSize);
  if (!header.starts_with("\x89PNG\r\n\x1a\n") || header.substr(kChunkTypeAt, 4) != "IHDR") {
    return std::nullopt;
  }
  const auto big_endian = [&](std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | bytes[offset + i];
    return value;
  };
  const std::uint32_t width = big_endian(kWidthAt);
  const std::uint32_t height = big_endian(kHeightAt);
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0 || pixels > kMaxImagePixels) return std::nullopt;
  return ClipboardImage{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), width,
                        height};
}

ClipboardContent::ClipboardContent(std::string_view plain) : text(plain) {}

ClipboardContent ClipboardContent::with_html(std::string_view flavour) && {
  html = base::WipingString(flavour);
  return std::move(*this);
}

ClipboardContent ClipboardContent::with_rtf(std::string_view flavour) && {
  rtf = base::WipingString(flavour);
  return std::move(*this);
}

SecretState Slot::state() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

void Slot::set_state(SecretState state) {
  const std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

void Slot::abandon() {
  const std::lock_guard lock(mutex_);
  // A state that has already settled must survive the guard's destruction.
  if (state_.kind != SecretState::Pending) return;
  state_.kind = clear_requested ? SecretState::Cleared : SecretState::Replaced;
}

void Slot::clear() {
  // Raised before the route is looked up, so a request made before `bind` is still recorded, and
  // `abandon` then settles on Cleared.
  clear_requested = true;
  Route route;
  {
    const std::lock_guard lock(mutex_);
    // Copied so that the call happens outside the lock; a route that sets the state would
    // otherwise deadlock on this mutex.
    route = route_;
  }
  if (route) route();
}

void Slot::bind(Route route) {
  const std::lock_guard lock(mutex_);
  if (!route_) route_ = std::move(route);
}

void ClipboardWrite::bind(Route route) const {
  if (guard) guard->slot->bind(std::move(route));
}

ClipboardWrite ClipboardWrite::secret(std::string_view text, double clear_after_seconds) {
  return {ClipboardContent(text), clear_after_seconds,
          std::make_shared<Unwritten>(std::make_shared<Slot>())};
}

}  // namespace weft::clipboard
