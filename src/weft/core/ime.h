#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/wiping_string.h"

namespace weft {

/// One event from an input method.
struct Ime {
  enum class Kind : std::uint8_t {
    Preedit,  ///< the composition so far; an empty text cancels it
    Commit,   ///< the final text
    Enabled,
    Disabled,
  };

  /// Byte offsets into the composition.
  struct Cursor {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const Cursor&) const = default;
  };

  static Ime preedit(std::string_view text, std::optional<Cursor> cursor = std::nullopt) {
    return {Kind::Preedit, base::WipingString(text), cursor};
  }
  static Ime commit(std::string_view text) { return {Kind::Commit, base::WipingString(text)}; }
  static Ime enabled() { return {Kind::Enabled}; }
  static Ime disabled() { return {Kind::Disabled}; }

  Kind kind = Kind::Enabled;
  base::WipingString text = {};
  std::optional<Cursor> cursor = {};

  bool operator==(const Ime&) const = default;
};

}  // namespace weft
