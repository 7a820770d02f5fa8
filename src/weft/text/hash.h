#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

#include "weft/text/request.h"

// The keys of the text caches. Equal keys are taken to mean equal inputs. They are stable only
// within one run of the program.
namespace weft::text {

class KeyMixer {
 public:
  /// One mixing step: the state that `value` leaves after `state`.
  static std::uint64_t step(std::uint64_t state, std::uint64_t value) {
    __extension__ using Wide = unsigned __int128;
    const Wide product = Wide{state ^ 0x243f6a8885a308d3 ^ value} * 0x9e3779b97f4a7c15;
    return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
  }

  KeyMixer& add(std::uint64_t value) {
    state_ = step(state_, value);
    return *this;
  }
  KeyMixer& add_float(float value) { return add(std::bit_cast<std::uint32_t>(value)); }
  KeyMixer& add_optional(std::optional<float> value) {
    return value ? add(1).add_float(*value) : add(0);
  }
  KeyMixer& add_text(std::string_view text);

  std::uint64_t key() const { return state_; }

 private:
  std::uint64_t state_ = 0;
};

/// Colours do not enter, so texts that differ only in colour share a layout.
std::uint64_t text_hash(std::string_view text, std::span<const Span> spans, const TextStyle& style,
                        float scale);

std::uint64_t run_hash(std::string_view text);

/// The key of all that shapes the request: `request.key` when it is set, else `text_hash` with the
/// pills and the break-anywhere flag folded in.
std::uint64_t content_key(const LayoutRequest& request);

/// The key of the request's lines: its content with its width, alignment and blocks. It equals the
/// content key when the request has none of these.
std::uint64_t break_key(std::uint64_t content, const LayoutRequest& request);

}  // namespace weft::text
