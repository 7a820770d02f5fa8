#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "weft/motion_gate/check/recording.h"

namespace weft::motion_gate::gate {

/// Writes the dump and the contact sheet that `MOTION_GATE_DUMP` and `MOTION_GATE_SHEET` ask for,
/// to "{stem}.dump" and "{stem}.sheet.png". Without a stem the dump goes to standard error and the
/// sheet to a private folder of this user's. Fails only on a file that cannot be written.
std::expected<void, std::string> evidence(std::string_view cell, const check::Recording& recording,
                                          std::optional<std::string> stem);

/// A frame number as the variables give it: decimal, with an optional "+", within 64 bits.
std::optional<std::uint64_t> frame_number(std::string_view text);

}  // namespace weft::motion_gate::gate
