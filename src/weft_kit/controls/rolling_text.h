#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "weft_kit/builder.h"

namespace weft_kit {

enum class RollDirection : std::uint8_t { FromLeft, FromRight, FromAbove, FromBelow };

/// A short text whose changes animate grapheme by grapheme: shared ones slide to their new places
/// and the others roll out and in.
struct RollingText {
  /// Names the text last shown, so it must be unique in the thread. Also the element's key.
  std::string key{};
  std::string text{};
  /// The number shown, if any. When it goes down, the roll is reversed.
  std::optional<double> value{};
  /// Matches digits from the right.
  bool numeric = false;
  std::optional<TextStyle> font{};
  std::optional<Color> color{};
  Spring spring{0.36f, 0.12f};
  RollDirection direction = RollDirection::FromBelow;

  El build(const Kit& kit) const;
};

}  // namespace weft_kit
