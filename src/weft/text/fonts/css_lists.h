#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/text_style.h"

// The CSS lists in which fonts are asked for. Entries that do not parse are skipped.
namespace weft::text {

/// An OpenType tag, from its four characters.
constexpr std::uint32_t font_tag(std::string_view name) {
  std::uint32_t tag = 0;
  for (const char letter : name) tag = tag << 8 | static_cast<unsigned char>(letter);
  return tag;
}

/// The value of one feature or one variation axis.
struct FontSetting {
  std::uint32_t tag = 0;
  float value = 0;

  bool operator==(const FontSetting&) const = default;
};

using FontSettings = std::vector<FontSetting>;

struct FamilyName {
  std::string name;
  /// A keyword such as `monospace`; its name is then in lower case.
  bool generic = false;

  bool operator==(const FamilyName&) const = default;
};

/// `Inter, "Noto Sans", ui-monospace`
std::vector<FamilyName> parse_family_list(std::string_view list);
/// `"tnum", "liga" off, "salt" 2`
FontSettings parse_features(std::string_view list);
/// `"wght" 550, "slnt" -5`
FontSettings parse_variations(std::string_view list);

bool has_setting(const FontSettings& settings, std::uint32_t tag);

/// The style's variation settings, with the optical size that it asks for at this font size.
FontSettings variations(const TextStyle& style, float font_size);

}  // namespace weft::text
