#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "weft/motion_gate/check/recording.h"

namespace weft::motion_gate::check::evidence {

/// 8-bit RGB, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

/// The recorded values of the tracks whose key holds `filter`, for frames in [first, end).
std::string dump(const Recording& recording, std::string_view filter, Frame first, Frame end);

/// The frames around `frame` side by side, with the elements outlined and, for the tracks that
/// `filter` matches, their colours as swatches. No columns when no recorded frame is near it.
Image sheet(const Recording& recording, Frame frame, std::string_view filter);

}  // namespace weft::motion_gate::check::evidence
