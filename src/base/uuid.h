#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

/// Fills `bytes` from the kernel's secure generator.
void fill_random(std::span<std::uint8_t> bytes);

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  /// A version-4 UUID, of bytes drawn from the kernel's secure generator a page at a time.
  static Uuid random();

  /// Reads the hyphenated form or 32 plain digits, in either case.
  static std::optional<Uuid> parse(std::string_view text);

  /// The lower-case hyphenated form.
  std::string text() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace base
