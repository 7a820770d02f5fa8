#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/text/layout.h"

namespace weft::text {

/// A single-style text whose graphemes are drawn one by one. Copies share the string.
class Run {
 public:
  explicit Run(std::string_view text);

  std::string_view text() const { return *text_; }
  std::uint64_t hash() const { return hash_; }

  bool operator==(const Run& other) const { return hash_ == other.hash_; }

 private:
  std::shared_ptr<const std::string> text_;
  std::uint64_t hash_;
};

/// A run's layout with the position of every grapheme, in device pixels.
class RunLayout {
 public:
  struct Stop {
    std::uint32_t index = 0;
    /// The grapheme's left edge, to 1/64 pixel.
    float x = 0;
    std::uint32_t first_glyph = 0;
  };

  struct Glyph {
    const ShapedRun* run = nullptr;
    std::uint32_t id = 0;
    float x = 0;
    float baseline = 0;
    /// From the baseline.
    float y = 0;
  };

  explicit RunLayout(LayoutRef layout);

  const LayoutRef& layout() const { return layout_; }
  /// One for each grapheme in text order, then one for the end, at the width rounded up.
  std::span<const Stop> stops() const { return stops_; }
  /// The left edge of the grapheme that starts at this byte, if one does.
  std::optional<float> x(std::size_t index) const;
  /// The glyphs of the grapheme that starts at this byte, if one does.
  std::span<const Glyph> glyphs_at(std::size_t index) const;

 private:
  const Stop* grapheme_at(std::size_t index) const;

  LayoutRef layout_;
  std::vector<Stop> stops_;
  std::vector<Glyph> glyphs_;
};

using RunLayoutRef = std::shared_ptr<const RunLayout>;

}  // namespace weft::text
