/*
 * Parses the CSS lists for font families, features and variations. They share one splitter that
 * respects quotes, and the two kinds of settings also share a parser that differs just in how a
 * value is read. Malformed entries are dropped and the rest of the list still counts. `variations`
 * then merges the style's optical size into the parsed list.
 */
#include "weft/text/fonts/css_lists.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "base/ascii.h"
#include "base/number.h"
#include "base/utf8.h"

namespace weft::text {
namespace {

constexpr std::array<std::string_view, 13> kGenericFamilies{
    "serif",    "sans-serif",    "monospace",    "cursive",    "fantasy", "system-ui", "emoji",
    "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded", "math",    "fangsong"};

bool is_quote(char letter) {
  return letter == '"' || letter == '\'';
}

/// The trimmed, non-empty entries between the commas that are outside quotes.
std::vector<std::string_view> split_entries(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  char open_quote = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    // The end of the list acts as a last comma, even inside an unclosed quote, and is tested first
    // so that `list[i]` is not read there.
    if (i == list.size() || (list[i] == ',' && open_quote == 0)) {
      const std::string_view entry = base::utf8::trim(list.substr(start, i - start));
      if (!entry.empty()) entries.push_back(entry);
      start = i + 1;
    } else if (list[i] == open_quote) {
      open_quote = 0;
    } else if (open_quote == 0 && is_quote(list[i])) {
      // Remembers which quote opened, so the other kind is plain text inside it, as in "a'b".
      open_quote = list[i];
    }
  }
  return entries;
}

template <typename ParseValue>
FontSettings parse_settings(std::string_view list, ParseValue parse_value) {
  FontSettings settings;
  for (const std::string_view entry : split_entries(list)) {
    // A tag is four bytes in matching quotes, so the shortest entry has 6. In `"wght" 650` the
    // quotes are at 0 and 5, and the value is read from 6 on.
    if (entry.size() < 6 || !is_quote(entry[0]) || entry[5] != entry[0]) continue;
    if (const std::optional<float> value = parse_value(base::utf8::trim(entry.substr(6)))) {
      settings.push_back({font_tag(entry.substr(1, 4)), *value});
    }
  }
  return settings;
}

bool is_positive_finite(float value) {
  return value > 0 && std::isfinite(value);
}

}  // namespace

std::vector<FamilyName> parse_family_list(std::string_view list) {
  std::vector<FamilyName> families;
  for (const std::string_view entry : split_entries(list)) {
    if (is_quote(entry.front())) {
      // An empty or unclosed name is dropped. A quoted name skips the keyword lookup, so "serif"
      // in quotes names a family rather than the generic one.
      if (entry.size() > 2 && entry.back() == entry.front()) {
        families.push_back({std::string(entry.substr(1, entry.size() - 2))});
      }
      continue;
    }
    // Keywords match in any letter case and are stored in lower case, so `Sans-Serif` becomes
    // `sans-serif`; other names keep their spelling.
    std::string keyword = base::ascii::to_lower(entry);
    const bool generic = std::ranges::count(kGenericFamilies, keyword) > 0;
    families.push_back({generic ? std::move(keyword) : std::string(entry), generic});
  }
  return families;
}

FontSettings parse_features(std::string_view list) {
  return parse_settings(list, [](std::string_view value) -> std::optional<float> {
    // A tag without a value switches the feature on.
    if (value.empty() || value == "on") return 1;
    if (value == "off") return 0;
    return base::parse_number<std::uint16_t>(value);
  });
}

FontSettings parse_variations(std::string_view list) {
  return parse_settings(list, [](std::string_view value) {
    const auto number = base::parse_number<float>(value);
    return number && std::isfinite(*number) ? number : std::nullopt;
  });
}

bool has_setting(const FontSettings& settings, std::uint32_t tag) {
  return std::ranges::count(settings, tag, &FontSetting::tag) > 0;
}

// Unless the mode is Off, makes sure of an optical size where a usable one is known. An explicit
// size replaces those in the list; otherwise the list's own wins over the font size. At font size
// 14 with `"opsz" 20` the result is 20, or 32 if 32 is set explicitly. An explicit size that is
// not positive and finite still removes the list's entry, leaving none.
FontSettings variations(const TextStyle& style, float font_size) {
  constexpr std::uint32_t kOpticalSize = font_tag("opsz");
  FontSettings settings = parse_variations(style.variations);
  if (style.optical_size.mode == OpticalSize::Mode::Off) return settings;

  float optical_size = font_size;
  if (style.optical_size.mode == OpticalSize::Mode::Explicit) {
    std::erase_if(settings, [](FontSetting setting) { return setting.tag == kOpticalSize; });
    optical_size = style.optical_size.value;
  }
  if (!has_setting(settings, kOpticalSize) && is_positive_finite(optical_size)) {
    settings.push_back({kOpticalSize, optical_size});
  }
  return settings;
}

}  // namespace weft::text
