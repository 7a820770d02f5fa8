#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/color.h"
#include "weft/core/icon.h"

// What rich text carries beside its string. Every range is [start, end) in bytes of the displayed
// text, and every length is in points.
namespace weft {

/// A styled range. Absent values keep the text's own.
struct Span {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::optional<float> weight{};
  std::optional<float> size{};
  std::optional<Color> color{};
  std::optional<Color> background{};
  /// How far the background reaches beyond the glyphs on either side.
  float background_padding = 0;
  std::optional<Color> underline{};
  bool mono = false;
  bool italic = false;

  bool operator==(const Span&) const = default;
};

/// Turns overlapping spans into a sorted, disjoint list without empty ranges. Where spans
/// overlap, the later one wins each value that it sets.
std::vector<Span> flatten_spans(std::span<const Span> spans);
/// The same, handing back `spans` themselves when they are flat already.
std::vector<Span> flatten_spans(std::vector<Span>&& spans);

/// An outline drawn around a decoration.
struct Ring {
  Color color{};
  float width = 0;

  bool operator==(const Ring&) const = default;
};

/// How a link looks in one state.
struct LinkPaint {
  std::optional<Color> color{};
  std::optional<Color> fill{};
  std::optional<Ring> border{};
  std::optional<Color> underline{};

  bool operator==(const LinkPaint&) const = default;
};

struct Link {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string target{};
  std::optional<std::string> label{};
  /// Static text.
  std::string_view role = "link";
  LinkPaint hover{};
  std::optional<LinkPaint> press{};
  std::optional<LinkPaint> focus{};

  bool operator==(const Link&) const = default;
};

/// A rounded rectangle behind a range, such as a search match.
struct TextHighlight {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Color color{};
  std::optional<Ring> ring{};
  float padding = 0;
  std::optional<std::string> key{};

  bool operator==(const TextHighlight&) const = default;
};

/// Outlines the backgrounds of the spans it overlaps.
struct RingRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Ring ring{};

  bool operator==(const RingRange&) const = default;
};

struct StrikeRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  /// Absent: the colour of the struck text.
  std::optional<Color> color{};

  bool operator==(const StrikeRange&) const = default;
};

/// A range drawn as a rounded chip. Its text stays ordinary text; layout reserves room around it.
struct PillChip {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  /// Drawn before the text when not null.
  const Icon* icon = nullptr;
  /// Absent: the painter's default fill.
  std::optional<Color> fill{};
  /// The colour of the icon.
  std::optional<Color> color{};

  bool operator==(const PillChip&) const = default;
};

}  // namespace weft
